// EncryptDirectory and DecryptDirectory of two trees: 2,000 files of 64 KiB and 20,000 files of
// 1 KiB; and EncryptDirectory of 100,000 files of 100 bytes, where what the operation keeps per
// file (the list, the manifest, the record for deleting the source) decides its memory. Each reports files and bytes per second, and the process's peak resident memory
// (getrusage ru_maxrss, which only grows: run one benchmark per process, as
// bench/compare_pipeline.sh does, to read it for that operation alone).
//
// The progress window is real, so a Qt application is made on first use, offscreen unless the
// environment chooses a platform.

#include <benchmark/benchmark.h>

#include <sys/resource.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/cryptengine.h"
#include "platform/vcl/forms.h"

namespace {

constexpr const char* KeyText = "2B7E151628AED2A6ABF7158809CF4F3C";

void EnsureApplication() {
    static const bool ready = [] {
        if (std::getenv("QT_QPA_PLATFORM") == nullptr) setenv("QT_QPA_PLATFORM", "offscreen", 1);
        Application->Initialize();
        return true;
    }();
    (void)ready;
}

double PeakMiB() {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    return static_cast<double>(usage.ru_maxrss) / 1024.0;
}

// The tree "<folder>/t<files>x<bytes>/", made once: 100 files per subdirectory, pseudo-random
// bytes, so that the tree looks like a real one with nested folders.
std::string Tree(int files, int bytes) {
    const std::string dir = BenchFolder() + "t" + std::to_string(files) + "x" + std::to_string(bytes);
    if (std::filesystem::exists(dir)) return dir;
    std::vector<char> block(static_cast<std::size_t>(bytes));
    std::uint32_t x = static_cast<std::uint32_t>(files) * 2654435761u + 1;
    for (int i = 0; i < files; ++i) {
        const std::string sub = dir + "/d" + std::to_string(i / 100);
        if (i % 100 == 0) std::filesystem::create_directories(sub);
        for (char& c : block) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
        std::ofstream(sub + "/f" + std::to_string(i) + ".bin", std::ios::binary)
            .write(block.data(), static_cast<std::streamsize>(block.size()));
    }
    return dir;
}

void Report(benchmark::State& state, int files, int bytes) {
    state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(files) * bytes);
    state.counters["files_per_second"] =
        benchmark::Counter(static_cast<double>(files) * static_cast<double>(state.iterations()), benchmark::Counter::kIsRate);
    state.counters["peak_MiB"] = PeakMiB();
}

void BM_EncryptDirectory(benchmark::State& state) {
    EnsureApplication();
    const int files = static_cast<int>(state.range(0));
    const int bytes = static_cast<int>(state.range(1));
    const std::string dir = Tree(files, bytes);
    const std::string container = dir + ".edf";
    for (auto _ : state) {
        state.PauseTiming();
        std::remove(container.c_str());  // no question about an existing container
        state.ResumeTiming();
        if (Engine.EncryptDirectory(AnsiString(dir), KeyText) != rcAppendDone) state.SkipWithError("encryption failed");
    }
    Report(state, files, bytes);
}
BENCHMARK(BM_EncryptDirectory)
    ->Args({2000, 64 * 1024})
    ->Args({20000, 1024})
    ->Args({100000, 100})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

void BM_DecryptDirectory(benchmark::State& state) {
    EnsureApplication();
    const int files = static_cast<int>(state.range(0));
    const int bytes = static_cast<int>(state.range(1));
    const std::string dir = Tree(files, bytes);
    const std::string container = BenchFolder() + "in" + std::to_string(files) + ".edf";
    if (!std::filesystem::exists(container)) {
        std::remove((dir + ".edf").c_str());
        if (Engine.EncryptDirectory(AnsiString(dir), KeyText) != rcAppendDone ||
            std::rename((dir + ".edf").c_str(), container.c_str()) != 0) {
            state.SkipWithError("setup failed");
            return;
        }
    }
    // The tree is restored into a folder of its own, emptied before each run so that no
    // question is asked about an existing root.
    const std::string out = BenchFolder() + "out" + std::to_string(files);
    std::filesystem::create_directories(out);
    const std::filesystem::path before = std::filesystem::current_path();
    std::filesystem::current_path(out);
    const std::string restored = std::filesystem::path(dir).filename().string();
    for (auto _ : state) {
        state.PauseTiming();
        std::filesystem::remove_all(restored);
        state.ResumeTiming();
        if (Engine.DecryptDirectory(AnsiString(container), KeyText) != rcStreamDecrypted)
            state.SkipWithError("decryption failed");
    }
    std::filesystem::remove_all(restored);
    std::filesystem::current_path(before);
    Report(state, files, bytes);
}
BENCHMARK(BM_DecryptDirectory)
    ->Args({2000, 64 * 1024})
    ->Args({20000, 1024})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

}  // namespace
