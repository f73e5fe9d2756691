// qovviewersdk::BearerCache: the process-wide cache of loaded bearers, and
// the bearer context every loaded bearer uses for memory and logging.
//
// Each bearer is loaded once per process, by the first lookup of its name,
// and shared by every viewer; a failed load is cached too, so the entry is
// not tried again until clear(). Blocks handed across the bearer boundary may
// hold secrets (a bearer may read any command-string field), so free() zeroes
// every block before releasing it. Safe from any thread.
#ifndef QOVVIEWERSDK_BEARERCACHE_H
#define QOVVIEWERSDK_BEARERCACHE_H

#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <utility>

#include "QovBearer.h"
#include "bearers/loader/BearerContext.h"
#include "bearers/loader/BearerLoader.h"
#include "plat/Exception.h"

namespace qovviewersdk {

class BearerCache : public bearerloader::BearerContext {
 public:
  // "Failed to load bearer '<name>'".
  class LoadException : public plat::ExceptionFmt {
   public:
    explicit LoadException(const char* name);
  };

  // The one cache, built on first use and cleared when the program exits.
  static BearerCache& instance();

  // The loader for `name`, loaded with `entry` when none is cached (a cached
  // name ignores `entry`). Throws LoadException when that loader holds no
  // bearer. The lock is held for the whole load, so concurrent lookups of one
  // name load it once. The reference stays valid until clear().
  bearerloader::BearerLoader& getBearerLoader(const char* name, QovBearerInitialize entry);

  // Unloads every cached bearer, in name order, and empties the cache. No
  // connection of theirs may remain.
  void clear();

  // A zero-filled block that records its size, or null.
  void* allocate(size_t size) override;
  // Zeroes the block, then frees it; null is ignored. Only for blocks from
  // this cache's allocate().
  void free(void* block) override;
  // One information line (level 30) under "Bearer", through the calling
  // thread's default sink; dropped on a thread without one.
  void log(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));

 protected:
  BearerCache();
  // Clears the cache.
  ~BearerCache() override;

  // Returns a block's memory once its `size` bytes at `block` are zeroed.
  virtual void releaseBlock(unsigned char* block, size_t size);

 private:
  typedef std::pair<std::string, std::string> Key;

  std::mutex mutex_;
  std::map<Key, std::unique_ptr<bearerloader::BearerLoader>> loaders_;  // guarded by mutex_
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_BEARERCACHE_H
