// The settings store at start with a large file: reading a 1 MiB store, writing it back, and the
// look-ups the window makes once the store is read (which must not depend on the file's size).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>

#include <benchmark/benchmark.h>

#include "bench/bench_folder.h"
#include "platform/vcl/registry.h"
#include "platform/vcl/registry_store.h"

namespace {

// Just under the store's limit: one key with one value per entry, as years of use might leave.
std::string LargeStoreText() {
    std::string text = "REGEDIT4\n\n";
    for (int i = 0;; ++i) {
        std::string entry = "[HKEY_CURRENT_USER\\Software\\Other\\Entries\\k" + std::to_string(i) + "]\n\"v\"=\"value " +
                            std::to_string(i) + "\"\n\n";
        if (text.size() + entry.size() > regstore::MaxFileSize - 4096) break;
        text += entry;
    }
    return text;
}

void BM_StoreParse1MiB(benchmark::State& state) {
    const std::string text = LargeStoreText();
    for (auto _ : state) {
        regstore::Store store;
        benchmark::DoNotOptimize(regstore::Parse(text, store));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoreParse1MiB)->Unit(benchmark::kMillisecond);

void BM_StoreSerialize1MiB(benchmark::State& state) {
    const std::string text = LargeStoreText();
    regstore::Store store;
    regstore::Parse(text, store);
    for (auto _ : state) benchmark::DoNotOptimize(regstore::Serialize(store));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}
BENCHMARK(BM_StoreSerialize1MiB)->Unit(benchmark::kMillisecond);

// One read of a value through TRegistry, as the window's start makes them, with the 1 MiB store
// in place: the file is read once, then every operation works on the process's copy.
void BM_RegistryReadWith1MiBStore(benchmark::State& state) {
    const std::string config = BenchFolder() + "registry_config";
    std::filesystem::create_directories(config + "/qev");
    std::ofstream(config + "/qev/registry.reg", std::ios::binary) << LargeStoreText();
    setenv("XDG_CONFIG_HOME", config.c_str(), 1);
    for (auto _ : state) {
        TRegistry reg;
        reg.RootKey = HKEY_CURRENT_USER;
        if (reg.OpenKey("Software\\Other\\Entries\\k12345", false)) benchmark::DoNotOptimize(reg.ReadString("v"));
    }
}
BENCHMARK(BM_RegistryReadWith1MiBStore)->Unit(benchmark::kMicrosecond);

}  // namespace
