#include "pp/ImageBuffer.h"

#include <cstring>
#include <mutex>
#include <utility>
#include <vector>

namespace pp {

// Free blocks, most recently returned last; the oldest goes when full.
struct ImageBuffer::Pool {
  std::mutex mutex;
  std::vector<ImageBuffer*> free;
  std::uint64_t fresh = 0;

  static Pool& get() {
    // Never destroyed: blocks may come back while the process ends.
    static Pool* pool = new Pool;
    return *pool;
  }

  static void giveBack(ImageBuffer* buffer) {
    ImageBuffer* dropped = nullptr;
    {
      Pool& pool = get();
      std::lock_guard<std::mutex> lock(pool.mutex);
      if (pool.free.size() == kPoolBlocks) {
        dropped = pool.free.front();
        pool.free.erase(pool.free.begin());
      }
      pool.free.push_back(buffer);
    }
    delete dropped;
  }
};

std::shared_ptr<ImageBuffer> ImageBuffer::take(std::size_t bytes, bool zero) {
  ImageBuffer* buffer = nullptr;
  {
    Pool& pool = Pool::get();
    std::lock_guard<std::mutex> lock(pool.mutex);
    for (auto it = pool.free.rbegin(); it != pool.free.rend(); ++it) {
      if ((*it)->bytes_ == bytes) {
        buffer = *it;
        pool.free.erase(std::next(it).base());
        break;
      }
    }
    if (buffer == nullptr) ++pool.fresh;
  }
  if (buffer == nullptr) {
    buffer = new ImageBuffer(std::unique_ptr<std::uint8_t[]>(new std::uint8_t[bytes]()), bytes);
  } else if (zero) {
    std::memset(buffer->data(), 0, bytes);
  }
  // Should the control block fail, the deleter still takes the block back.
  return std::shared_ptr<ImageBuffer>(buffer, &Pool::giveBack);
}

std::size_t ImageBuffer::pooledCount() {
  Pool& pool = Pool::get();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.free.size();
}

std::uint64_t ImageBuffer::freshCount() {
  Pool& pool = Pool::get();
  std::lock_guard<std::mutex> lock(pool.mutex);
  return pool.fresh;
}

}  // namespace pp
