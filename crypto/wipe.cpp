/*
 * Overwrites a caller's memory with zeros, byte by byte.
 */
#include "crypto/wipe.h"

// With count 0, data is never dereferenced.
void WipeBytes(void* data, std::size_t count) {
    volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
    while (count-- > 0) *p++ = 0;
}
