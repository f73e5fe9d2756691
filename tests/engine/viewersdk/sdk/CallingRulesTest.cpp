// The table's calling rules over a running viewer whose thread stands in
// for the session (a fake connection records what reaches it): message
// entries reach the connection, kind-1 calls from inside a callback return
// at once and run after it, kind-0 calls run inline there, posts from two
// application threads keep their order among bearer completions, Destroy
// waits for the thread and is refused from inside a callback.
#include <gtest/gtest.h>

#include <atomic>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "QovViewerSDK.h"
#include "engine/viewersdk/viewer/ViewerRig.h"
#include "support/viewersdk/TestApplication.h"
#include "viewersdk/sdk/ViewerFactory.h"

namespace {

using support::TestApplication;

rig::FakeConnection* connectionForNextViewer = nullptr;

QovViewerImplBase* makeTestViewer(const QovViewerCallbacks* callbacks, size_t size,
                                  const rfb::PixelFormat& format) {
  return new rig::TestViewer(callbacks, size, connectionForNextViewer, format);
}

class RunningViewer : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(QovViewerSDKInitialize(&sdk, sizeof sdk), QovViewerErrorNone);
    previous = qovviewersdk::setViewerFactory(makeTestViewer);
    connectionForNextViewer = &connection;
    record = app.callbacks();
    const QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
    v = sdk.QovViewerCreate(&record, sizeof record, &format);
    ASSERT_NE(v, nullptr);
    sdk.QovViewerSetContext(v, app.context());
  }
  void TearDown() override {
    sdk.QovViewerDestroy(v);
    qovviewersdk::setViewerFactory(previous);
  }

  rig::TestViewer& viewer() { return *static_cast<rig::TestViewer*>(v); }

  void start() {
    ASSERT_EQ(sdk.QovViewerProcessCommandString(v, "qovcmd:v=1;t=TEST"), QovViewerErrorNone);
    ASSERT_TRUE(app.waitForCount(TestApplication::kThreadStarted, ++sessions));
    // The connection is registered on the viewer thread before it serves
    // messages: a kind-0 round trip is ordered after it.
    ASSERT_EQ(sdk.QovViewerGetProperty(v, QovViewerPropertyNoConnection), 0);
    connection.clear();
  }

  QovViewerSDK sdk;
  qovviewersdk::ViewerFactory previous = nullptr;
  rig::FakeConnection connection;
  TestApplication app;
  QovViewerCallbacks record;
  QovViewer v = nullptr;
  size_t sessions = 0;
};

TEST_F(RunningViewer, MessageEntriesReachTheConnection) {
  start();
  EXPECT_EQ(sdk.QovViewerGetProperty(v, QovViewerPropertyRunning), 1);
  ASSERT_EQ(sdk.QovViewerSetParameter(v, "MaxCutText", "3"), QovViewerErrorNone);
  connection.clear();
  const QovRectangle area = {1, 2, 30, 40};
  const QovTouchDescriptor touches[2] = {{{7, 0, 0, 0, 0, 0}}, {{9, 0, 0, 0, 0, 0}}};
  sdk.QovViewerSendKeyEvent(v, 1, 0x41);
  sdk.QovViewerSendPointerEvent(v, 1, 10, 20);
  sdk.QovViewerSendClientCutText(v,
                                 "A\xC3\xA9"
                                 "BC",
                                 5);
  sdk.QovViewerSendClientCutText(v, "abc", -1);   // posts nothing
  sdk.QovViewerSendClientCutText(v, nullptr, 4);  // posts nothing
  sdk.QovViewerSendClientCutText(v, nullptr, 0);  // empty text
  sdk.QovViewerSendDeviceKeyEvent(v, 3, 17, 1);
  sdk.QovViewerSendDeviceKeyOrKeyEvent(v, 0, 0x42);
  sdk.QovViewerRequestFrameBufferUpdate(v, &area, 1);
  sdk.QovViewerFrameBufferUpdateRequest(v, nullptr);
  sdk.QovViewerSendTouchEvent(v, touches, 2);
  sdk.QovViewerSendTouchEvent(v, nullptr, 2);  // posts nothing
  sdk.QovViewerEnableDisplayUpdates(v, 0);
  sdk.QovViewerLostFocus(v);
  EXPECT_EQ(sdk.QovViewerSendExtensionMessage(v, reinterpret_cast<QovExtension>(&record), "xy", 2),
            QovViewerErrorNone);
  EXPECT_EQ(sdk.QovViewerSetServerSideScaling(v, 2, 3, 0), QovViewerErrorNone);
  const std::vector<std::string> expected = {
      "key 1 65",
      "pointer 1 10 20",
      "cutText A\xC3\xA9"
      "B",
      "cutText ",
      "deviceKey 3 17 1",
      "deviceKeyOrKey 0 66",
      "updateRequest 1,2-30,40 incremental=1 forced=0",
      "updateRequest whole incremental=0 forced=1",
      "touch 2 7 9",
      "enableDisplayUpdates 0",
      "lostFocus",
      "extension set xy",
      "scaling 2 3 0",
  };
  EXPECT_EQ(connection.calls(), expected);
}

