// What the heap holds, for tests that bound a session's memory. The
// sanitizers' allocators answer the C library's statistics with zeros (or
// with the untouched C library heap), so a bound on them would hold without
// measuring anything: a test asks heapIsMeasured() first and says it
// skipped the bound when it is false. Plain functions; the figures are
// process-wide, so other threads' blocks count too.
#ifndef SUPPORT_HEAP_HEAPUSAGE_H
#define SUPPORT_HEAP_HEAPUSAGE_H

#include <sys/types.h>

#include <cstddef>
#include <string>

namespace support {

// Bytes in use on the heap now: small blocks and mapped large ones.
std::size_t heapBytes();

// Whether heapBytes() sees a 64 KiB block being taken.
bool heapIsMeasured();

// What a test reports when it skips its heap bounds.
extern const char kHeapNotMeasured[];

// Whether the `length` bytes at `bytes` lie anywhere in the C library's
// heap, its blocks in use or freed, or in the other anonymous writable
// memory (threads' arenas and stacks, large blocks): where a secret that
// was not wiped stays. The calling thread's stack is not searched, so the
// bytes looked for may live there. Meaningful only where heapIsMeasured():
// the sanitizers' allocators keep their blocks elsewhere.
bool memoryHolds(const void* bytes, std::size_t length);

// Writes the text `bytes` to `path` (replacing it) with write(2), so that
// no library buffer keeps a copy for memoryHolds() to find, and gives the
// file `mode`. True when all of it was written and the mode set.
bool writeUnbuffered(const std::string& path, const char* bytes, mode_t mode);

}  // namespace support

#endif  // SUPPORT_HEAP_HEAPUSAGE_H
