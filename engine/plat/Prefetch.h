// plat::prefetchLines: asks for the cache lines of bytes about to be read
// or written, ahead of the access, on paths where the data is not yet in
// this core's cache (a block another thread wrote, the next part of a row).
#ifndef PLAT_PREFETCH_H
#define PLAT_PREFETCH_H

#include <cstddef>

namespace plat {

// Asks for the lines of bytes [from, to) of `p`, from the line holding
// `from` on, for reading (kWrite 0) or for writing (1). Four lines a step,
// with no remainder: the loop's own instructions would cost as much as the
// prefetches otherwise. Up to three lines past `to` are asked for too, which
// no access can fault on. Always inlined: in a function of its own that only
// prefetches, the compiler finds no effect and drops every call to it.
template <int kWrite>
__attribute__((always_inline)) inline void prefetchLines(const void* p, size_t from, size_t to) {
  const char* const bytes = static_cast<const char*>(p);
  for (size_t at = from & ~size_t(63); at < to; at += 256) {
    __builtin_prefetch(bytes + at, kWrite);
    __builtin_prefetch(bytes + at + 64, kWrite);
    __builtin_prefetch(bytes + at + 128, kWrite);
    __builtin_prefetch(bytes + at + 192, kWrite);
  }
}

}  // namespace plat

#endif  // PLAT_PREFETCH_H
