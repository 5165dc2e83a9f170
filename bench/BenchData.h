#pragma once

// Where the benchmarks find their data.

#include <QDir>
#include <QString>
#include <QStringList>

#include <cstdlib>
#include <filesystem>
#include <string>

// bench-data/ beside the bench folder of the build, or $HALVORA_BENCH_DATA.
inline std::filesystem::path BenchDataDir()
{
    if (const char* dir = std::getenv("HALVORA_BENCH_DATA"))
        return dir;
    return std::filesystem::read_symlink("/proc/self/exe").parent_path().parent_path() / "bench-data";
}

// The frames and files of bench/make-codec-bench-data, written on first use;
// false when that failed.
inline bool EnsureCodecBenchData()
{
    static const bool ready = [] {
        const std::filesystem::path dir = BenchDataDir();
        if (std::filesystem::exists(dir / "j2k-lossy.frame"))
            return true;
        const std::filesystem::path script
            = std::filesystem::path(__FILE__).parent_path() / "make-codec-bench-data";
        const std::string command = "'" + script.string() + "' '" + dir.string() + "'";
        return std::system(command.c_str()) == 0;
    }();
    return ready;
}

// The first `count` slices, by name, of the folder in $HALVORA_BENCH_SERIES,
// else of sample-study/CBCT or build/sample-study/CBCT below the working
// folder; empty when none of them has files.
inline QStringList BenchSeriesFiles(int count)
{
    QStringList folders;
    if (const char* env = std::getenv("HALVORA_BENCH_SERIES"))
        folders << QString::fromLocal8Bit(env);
    folders << "sample-study/CBCT"
            << "build/sample-study/CBCT";
    for (const QString& folder : folders) {
        QDir dir(folder);
        const QStringList names = dir.entryList(QDir::Files, QDir::Name);
        if (names.isEmpty())
            continue;
        QStringList paths;
        for (const QString& name : names.mid(0, count))
            paths << dir.filePath(name);
        return paths;
    }
    return {};
}
