// What the heap holds, for tests that bound a session's memory. The
// sanitizers' allocators answer the C library's statistics with zeros (or
// with the untouched C library heap), so a bound on them would hold without
// measuring anything: a test asks heapIsMeasured() first and says it
// skipped the bound when it is false. Plain functions; the figures are
// process-wide, so other threads' blocks count too.
#ifndef SUPPORT_HEAP_HEAPUSAGE_H
#define SUPPORT_HEAP_HEAPUSAGE_H

#include <cstddef>

namespace support {

// Bytes in use on the heap now: small blocks and mapped large ones.
std::size_t heapBytes();

// Whether heapBytes() sees a 64 KiB block being taken.
bool heapIsMeasured();

// What a test reports when it skips its heap bounds.
extern const char kHeapNotMeasured[];

}  // namespace support

#endif  // SUPPORT_HEAP_HEAPUSAGE_H
