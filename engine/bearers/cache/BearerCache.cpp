/*
 * Keeps one loader per bearer name in a map guarded by mutex_, and serves as every bearer's
 * context: allocate() writes the block's size into a header in front of the data so that free()
 * can zero exactly the caller's bytes, and log() writes through one shared "Bearer" source.
 */
#include "bearers/cache/BearerCache.h"

#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <cstring>

#include "bearers/loader/StaticBearerLoader.h"
#include "common/AssertionFailureException.h"
#include "plat/LogSource.h"

namespace qovviewersdk {

namespace {

// Each block is preceded by its size, padded to keep the block aligned.
constexpr size_t kHeaderSize = alignof(std::max_align_t);
static_assert(kHeaderSize >= sizeof(size_t), "the header holds the size");

const plat::LogSource& bearerLog() {
  static const plat::LogSource source("Bearer");
  return source;
}

}  // namespace

BearerCache::LoadException::LoadException(const char* name)
    : ExceptionFmt("Failed to load bearer '%s'", name ? name : "") {}

BearerCache& BearerCache::instance() {
  static BearerCache cache;
  return cache;
}

BearerCache::BearerCache() {}

BearerCache::~BearerCache() {
  try {
    // An exception escaping a destructor would end the program, so a failure here becomes one
    // error line instead.
    clear();
  } catch (...) {
    qov::writeErrorLine(__FILE__, __LINE__, "~BearerCache", "unloading the bearers failed");
  }
}

bearerloader::BearerLoader& BearerCache::getBearerLoader(const char* name,
                                                         QovBearerInitialize entry) {
  const char* const text = name ? name : "";
  bearerloader::BearerLoader* loader;
  {
    std::lock_guard<std::mutex> lock(mutex_);
    const Key key(text, std::string());
    auto it = loaders_.find(key);
    if (it == loaders_.end()) {
      std::unique_ptr<bearerloader::BearerLoader> fresh(
          new bearerloader::StaticBearerLoader(text, entry, *this));
      // A loader that failed to load stays in the map, so later lookups of that name throw again
      // without building another one.
      it = loaders_.emplace(key, std::move(fresh)).first;
    }
    loader = it->second.get();
  }
  // This check runs after the lock is released, and it reads only the loader that the map still
  // owns.
  if (!loader->isLoaded()) throw LoadException(text);
  return *loader;
}

void BearerCache::clear() {
  std::lock_guard<std::mutex> lock(mutex_);
  // Resetting each pointer first destroys the loaders in key order while the map is still intact,
  // because map::clear alone leaves the order unspecified.
  for (auto& entry : loaders_) entry.second.reset();
  loaders_.clear();
}

void* BearerCache::allocate(size_t size) {
  // This rejects a size whose header would wrap the addition, and returns null as a failed calloc
  // would.
  if (size > SIZE_MAX - kHeaderSize) return nullptr;
  unsigned char* base = static_cast<unsigned char*>(calloc(1, kHeaderSize + size));
  if (!base) return nullptr;
  // Where kHeaderSize is 16, allocate(10) callocs 26 bytes, stores 10 at base, and returns base +
  // 16.
  memcpy(base, &size, sizeof(size));
  return base + kHeaderSize;
}

void BearerCache::free(void* block) {
  if (!block) return;
  unsigned char* data = static_cast<unsigned char*>(block);
  size_t size;
  memcpy(&size, data - kHeaderSize, sizeof(size));
  // Only the caller's size bytes are zeroed, and releaseBlock() steps back over the header itself.
  explicit_bzero(data, size);
  releaseBlock(data, size);
}

void BearerCache::releaseBlock(unsigned char* block, size_t /*size*/) {
  ::free(block - kHeaderSize);
}

void BearerCache::log(const char* format, va_list args) {
  bearerLog().writeV(plat::LogSource::kInfo, format, args);
}

}  // namespace qovviewersdk
