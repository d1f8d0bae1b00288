// EncryptSingleFile and DecryptSingleFile of a 256 MiB file, in bytes per second.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "engine/cryptengine.h"

namespace {

constexpr std::int64_t FileBytes = std::int64_t{256} << 20;
constexpr const char* KeyText = "2B7E151628AED2A6ABF7158809CF4F3C";

// A 256 MiB plain file in a folder of its own, removed when the benchmark program ends.
struct BenchScratch {
    std::string folder;
    ~BenchScratch() {
        std::error_code ignored;
        std::filesystem::remove_all(folder, ignored);
    }
};

const std::string& BenchFolder() {
    static const BenchScratch scratch{[] {
        const char* base = std::getenv("TMPDIR");
        std::string pattern = std::string(base && *base ? base : "/tmp") + "/qev-bench-XXXXXX";
        if (::mkdtemp(pattern.data()) == nullptr) std::abort();
        std::vector<char> block(1 << 20);
        std::uint32_t x = 1;
        std::ofstream out(pattern + "/plain", std::ios::binary);
        for (std::int64_t written = 0; written < FileBytes; written += block.size()) {
            for (char& c : block) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return pattern + "/";
    }()};
    return scratch.folder;
}

void BM_EncryptSingleFile(benchmark::State& state) {
    const AnsiString path(BenchFolder() + "plain");
    for (auto _ : state)
        if (Engine.EncryptSingleFile(path, KeyText) != rcStreamEncrypted) state.SkipWithError("encryption failed");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_EncryptSingleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecryptSingleFile(benchmark::State& state) {
    const std::string folder = BenchFolder();
    if (Engine.EncryptSingleFile(AnsiString(folder + "plain"), KeyText) != rcStreamEncrypted ||
        std::rename((folder + "plain.eff").c_str(), (folder + "copy.eff").c_str()) != 0) {
        state.SkipWithError("setup failed");
        return;
    }
    const AnsiString path(folder + "copy.eff");
    for (auto _ : state)
        if (Engine.DecryptSingleFile(path, KeyText) != rcStreamDecrypted) state.SkipWithError("decryption failed");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_DecryptSingleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
