/*
 * Default memory and logging for bearers: zeroed calloc blocks, plain free, and logf packing its
 * arguments for log().
 */
#include "bearers/loader/BearerContext.h"

#include <cstdlib>

namespace bearerloader {

void* BearerContext::allocate(size_t size) {
  return calloc(1, size);
}

void BearerContext::free(void* block) {
  ::free(block);
}

void BearerContext::logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    log(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

}  // namespace bearerloader
