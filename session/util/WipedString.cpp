#include "util/WipedString.h"

namespace util {

namespace {

// Called through a volatile pointer so the compiler cannot prove the stores
// dead and drop them before the block is freed.
void* (*const volatile gMemset)(void*, int, std::size_t) = std::memset;

}  // namespace

void wipeBytes(void* p, std::size_t length) noexcept {
  if (p != nullptr && length != 0) gMemset(p, 0, length);
}

}  // namespace util
