// The settings store at start with a large file: reading a 1 MiB store (of values, and of values
// and keys removed again, which must cost no more), writing it back, and the look-ups the window
// makes once the store is read (which must not depend on the file's size).

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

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

// Just under the store's limit as well: one key's values, each written by every pass in turn
// (all values by the first pass, then all by the second, ...), a pass writing each value one line
// per suffix it holds: "value" writes it, - removes it.
std::string EditedStoreText(const std::vector<std::vector<std::string>>& passes) {
    const std::string head = "REGEDIT4\n\n[HKEY_CURRENT_USER\\Software\\Other\\Edited]\n";
    auto line = [](int i, const std::string& suffix) { return "\"v" + std::to_string(i) + "\"=" + suffix + "\n"; };
    int count = 0;
    for (std::size_t size = head.size();; ++count) {
        for (const auto& pass : passes)
            for (const auto& suffix : pass) size += line(count, suffix).size();
        if (size > regstore::MaxFileSize - 4096) break;
    }
    std::string text = head;
    for (const auto& pass : passes)
        for (int i = 0; i < count; ++i)
            for (const auto& suffix : pass) text += line(i, suffix);
    return text;
}

// Keys made, then each removed by a "[-...]" line.
std::string KeyRemovalsStoreText() {
    std::string made = "REGEDIT4\n\n";
    std::string removed;
    for (int i = 0;; ++i) {
        const std::string key = "HKEY_CURRENT_USER\\Software\\Other\\k" + std::to_string(i) + "]\n";
        if (made.size() + removed.size() + 2 * key.size() + 2 > regstore::MaxFileSize - 4096) break;
        made += "[" + key;
        removed += "[-" + key;
    }
    return made + removed;
}

void ParseStoreText(benchmark::State& state, const std::string& text) {
    for (auto _ : state) {
        regstore::Store store;
        benchmark::DoNotOptimize(regstore::Parse(text, store));
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * text.size()));
}

void BM_StoreParse1MiB(benchmark::State& state) { ParseStoreText(state, LargeStoreText()); }
BENCHMARK(BM_StoreParse1MiB)->Unit(benchmark::kMillisecond);

// Every removal edits a key that holds thousands of values.
void BM_StoreParse1MiBOfValueRemovals(benchmark::State& state) {
    ParseStoreText(state, EditedStoreText({{"\"value\""}, {"-"}}));
}
BENCHMARK(BM_StoreParse1MiBOfValueRemovals)->Unit(benchmark::kMillisecond);

void BM_StoreParse1MiBOfValuesRemovedAndWrittenAgain(benchmark::State& state) {
    ParseStoreText(state, EditedStoreText({{"\"value\""}, {"-", "\"again\""}}));
}
BENCHMARK(BM_StoreParse1MiBOfValuesRemovedAndWrittenAgain)->Unit(benchmark::kMillisecond);

void BM_StoreParse1MiBOfKeyRemovals(benchmark::State& state) { ParseStoreText(state, KeyRemovalsStoreText()); }
BENCHMARK(BM_StoreParse1MiBOfKeyRemovals)->Unit(benchmark::kMillisecond);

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
