#pragma once
// Clearing secrets (password copies, digests, key bytes) when their owner is done with them.

#include <cstddef>

// Zeroes count bytes through a volatile pointer, so the compiler cannot drop the stores as dead
// even when the buffer is never read again.
void WipeBytes(void* data, std::size_t count);

// A buffer for a secret that is wiped when it goes out of scope: on every return path, and when
// an exception passes through its owner.
template <typename T, std::size_t N>
struct WipedBuffer {
    T bytes[N] = {};

    WipedBuffer() = default;
    WipedBuffer(const WipedBuffer&) = delete;
    WipedBuffer& operator=(const WipedBuffer&) = delete;
    ~WipedBuffer() { WipeBytes(bytes, sizeof bytes); }
};
