// What the program estimates a JPEG 2000 codestream to need in memory before
// OpenJPEG decodes it, beside what OpenJPEG then takes: for each codestream
// file, the estimate (its coding structures and all of it, and whether the
// structures are held to be in proportion to the frame), then the decode
// through the program's own decoder in a fresh child process, with the growth
// of the child's address space during the decode (its peak, VmPeak, less what
// it had before: what an address-space limit holds) and of its peak resident
// size, the seconds it took and how it ended. With --limit MB the child's
// address space may grow by that much only (as a memory limit would hold it).
// With --warm also the least growth a child decodes within (to a megabyte, by
// bisection under limits) when it has first taken and freed a block of 32 MB,
// as a program that has decoded frames before has: the C library then keeps
// blocks up to that size among its small ones, where a block that grows by
// realloc may be copied (the old and the new one held at once) rather than
// grown in place.
//
// usage: halvora-j2k-footprint-bench [--limit MB] [--warm] FILE.j2k...
#include <QElapsedTimer>

#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "imaging/Jpeg2000Decoder.h"
#include "imaging/Jpeg2000Footprint.h"

namespace {

uint64_t StatusBytes(const char* key)
{
    FILE* f = std::fopen("/proc/self/status", "r");
    if (f == nullptr)
        return 0;
    char line[256];
    uint64_t n = 0;
    const size_t nKey = std::strlen(key);
    while (std::fgets(line, sizeof line, f) != nullptr)
        if (std::strncmp(line, key, nKey) == 0)
            n = std::strtoull(line + nKey, nullptr, 10) * 1024;
    std::fclose(f);
    return n;
}

uint64_t PeakResident()
{
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return uint64_t(usage.ru_maxrss) * 1024;
}

bool ReadFile(const char* path, std::vector<uint8_t>* pBytes)
{
    FILE* f = std::fopen(path, "rb");
    if (f == nullptr)
        return false;
    std::fseek(f, 0, SEEK_END);
    const long n = std::ftell(f);
    std::fseek(f, 0, SEEK_SET);
    pBytes->resize(size_t(n > 0 ? n : 0));
    const bool bOk = n > 0 && std::fread(pBytes->data(), 1, pBytes->size(), f) == pBytes->size();
    std::fclose(f);
    return bOk;
}

// The frame's layout from SIZ: grey at 8 or 16 bits, or 8-bit RGB.
bool LayoutOf(const std::vector<uint8_t>& s, MJ2kFrameLayout* pLayout)
{
    if (s.size() < 45 || s[0] != 0xFF || s[1] != 0x4F || s[2] != 0xFF || s[3] != 0x51)
        return false;
    const auto be32 = [&](size_t p) {
        return uint32_t(s[p]) << 24 | uint32_t(s[p + 1]) << 16 | uint32_t(s[p + 2]) << 8 | s[p + 3];
    };
    const int nComponents = s[40] << 8 | s[41];
    const int nBits = (s[42] & 0x7F) + 1;
    pLayout->nWidth = int(be32(8) - be32(16));
    pLayout->nHeight = int(be32(12) - be32(20));
    pLayout->nSamples = nComponents >= 3 ? 3 : 1;
    pLayout->nBytesPerSample = nComponents >= 3 || nBits <= 8 ? 1 : 2;
    pLayout->nBitsAllocated = nComponents >= 3 || nBits <= 8 ? 8 : 16;
    return true;
}

double MB(uint64_t n)
{
    return double(n) / 1048576.0;
}

// A block of 32 MB taken and freed, as a program that has decoded frames
// before has done.
void Warm()
{
    const size_t nBlock = size_t(32) << 20;
    void* volatile pBlock = std::malloc(nBlock);
    std::memset(pBlock, 1, nBlock);
    std::free(pBlock);
}

// In the child: the decode, with its address space limited to grow by nLimit
// (0: no limit); its figures on stdout unless bQuiet; exit 0 when it decoded.
int DecodeAndMeasure(const char* path, uint64_t nLimit, bool bWarm, bool bQuiet)
{
    if (bWarm)
        Warm();
    std::vector<uint8_t> stream;
    MJ2kFrameLayout layout;
    if (!ReadFile(path, &stream) || !LayoutOf(stream, &layout))
        return 2;
    std::vector<uint8_t> out(size_t(layout.nWidth) * size_t(layout.nHeight)
        * size_t(layout.nSamples == 1 ? layout.nBytesPerSample : 3));
    std::memset(out.data(), 0, out.size());
    const uint64_t nBefore = StatusBytes("VmSize:");
    const uint64_t nResidentBefore = PeakResident();
    if (nLimit != 0) {
        const rlimit limit{rlim_t(nBefore + nLimit), RLIM_INFINITY};
        setrlimit(RLIMIT_AS, &limit);
    }
    QElapsedTimer timer;
    timer.start();
    std::string reason;
    const bool bDecoded
        = DecodeJpeg2000Frame(stream.data(), stream.size(), out.data(), out.size(), layout, &reason);
    const double seconds = double(timer.nsecsElapsed()) / 1e9;
    if (!bQuiet)
        std::printf("  OpenJPEG: %s in %.2f s, address space +%.1f MB at its peak, resident +%.1f MB%s%s\n",
            bDecoded ? "decoded" : "failed", seconds, MB(StatusBytes("VmPeak:") - nBefore),
            MB(PeakResident() - nResidentBefore), bDecoded ? "" : ": ", bDecoded ? "" : reason.c_str());
    std::fflush(stdout);
    return bDecoded ? 0 : 1;
}

bool DecodesWithin(const char* path, uint64_t nLimit, bool bWarm)
{
    const pid_t child = fork();
    if (child == 0)
        _exit(DecodeAndMeasure(path, nLimit, bWarm, true));
    int status = 0;
    waitpid(child, &status, 0);
    return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// The least growth of the address space, to a megabyte, that a warmed child
// decodes the stream within (its peak there: VmPeak is no help once the warm
// block has raised it); 0 when it does not decode within 16 GB.
uint64_t WarmNeed(const char* path)
{
    uint64_t lo = 0, hi = uint64_t(16) << 10; // MB: fails at lo, decodes at hi
    if (!DecodesWithin(path, hi << 20, true))
        return 0;
    while (hi - lo > 1) {
        const uint64_t mid = (lo + hi) / 2;
        (DecodesWithin(path, mid << 20, true) ? hi : lo) = mid;
    }
    return hi << 20;
}

} // namespace

int main(int argc, char** argv)
{
    uint64_t nLimit = 0;
    bool bWarm = false;
    int first = 1;
    for (; first < argc; ++first) {
        if (std::strcmp(argv[first], "--limit") == 0 && first + 1 < argc)
            nLimit = std::strtoull(argv[++first], nullptr, 10) << 20;
        else if (std::strcmp(argv[first], "--warm") == 0)
            bWarm = true;
        else
            break;
    }
    if (first >= argc) {
        std::fprintf(stderr, "usage: %s [--limit MB] [--warm] FILE.j2k...\n", argv[0]);
        return 2;
    }
    std::printf("load average: ");
    if (FILE* f = std::fopen("/proc/loadavg", "r")) {
        char text[64] = {};
        if (std::fgets(text, sizeof text, f) != nullptr)
            std::printf("%s", text);
        std::fclose(f);
    }
    for (int i = first; i < argc; ++i) {
        std::printf("%s\n", argv[i]);
        std::fflush(stdout);
        // The estimate in a child too: this process stays small, so that the
        // decoding child's address space starts where its own work does.
        pid_t child = fork();
        if (child == 0) {
            std::vector<uint8_t> stream;
            if (!ReadFile(argv[i], &stream))
                _exit(2);
            MJ2kFootprint f;
            std::string reason;
            QElapsedTimer timer;
            timer.start();
            if (!EstimateJpeg2000Footprint(stream.data(), stream.size(), &f, &reason)) {
                std::printf("  estimate: %s\n", reason.c_str());
                _exit(1);
            }
            const double seconds = double(timer.nsecsElapsed()) / 1e9;
            std::printf(
                "  estimate: %.1f MB (structures %.1f MB, of them marker segments %.1f MB; samples and "
                "stream %.1f MB) in %.2f s; %s\n",
                MB(f.GetBytes()), MB(f.nStructureBytes), MB(f.nMarkerBytes), MB(f.nSampleBytes), seconds,
                IsJpeg2000FootprintInProportion(f, &reason) ? "in proportion"
                                                            : ("refused: " + reason).c_str());
            std::fflush(stdout);
            _exit(0);
        }
        int status = 0;
        waitpid(child, &status, 0);
        child = fork();
        if (child == 0)
            _exit(DecodeAndMeasure(argv[i], nLimit, false, false));
        waitpid(child, &status, 0);
        if (WIFSIGNALED(status))
            std::printf("  OpenJPEG: killed by signal %d\n", WTERMSIG(status));
        if (bWarm) {
            const uint64_t nNeed = WarmNeed(argv[i]);
            if (nNeed != 0)
                std::printf("  OpenJPEG after a freed block of 32 MB: decodes within +%.0f MB\n", MB(nNeed));
            else
                std::printf("  OpenJPEG after a freed block of 32 MB: does not decode\n");
            std::fflush(stdout);
        }
    }
    return 0;
}
