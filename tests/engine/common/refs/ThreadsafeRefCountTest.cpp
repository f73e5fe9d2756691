/*
 * Checks that ThreadsafeRefCount keeps an object's count right when several threads change it at
 * once. Shared is a minimal counted object: it forwards addRef and release to its counter, deletes
 * itself when release returns zero, and adds one to a caller-owned atomic in its destructor. The
 * first test races two final releases many times; the second races many copy-and-drop pairs
 * against one long-lived reference.
 */
#include "common/ThreadsafeRefCount.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>

#include "common/RefPtr.h"

namespace {

class Shared : public qov::IRefCounted {
 public:
  explicit Shared(std::atomic<int>* deletions) : deletions_(deletions) {}
  ~Shared() override { deletions_->fetch_add(1); }
  int addRef() override { return refs_.addRef(); }
  int release() override {
    const int n = refs_.release();
    // The deletions counter only shows an object deleted twice if both racing releases see zero,
    // so the first test's total would then exceed the number of rounds.
    if (n == 0) delete this;
    return n;
  }

 private:
  qov::ThreadsafeRefCount refs_;
  std::atomic<int>* const deletions_;
};

// Two threads drop the last two references at the same moment, many times
// over: every object is deleted exactly once.
TEST(ThreadsafeRefCountTest, ConcurrentLastReleasesDeleteOnce) {
  constexpr int kRounds = 2000;
  std::atomic<int> deletions{0};
  for (int i = 0; i < kRounds; ++i) {
    qov::RefPtr<Shared> a(new Shared(&deletions));
    qov::RefPtr<Shared> b(a);
    // Both threads spin on this flag so that the two resets start as close together as possible.
    std::atomic<bool> go{false};
    std::thread other([&] {
      while (!go.load()) {
      }
      b.reset();
    });
    go.store(true);
    a.reset();
    other.join();
  }
  EXPECT_EQ(deletions.load(), kRounds);
}

TEST(ThreadsafeRefCountTest, ManyThreadsBalanceTheirReferences) {
  std::atomic<int> deletions{0};
  qov::RefPtr<Shared> root(new Shared(&deletions));
  std::thread threads[4];
  for (auto& t : threads) {
    t = std::thread([&root] {
      for (int i = 0; i < 10000; ++i) qov::RefPtr<Shared> copy(root);
    });
  }
  for (auto& t : threads) t.join();
  // root holds one reference throughout, so none of the 40000 temporary copies may bring the count
  // to zero.
  EXPECT_EQ(deletions.load(), 0);
  root.reset();
  EXPECT_EQ(deletions.load(), 1);
}

}  // namespace
