// AES block operations, bytes per second, for 16-, 24- and 32-byte keys.
//
// "independent" runs a 16 KiB buffer block by block in place, so consecutive blocks may overlap in
// the processor; "chained" feeds each output block into the next input, as CBC encryption must,
// so it measures the latency of one block.

#include <cstdint>
#include <vector>

#include <benchmark/benchmark.h>

#include "crypto/aes.h"

namespace {

constexpr std::size_t kBufferBytes = 16384;

AesContext KeyedContext(std::uint32_t keyLength) {
    std::uint8_t key[32];
    for (int i = 0; i < 32; ++i) key[i] = static_cast<std::uint8_t>(i * 7 + 1);
    AesContext ctx{};
    AesSetKey(ctx, key, keyLength, 3);
    return ctx;
}

template <bool Encrypt>
void BM_AesIndependent(benchmark::State& state) {
    const AesContext ctx = KeyedContext(static_cast<std::uint32_t>(state.range(0)));
    std::vector<std::uint8_t> buffer(kBufferBytes, 0x5C);
    for (auto _ : state) {
        for (std::size_t at = 0; at < kBufferBytes; at += 16) {
            if constexpr (Encrypt) AesEncryptBlock(ctx, buffer.data() + at, buffer.data() + at);
            else AesDecryptBlock(ctx, buffer.data() + at, buffer.data() + at);
        }
        benchmark::DoNotOptimize(buffer.data());
        benchmark::ClobberMemory();
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBufferBytes);
}

template <bool Encrypt>
void BM_AesChained(benchmark::State& state) {
    const AesContext ctx = KeyedContext(static_cast<std::uint32_t>(state.range(0)));
    std::uint8_t a[16] = {1}, b[16];
    for (auto _ : state) {
        for (std::size_t at = 0; at < kBufferBytes; at += 32) {
            if constexpr (Encrypt) {
                AesEncryptBlock(ctx, a, b);
                AesEncryptBlock(ctx, b, a);
            } else {
                AesDecryptBlock(ctx, a, b);
                AesDecryptBlock(ctx, b, a);
            }
        }
        benchmark::DoNotOptimize(a);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations()) * kBufferBytes);
}

void KeySizes(benchmark::internal::Benchmark* b) {
    b->ArgName("key_bytes")->Arg(16)->Arg(24)->Arg(32);
}

}  // namespace

BENCHMARK(BM_AesIndependent<true>)->Name("AesEncryptBlock/independent")->Apply(KeySizes);
BENCHMARK(BM_AesIndependent<false>)->Name("AesDecryptBlock/independent")->Apply(KeySizes);
BENCHMARK(BM_AesChained<true>)->Name("AesEncryptBlock/chained")->Apply(KeySizes);
BENCHMARK(BM_AesChained<false>)->Name("AesDecryptBlock/chained")->Apply(KeySizes);
