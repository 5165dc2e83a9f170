// GDCM's decode of one series folder, the reference for the JPEG 2000 load:
// every file read with gdcm::ImageReader and its pixels decoded with
// gdcm::Image::GetBuffer straight into its place in one fresh allocation for
// the whole series (huge pages where the system offers them on request, as
// the series load has them), on THREADS threads taking the files in turn.
// Prints one line like halvora-load-bench:
//   gdcm seconds=<s> bytes=<decoded bytes> frames=<n> maxrss=<kB> faults=<minor page faults while timed>
//   workers=<n>
//
// usage: halvora-gdcm-bench FOLDER THREADS

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <sys/mman.h>
#include <sys/resource.h>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 3) {
        std::fprintf(stderr, "usage: halvora-gdcm-bench FOLDER THREADS\n");
        return 2;
    }
    std::vector<std::string> paths;
    for (const auto& entry : std::filesystem::directory_iterator(argv[1]))
        if (entry.is_regular_file())
            paths.push_back(entry.path().string());
    std::sort(paths.begin(), paths.end());
    const int nThreads = std::max(1, std::atoi(argv[2]));
    // GDCM notes every file whose header understates the stream's precision;
    // printing that is not part of decoding.
    gdcm::Trace::SetWarning(false);

    // The decoded size of every file from its header (not timed).
    std::vector<size_t> offsets(paths.size() + 1, 0);
    for (size_t i = 0; i < paths.size(); ++i) {
        gdcm::ImageReader reader;
        reader.SetFileName(paths[i].c_str());
        if (!reader.Read())
            return 1;
        offsets[i + 1] = offsets[i] + reader.GetImage().GetBufferLength();
    }

    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    const long nFaults = usage.ru_minflt;
    const auto start = std::chrono::steady_clock::now();
    const size_t nTotal = offsets.back();
    void* pMapped = mmap(nullptr, nTotal, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (pMapped == MAP_FAILED)
        return 1;
    madvise(pMapped, nTotal, MADV_HUGEPAGE);
    char* const pOut = static_cast<char*>(pMapped);
    std::atomic<size_t> next{0};
    std::atomic<bool> failed{false};
    auto work = [&] {
        for (size_t i = next++; i < paths.size(); i = next++) {
            gdcm::ImageReader reader;
            reader.SetFileName(paths[i].c_str());
            if (!reader.Read() || reader.GetImage().GetBufferLength() != offsets[i + 1] - offsets[i]
                || !reader.GetImage().GetBuffer(pOut + offsets[i]))
                failed = true;
        }
    };
    std::vector<std::thread> threads;
    for (int t = 1; t < nThreads; ++t)
        threads.emplace_back(work);
    work();
    for (std::thread& thread : threads)
        thread.join();
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (failed)
        return 1;
    getrusage(RUSAGE_SELF, &usage);
    std::printf("gdcm seconds=%.6f bytes=%zu frames=%zu maxrss=%ld faults=%ld workers=%d\n", seconds, nTotal,
        paths.size(), usage.ru_maxrss, usage.ru_minflt - nFaults, nThreads);
    munmap(pMapped, nTotal);
    return 0;
}