TEST_F(RunningViewer, InsideACallbackKindOneIsQueuedAndKindZeroRunsInline) {
  std::vector<std::string> seenInside;
  int32_t propertyInside = -1;
  QovViewerError pixelFormatInside = -1;
  QovViewerError badFormatInside = -1;
  app.setAction(TestApplication::kSessionProgress, [&](QovViewer viewer) {
    sdk.QovViewerSendKeyEvent(viewer, 1, 0x61);
    const QovPixelFormat rgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
    const QovPixelFormat bad = {12, 12, 0, 1, 15, 15, 15, 8, 4, 0};
    pixelFormatInside = sdk.QovViewerSetPixelFormat(viewer, &rgb565);
    badFormatInside = sdk.QovViewerSetPixelFormat(viewer, &bad);
    propertyInside = sdk.QovViewerGetProperty(viewer, QovViewerPropertyRunning);
    seenInside = connection.calls();
  });
  start();
  viewer().runOnViewer([&] { viewer().invokeSessionProgressCallback(0x100); });
  // Kind 0 ran inline; kind 1 had not run yet inside the callback.
  EXPECT_EQ(propertyInside, 1);
  EXPECT_TRUE(seenInside.empty());
  EXPECT_EQ(pixelFormatInside, QovViewerErrorNone);
  // Checked before queuing: the real error even from inside a callback.
  EXPECT_EQ(badFormatInside, QovViewerErrorInvalidParameter);
  // After the callback the queued calls have run, in order.
  EXPECT_EQ(sdk.QovViewerGetProperty(v, QovViewerPropertyRunning), 1);
  const std::vector<std::string> expected = {"key 1 97", "applyPixelFormatChoice"};
  EXPECT_EQ(connection.calls(), expected);
}

TEST_F(RunningViewer, DestroyFromInsideACallbackIsRefused) {
  std::atomic<bool> tried{false};
  app.setAction(TestApplication::kSessionProgress, [&](QovViewer viewer) {
    sdk.QovViewerDestroy(viewer);
    tried = true;
  });
  start();
  viewer().runOnViewer([&] { viewer().invokeSessionProgressCallback(0x100); });
  ASSERT_TRUE(tried);
  // Still alive and running.
  EXPECT_EQ(sdk.QovViewerGetProperty(v, QovViewerPropertyRunning), 1);
}

TEST_F(RunningViewer, ResetEndsTheSessionAndDestroyLeavesNoLaterCallback) {
  start();
  sdk.QovViewerReset(v);
  ASSERT_TRUE(app.waitForCount(TestApplication::kError, 1));
  EXPECT_EQ(app.lines(TestApplication::kError)[0], "error error=11");
  // A second session on the same viewer.
  connection.closed = false;
  start();
  sdk.QovViewerDestroy(v);
  const size_t callsAtReturn = app.calls().size();
  v = nullptr;
  EXPECT_EQ(app.count(TestApplication::kError), 2u);
  EXPECT_EQ(app.calls().size(), callsAtReturn);
}

TEST_F(RunningViewer, PostsFromTwoThreadsKeepTheirOrderAmongCompletions) {
  start();
  constexpr int kEach = 200;
  auto poster = [this](int base) {
    for (int i = 0; i < kEach; ++i) sdk.QovViewerSendKeyEvent(v, 1, base + i);
  };
  std::thread completions([this] {
    for (int i = 0; i < kEach; ++i) viewer().onConnectEnd(i);
  });
  std::thread a(poster, 1000);
  std::thread b(poster, 5000);
  a.join();
  b.join();
  completions.join();
  // A kind-0 round trip from this thread runs after everything queued.
  sdk.QovViewerGetProperty(v, QovViewerPropertyRunning);
  int nextA = 1000, nextB = 5000, nextEnd = 0;
  for (const std::string& call : connection.calls()) {
    int value = 0;
    if (sscanf(call.c_str(), "key 1 %d", &value) == 1) {
      if (value < 5000)
        EXPECT_EQ(value, nextA++);
      else
        EXPECT_EQ(value, nextB++);
    } else if (sscanf(call.c_str(), "connectEnd %d", &value) == 1) {
      EXPECT_EQ(value, nextEnd++);
    }
  }
  EXPECT_EQ(nextA, 1000 + kEach);
  EXPECT_EQ(nextB, 5000 + kEach);
  EXPECT_EQ(nextEnd, kEach);
}

}  // namespace
