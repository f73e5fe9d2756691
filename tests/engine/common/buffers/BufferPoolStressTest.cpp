// Two threads share one allocator the way the bearer does: one allocates and
// fills buffers (the socket side), the other consumes and drops them (the
// protocol side). Run under ThreadSanitizer.
#include <gtest/gtest.h>

#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <thread>

#include "common/BufferAllocator.h"
#include "common/RefPtr.h"
#include "common/ScopedLock.h"

namespace {

using qov::RefPtr;

// Small blocks, a pool of 4 and at most 8 buffers in flight make blocks cycle through the pool
// many times over 20000 buffers.
constexpr int kBlockSize = 256;
constexpr int kMaxPooled = 4;
constexpr int kBuffers = 20000;
constexpr size_t kMaxInFlight = 8;

// A bounded FIFO built on std primitives, apart from the qov ones under test; push blocks while
// kMaxInFlight buffers are queued and pop blocks while none are.
class Channel {
 public:
  void push(RefPtr<qov::IBuffer> b) {
    std::unique_lock<std::mutex> lock(mu_);
    room_.wait(lock, [this] { return queue_.size() < kMaxInFlight; });
    queue_.push_back(std::move(b));
    ready_.notify_one();
  }
  RefPtr<qov::IBuffer> pop() {
    std::unique_lock<std::mutex> lock(mu_);
    ready_.wait(lock, [this] { return !queue_.empty(); });
    RefPtr<qov::IBuffer> b = std::move(queue_.front());
    queue_.pop_front();
    room_.notify_one();
    return b;
  }

 private:
  std::mutex mu_;
  std::condition_variable ready_, room_;
  std::deque<RefPtr<qov::IBuffer>> queue_;
};

TEST(BufferPoolStressTest, TwoThreadsCirculateBlocksThroughThePool) {
  RefPtr<qov::BufferAllocator> allocator(qov::BufferAllocator::create(kBlockSize, kMaxPooled));
  Channel channel;

  std::thread producer([&] {
    for (int i = 0; i < kBuffers; ++i) {
      RefPtr<qov::IBuffer> b;
      {
        // allocateBuffer and pooledCount run under the allocator's lock, which the consumer's
        // releases also take.
        qov::ScopedLock lock(*allocator);
        b = RefPtr<qov::IBuffer>(allocator->allocateBuffer());
        EXPECT_LE(allocator->pooledCount(), kMaxPooled);
      }
      // Lengths run from 1 to 256: i = 255 gives 256 and i = 256 gives 1 again. Each buffer is
      // filled with i & 0xff so the consumer can spot a block reused while still in flight.
      const int len = 1 + i % kBlockSize;
      memset(b->getBlockStart(), i & 0xff, len);
      EXPECT_EQ(b->setRange(b->getBlockStart(), b->getBlockStart() + len), 0);
      channel.push(std::move(b));
    }
  });

  std::thread consumer([&] {
    for (int i = 0; i < kBuffers; ++i) {
      RefPtr<qov::IBuffer> b = channel.pop();
      // The channel keeps order, so the consumer's i matches the producer's for the same buffer.
      EXPECT_EQ(b->getRangeLength(), 1 + i % kBlockSize);
      const uint8_t* p = b->getRangeStart();
      int wrong = 0;
      for (int j = 0; j < b->getRangeLength(); ++j) wrong += p[j] != (i & 0xff);
      EXPECT_EQ(wrong, 0) << "buffer " << i;
      b.reset();  // recycles under the allocator's lock
      qov::ScopedLock lock(*allocator);
      EXPECT_LE(allocator->pooledCount(), kMaxPooled);
    }
  });

  producer.join();
  consumer.join();
  qov::ScopedLock lock(*allocator);
  EXPECT_LE(allocator->pooledCount(), kMaxPooled);
}

}  // namespace
