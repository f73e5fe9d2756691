#include "support/rfb/AllocationProbe.h"

#include <malloc.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <new>

// clang's thread-sanitizer runtime defines operator new itself, so a second
// definition cannot link there; its allocator hook sees every block instead.
#if defined(__has_feature)
#if __has_feature(thread_sanitizer)
#define QV_PROBE_THROUGH_HOOKS 1
#include <sanitizer/allocator_interface.h>
#endif
#endif

namespace {

std::atomic<size_t> largestBlock{0};
std::atomic<long> blocks{0};
std::atomic<const char*> watchedPattern{nullptr};
std::atomic<long> freedWithPattern{0};

// Searches a block about to be freed for the watched pattern.
void inspect(const void* p, size_t size) {
  const char* pattern = watchedPattern.load(std::memory_order_acquire);
  if (pattern == nullptr || p == nullptr) return;
  if (memmem(p, size, pattern, strlen(pattern)) != nullptr) {
    freedWithPattern.fetch_add(1, std::memory_order_relaxed);
  }
}

void note(size_t size) {
  blocks.fetch_add(1, std::memory_order_relaxed);
  size_t seen = largestBlock.load(std::memory_order_relaxed);
  while (size > seen && !largestBlock.compare_exchange_weak(seen, size)) {
  }
}

#ifdef QV_PROBE_THROUGH_HOOKS

void onAllocate(const volatile void*, size_t size) {
  note(size);
}
void onFree(const volatile void* p) {
  const void* block = const_cast<const void*>(p);
  if (block != nullptr && watchedPattern.load(std::memory_order_acquire) != nullptr) {
    inspect(block, __sanitizer_get_allocated_size(block));
  }
}

struct HookInstaller {
  HookInstaller() { __sanitizer_install_malloc_and_free_hooks(onAllocate, onFree); }
} installHooks;

}  // namespace

#else

void* allocate(size_t size) {
  note(size);
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

void release(void* p) {
  if (p != nullptr && watchedPattern.load(std::memory_order_acquire) != nullptr) {
    inspect(p, malloc_usable_size(p));
  }
  free(p);
}

}  // namespace

void* operator new(size_t size) {
  return allocate(size);
}
void* operator new[](size_t size) {
  return allocate(size);
}
void* operator new(size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void* operator new[](size_t size, const std::nothrow_t&) noexcept {
  try {
    return allocate(size);
  } catch (...) {
    return nullptr;
  }
}
void operator delete(void* p) noexcept {
  release(p);
}
void operator delete[](void* p) noexcept {
  release(p);
}
void operator delete(void* p, size_t) noexcept {
  release(p);
}
void operator delete[](void* p, size_t) noexcept {
  release(p);
}
void operator delete(void* p, const std::nothrow_t&) noexcept {
  release(p);
}
void operator delete[](void* p, const std::nothrow_t&) noexcept {
  release(p);
}

#endif  // QV_PROBE_THROUGH_HOOKS

namespace support {

AllocationProbe::AllocationProbe() {
  largestBlock.store(0);
  blocks.store(0);
}

AllocationProbe::~AllocationProbe() {
  watchedPattern.store(nullptr, std::memory_order_release);
}

void AllocationProbe::watchFreed(const char* pattern) {
  freedWithPattern.store(0);
  watchedPattern.store(pattern, std::memory_order_release);
}

long AllocationProbe::freedHoldingPattern() const {
  return freedWithPattern.load();
}

size_t AllocationProbe::largest() const {
  return largestBlock.load();
}

long AllocationProbe::count() const {
  return blocks.load();
}

}  // namespace support
