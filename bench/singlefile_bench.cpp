// EncryptSingleFile and DecryptSingleFile of a 256 MiB file, in bytes per second, beside
// `openssl enc -aes-128-cbc` on the same file in the same run. The peer is held to its table-based
// AES (no AES-NI, no SSSE3 bit-slicing), the kind of implementation the engine has.

#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <string>
#include <vector>

#include "bench/bench_folder.h"
#include "engine/cryptengine.h"

namespace {

constexpr std::int64_t FileBytes = std::int64_t{256} << 20;
constexpr const char* KeyText = "2B7E151628AED2A6ABF7158809CF4F3C";

// The 256 MiB plain file, written once per run of the program.
const std::string& PlainFile() {
    static const std::string path = [] {
        const std::string file = BenchFolder() + "plain";
        std::vector<char> block(1 << 20);
        std::uint32_t x = 1;
        std::ofstream out(file, std::ios::binary);
        for (std::int64_t written = 0; written < FileBytes; written += static_cast<std::int64_t>(block.size())) {
            for (char& c : block) c = static_cast<char>((x = x * 1664525u + 1013904223u) >> 24);
            out.write(block.data(), static_cast<std::streamsize>(block.size()));
        }
        return file;
    }();
    return path;
}

void BM_EncryptSingleFile(benchmark::State& state) {
    const AnsiString path(PlainFile());
    for (auto _ : state)
        if (Engine.EncryptSingleFile(path, KeyText) != rcStreamEncrypted) state.SkipWithError("encryption failed");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_EncryptSingleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_DecryptSingleFile(benchmark::State& state) {
    const std::string folder = BenchFolder();
    if (Engine.EncryptSingleFile(AnsiString(PlainFile()), KeyText) != rcStreamEncrypted ||
        std::rename((PlainFile() + ".eff").c_str(), (folder + "copy.eff").c_str()) != 0) {
        state.SkipWithError("setup failed");
        return;
    }
    const AnsiString path(folder + "copy.eff");
    for (auto _ : state)
        if (Engine.DecryptSingleFile(path, KeyText) != rcStreamDecrypted) state.SkipWithError("decryption failed");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_DecryptSingleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

// The peer, as a shell command on the same files; the key is the engine's, the IV fixed.
bool RunOpenssl(const std::string& arguments) {
    const std::string command = "OPENSSL_ia32cap='~0x200020200000000' openssl enc -aes-128-cbc -K " +
                                std::string(KeyText) + " -iv 000102030405060708090A0B0C0D0E0F " + arguments +
                                " 2>/dev/null";
    return std::system(command.c_str()) == 0;
}

void BM_OpensslEncryptSingleFile(benchmark::State& state) {
    const std::string in = PlainFile();
    const std::string out = BenchFolder() + "openssl.enc";
    for (auto _ : state)
        if (!RunOpenssl("-in '" + in + "' -out '" + out + "'")) state.SkipWithError("openssl enc failed");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_OpensslEncryptSingleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

void BM_OpensslDecryptSingleFile(benchmark::State& state) {
    const std::string folder = BenchFolder();
    if (!RunOpenssl("-in '" + PlainFile() + "' -out '" + folder + "openssl.enc'")) {
        state.SkipWithError("openssl enc failed");
        return;
    }
    for (auto _ : state)
        if (!RunOpenssl("-d -in '" + folder + "openssl.enc' -out '" + folder + "openssl.dec'"))
            state.SkipWithError("openssl enc -d failed");
    state.SetBytesProcessed(state.iterations() * FileBytes);
}
BENCHMARK(BM_OpensslDecryptSingleFile)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
