#include "support/heap/HeapUsage.h"

#include <malloc.h>

#include <memory>

namespace support {

const char kHeapNotMeasured[] = "this allocator does not report its heap";

std::size_t heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool heapIsMeasured() {
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::size_t before = heapBytes();
  const auto block = std::make_unique<char[]>(kBlock);
  volatile char* touch = block.get();
  touch[0] = 1;
  const std::size_t during = heapBytes();
  return during >= before + kBlock;
}

}  // namespace support
