// A bearer completing from its own thread: the ends reach the viewer thread
// in order, and the connection's read pool is shared by both threads while
// the context allocates from it and purges it.
#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <thread>

#include "ConnectionRig.h"
#include "bearers/loader/ConnectionContext.h"
#include "bearers/loader/SupportingApi.h"
#include "common/ScopedLock.h"

namespace {

using rig::ConnectionRig;
using rig::pattern;

// Counts reads the viewer thread started and lets the bearer thread wait
// for the next one.
class Tokens {
 public:
  void give() {
    {
      std::lock_guard<std::mutex> lock(mutex_);
      ++count_;
    }
    changed_.notify_one();
  }
  void take() {
    std::unique_lock<std::mutex> lock(mutex_);
    changed_.wait(lock, [&] { return count_ > 0; });
    --count_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int count_ = 0;
};

TEST(ConnectionContextThreads, CompletionsFromTheBearerThreadArriveInOrder) {
  support::FakeBearer::reset();
  constexpr int kChunks = 200;
  ConnectionRig r;
  ASSERT_EQ(r.context.establish(), QovBearerErrorNone);
  Tokens started;
  std::thread bearer([&] {
    r.fake->completeConnect(QovBearerErrorNone);
    for (int i = 0; i <= kChunks; ++i) {
      started.take();
      r.fake->completeRead(i < kChunks ? pattern(1000 + i, i) : std::string());
    }
  });

  ASSERT_TRUE(r.context.waitQueued(1));
  EXPECT_EQ(r.context.deliver(), 1u);
  started.give();
  size_t length;
  for (int i = 0; i < kChunks; ++i) {
    ASSERT_TRUE(r.context.waitQueued(1));
    EXPECT_EQ(r.context.deliver(), 1u);
    std::string got;
    ASSERT_EQ(r.read(65536, &length, &got), QovBearerErrorNone);
    ASSERT_EQ(got, pattern(1000 + i, i));
    started.give();
  }
  ASSERT_TRUE(r.context.waitQueued(1));
  EXPECT_EQ(r.context.deliver(), 1u);
  EXPECT_EQ(r.read(65536, &length), QovBearerErrorDisconnected);
  bearer.join();
}

TEST(ConnectionContextThreads, ReadPoolSharedWhileTheContextAllocatesAndPurges) {
  support::FakeBearer::reset();
  std::atomic<bool> stop{false};
  std::atomic<int> rounds{0};
  std::thread bearer;
  {
    ConnectionRig r;
    bearerloader::ConnectionContext* context = &r.context;
    qov::RefPtr<qov::IBufferAllocator> pool(
        bearerloader::supportingApi().GetReadBufferAllocator(context));
    bearer = std::thread([pool, &stop, &rounds] {
      while (!stop) {
        qov::RefPtr<qov::IBuffer> b;
        {
          qov::ScopedLock lock(*pool);
          b = qov::RefPtr<qov::IBuffer>(pool->allocateBuffer());
        }
        b->getBlockStart()[0] = 1;
        ++rounds;
      }
    });
    while (rounds == 0) std::this_thread::yield();
    r.connect();
    for (int i = 0; i < 50; ++i) {
      r.deliverRead(pattern(100, i));
      size_t length;
      ASSERT_EQ(r.read(65536, &length), QovBearerErrorNone);
    }
    // The context purges the pool as it goes, with the bearer still at it.
  }
  stop = true;
  bearer.join();
}

}  // namespace
