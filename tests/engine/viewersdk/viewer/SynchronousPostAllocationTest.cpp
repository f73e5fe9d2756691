// A synchronous post to a running viewer allocates nothing: the message and
// its queue entry live on the poster's stack. This program counts every
// operator new of the process.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "ViewerRig.h"
#include "support/viewersdk/TestApplication.h"

namespace {

std::atomic<long> allocations{0};

void* allocate(size_t size) {
  allocations.fetch_add(1, std::memory_order_relaxed);
  void* p = malloc(size ? size : 1);
  if (!p) throw std::bad_alloc();
  return p;
}

// Runs on the viewer thread without allocating.
class Touch : public qovviewersdk::ControlMessages::MessageReturningErrorCode {
 public:
  explicit Touch(QovViewerImplBase* viewer)
      : MessageReturningErrorCode(viewer, qovviewersdk::ControlMessages::KindSynchronous) {}
  bool execute() override {
    error = 1;
    return false;
  }
};

TEST(SynchronousPost, AllocatesNothing) {
  support::TestApplication app;
  const QovViewerCallbacks record = app.callbacks();
  rig::TestViewer viewer(&record, sizeof record);
  viewer.setContext(app.context());
  ASSERT_EQ(viewer.startSession(), 0);
  ASSERT_TRUE(app.waitForCount(support::TestApplication::kThreadStarted, 1));
  for (int round = 0; round < 3; ++round) {
    Touch warmUp(&viewer);
    viewer.dispatchControlMessage(warmUp);
  }
  const long before = allocations.load();
  for (int round = 0; round < 100; ++round) {
    Touch message(&viewer);
    viewer.dispatchControlMessage(message);
    ASSERT_EQ(message.error, 1);
  }
  EXPECT_EQ(allocations.load() - before, 0);

  // An asynchronous post, by contrast, allocates its copy and entry.
  const long asynchronousBefore = allocations.load();
  rig::RunMessage asynchronous(
      &viewer, [] {}, qovviewersdk::ControlMessages::KindAsynchronous);
  viewer.dispatchControlMessage(asynchronous);
  EXPECT_GE(allocations.load() - asynchronousBefore, 2);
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
  free(p);
}
void operator delete[](void* p) noexcept {
  free(p);
}
void operator delete(void* p, size_t) noexcept {
  free(p);
}
void operator delete[](void* p, size_t) noexcept {
  free(p);
}
