// Sha1Hasher::HashFileHex over a 64 MiB file, bytes per second. The file is written once into
// the benchmark folder; set QEV_BENCH_SHA1_FILE to digest an existing file instead (to compare
// with another tool on the very same file).

#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "crypto/sha1.h"

namespace {

constexpr std::size_t kFileBytes = 64u << 20;

struct BenchFile {
    std::string path;

    BenchFile() {
        if (const char* given = std::getenv("QEV_BENCH_SHA1_FILE"); given && *given) {
            path = given;
            return;
        }
        path = BenchFolder() + "sha1_64MiB.bin";
        std::vector<char> chunk(1u << 20);
        std::uint32_t x = 2463534242u;  // fixed xorshift seed: the same file every run
        std::ofstream out(path, std::ios::binary);
        for (std::size_t written = 0; written < kFileBytes; written += chunk.size()) {
            for (auto& c : chunk) {
                x ^= x << 13;
                x ^= x >> 17;
                x ^= x << 5;
                c = static_cast<char>(x);
            }
            out.write(chunk.data(), static_cast<std::streamsize>(chunk.size()));
        }
    }
};

void BM_HashFileHex(benchmark::State& state) {
    static BenchFile file;
    const auto bytes = static_cast<std::int64_t>(std::filesystem::file_size(file.path));
    char digest[41];
    for (auto _ : state) {
        if (Hasher.HashFileHex(digest, AnsiString(file.path)) != 1) {
            state.SkipWithError("HashFileHex failed");
            break;
        }
        benchmark::DoNotOptimize(digest);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * bytes);
    state.SetLabel(digest);
}

}  // namespace

BENCHMARK(BM_HashFileHex)->Name("HashFileHex/64MiB")->Unit(benchmark::kMillisecond)->UseRealTime();
