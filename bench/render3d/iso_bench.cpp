// Iso-surface build times on a raw float volume, for bench/render3d/run-3d-bench.
// usage: halvora-iso-bench VOLUME.f32 W H D ISO THREADS [REPEATS] [PAUSE_MS]
// With a pause, every build waits that long after the last one, as builds in
// the program come apart (one per slider release).
// Prints one line: threads, iso value, best and median milliseconds, vertices,
// and the milliseconds of the first build (the only one that samples the
// volume: the later ones find the samples kept).
#include "render3d/MCIsoSurfaceBuilder.h"

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <thread>
#include <vector>

int main(int argc, char** argv)
{
    if (argc < 7) {
        std::fprintf(stderr, "usage: %s VOLUME.f32 W H D ISO THREADS [REPEATS] [PAUSE_MS]\n", argv[0]);
        return 2;
    }
    const int w = std::atoi(argv[2]), h = std::atoi(argv[3]), d = std::atoi(argv[4]);
    const float iso = float(std::atof(argv[5]));
    const int threads = std::atoi(argv[6]);
    const int repeats = argc > 7 ? std::max(1, std::atoi(argv[7])) : 5;
    const int pauseMs = argc > 8 ? std::max(0, std::atoi(argv[8])) : 0;
    std::vector<float> voxels(size_t(w) * size_t(h) * size_t(d));
    std::ifstream in(argv[1], std::ios::binary);
    if (!in.read(reinterpret_cast<char*>(voxels.data()), std::streamsize(voxels.size() * sizeof(float)))) {
        std::fprintf(stderr, "cannot read %s\n", argv[1]);
        return 1;
    }
    MCIsoSurfaceBuilder builder;
    std::vector<double> ms;
    for (int i = 0; i < repeats; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(pauseMs));
        const auto start = std::chrono::steady_clock::now();
        if (!builder.Build({voxels.data(), w, h, d}, iso, threads)) {
            std::fprintf(stderr, "build failed: %s\n", builder.GetError().c_str());
            return 1;
        }
        ms.push_back(
            std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
    }
    const double firstMs = ms.front();
    std::sort(ms.begin(), ms.end());
    std::printf("%d %.3f %.2f %.2f %zu %.2f\n", threads, double(iso), ms.front(), ms[ms.size() / 2],
        builder.GetVertexCount(), firstMs);
    return 0;
}
