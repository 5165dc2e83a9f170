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

#include "bench/load/FreshRead.h"

#include <gdcmImage.h>
#include <gdcmImageReader.h>
#include <gdcmTrace.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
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

    const bench::Usage before = bench::UsageNow();
    const auto start = std::chrono::steady_clock::now();
    const size_t nTotal = offsets.back();
    char* const pOut = bench::MapFresh(nTotal, true);
    if (pOut == nullptr)
        return 1;
    const bool bDecoded = bench::OnThreads(nThreads, paths.size(), [&](size_t i) {
        gdcm::ImageReader reader;
        reader.SetFileName(paths[i].c_str());
        return reader.Read() && reader.GetImage().GetBufferLength() == offsets[i + 1] - offsets[i]
            && reader.GetImage().GetBuffer(pOut + offsets[i]);
    });
    const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    if (!bDecoded)
        return 1;
    bench::PrintFigures("gdcm", seconds, before, nTotal, static_cast<long long>(paths.size()), nThreads);
    munmap(pOut, nTotal);
    return 0;
}
