#pragma once
// Clearing secrets (password copies, digests, key bytes) when their owner is done with them.

#include <cstddef>

// Zeroes count bytes through a volatile pointer, so the compiler cannot drop the stores as dead
// even when the buffer is never read again.
void WipeBytes(void* data, std::size_t count);
