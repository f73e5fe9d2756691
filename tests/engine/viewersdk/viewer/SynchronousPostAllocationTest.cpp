// A synchronous post to a running viewer allocates nothing: the message and
// its queue entry live on the poster's stack. This program counts every
// operator new of the process (support_allocprobe).
#include <gtest/gtest.h>

#include "ViewerRig.h"
#include "support/rfb/AllocationProbe.h"
#include "support/viewersdk/TestApplication.h"

namespace {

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
  support::AllocationProbe probe;
  for (int round = 0; round < 100; ++round) {
    Touch message(&viewer);
    viewer.dispatchControlMessage(message);
    ASSERT_EQ(message.error, 1);
  }
  EXPECT_EQ(probe.count(), 0);

  // An asynchronous post, by contrast, allocates its copy and entry.
  support::AllocationProbe asynchronousProbe;
  rig::RunMessage asynchronous(
      &viewer, [] {}, qovviewersdk::ControlMessages::KindAsynchronous);
  viewer.dispatchControlMessage(asynchronous);
  EXPECT_GE(asynchronousProbe.count(), 2);
}

}  // namespace
