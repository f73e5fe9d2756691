// bearerloader::BearerContext: what every loaded bearer uses for memory and
// logging (supporting entries 0 to 2). The engine's one implementation is the
// process-wide bearer cache. Safe from any thread.
#ifndef BEARERLOADER_BEARERCONTEXT_H
#define BEARERLOADER_BEARERCONTEXT_H

#include <cstdarg>
#include <cstddef>

#include "common/Uncopyable.h"

namespace bearerloader {

class BearerContext : public qov::Uncopyable {
 public:
  ~BearerContext() override {}

  // A zero-filled block of `size` bytes, or null when memory is exhausted.
  virtual void* allocate(size_t size);
  // Frees a block from allocate(); null is ignored.
  virtual void free(void* block);
  // Writes one log line.
  virtual void log(const char* format, va_list args) __attribute__((format(printf, 2, 0))) = 0;

  // log() with the arguments inline.
  void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

}  // namespace bearerloader

#endif  // BEARERLOADER_BEARERCONTEXT_H
