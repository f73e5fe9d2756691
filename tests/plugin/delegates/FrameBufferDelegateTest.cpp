// The frame-buffer delegate over the real painter and the stand-in browser:
// the render throttle, bad rectangles, size reports against the engine's
// own resizes, the end of a session, and two sessions sharing the painter.
#include "delegates/FrameBufferDelegate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <array>
#include <cstring>
#include <atomic>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "framebuffer/GraphicsContextManager.h"
#include "plugin/framebuffer/PaintFixture.h"
#include "util/Assertion.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using FlushMode = browser::Browser::FlushMode;
using Region = std::array<int, 4>;

// Records every size and region callback in arrival order, and serves as both the size listener
// and the region listener of each delegate.
class Listeners : public nacl::FrameBufferSizeListener,
                  public nacl::FrameBufferRegionUpdateListener {
 public:
  void onFrameBufferSizeChange(const pp::Size& size) override { sizes.push_back(size); }
  void onFrameBufferRegionUpdate(int x, int y, int width, int height) override {
    regions.push_back({x, y, width, height});
  }
  std::vector<pp::Size> sizes;
  std::vector<Region> regions;
};

// Each test gets a real GraphicsContextManager as the painter; delegates made by add() share it
// and the one Listeners.
class FrameBufferDelegateTest : public test::PaintFixture {
 protected:
  void SetUp() override {
    PaintFixture::SetUp();
    // Built after the base SetUp, because it needs the fixture's instance.
    painter = std::make_unique<nacl::GraphicsContextManager>(&instance());
    script.onView = [this](support::ScriptedInstance& at, const pp::View& v) {
      // View changes reach the painter only while it exists; while it is reset or being replaced
      // they are dropped.
      if (painter) painter->onViewChange(&at, v);
    };
  }
  // Delegates go first because they point at the painter, then held flushes are released and
  // pumped so no completion arrives after the painter is gone, and only then is the painter
  // destroyed.
  void TearDown() override {
    delegates.clear();
    browser.releaseHeldFlushes();
    browser.pumpUntilIdle();
    painter.reset();
    PaintFixture::TearDown();
  }
  // The vector owns each delegate; the returned reference refers to the pointee, so it stays valid
  // across push_back reallocations until that delegate is erased or the vector cleared.
  nacl::FrameBufferDelegate& add(const std::shared_ptr<viewer::ViewerFrameBuffer>& frame) {
    delegates.push_back(
        nacl::FrameBufferDelegate::create(&listeners, &listeners, painter.get(), frame));
    return *delegates.back();
  }
  void region(nacl::FrameBufferDelegate& d, short x, short y, short w, short h) {
    // An empty session manager and session 1; short coordinates let tests pass values such as
    // -32768 unchanged.
    d.onRegionUpdate(viewer::WeakSessionManager(), 1, x, y, w, h);
  }
  void viewNow(int32_t width, int32_t height) {
    view(width, height);
    // Pumping lets the painter finish handling the view before the test goes on.
    browser.pumpUntilIdle();
  }

  Listeners listeners;
  std::unique_ptr<nacl::GraphicsContextManager> painter;
  std::vector<std::shared_ptr<nacl::FrameBufferDelegate>> delegates;
};

// Under one held flush, every update reaches the listener at once, but only the first starts
// painting; the rest mark the delegate dirty, and the release paints the latest frame with exactly
// one more flush.
TEST_F(FrameBufferDelegateTest, UpdatesDuringAFlushAreReportedEachAndPaintedOnceAfterIt) {
  viewNow(4, 3);
  auto frame = makeFrame(4, 3, 1);
  nacl::FrameBufferDelegate& d = add(frame);
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsBlack(shown()));  // a new session starts on black

  // From here flush completions are held back until releaseHeldFlushes.
  browser.setFlushMode(FlushMode::kHold, 1);
  // No flush is in flight yet, so this update starts one and the delegate stays clean.
  region(d, 0, 0, 4, 3);
  EXPECT_FALSE(d.isDirty());
  for (uint32_t seed : {2u, 3u}) {
    paint(*frame, seed);
    // The flush is still held, so each later update only marks the delegate dirty.
    region(d, 1, 1, 2, 1);
    EXPECT_TRUE(d.isDirty());
  }
  paint(*frame, 4);
  region(d, 0, 2, 1, 1);
  EXPECT_THAT(listeners.regions,
              ElementsAre(Region{0, 0, 4, 3}, Region{1, 1, 2, 1}, Region{1, 1, 2, 1},
                          Region{0, 2, 1, 1}));
  browser.pumpUntilIdle();
  // Counted after pumping, so everything already started is in the count; the release must add
  // just one flush for all three dirty updates.
  const size_t flushes = page.flushCount();
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  EXPECT_EQ(page.flushCount(), flushes + 1);
  EXPECT_FALSE(d.isDirty());
  EXPECT_TRUE(showsFrame(shown(), *frame));
}

// Each bad rectangle arrives while a flush is held and must be refused with a log line, reaching
// neither the listener nor the dirty flag, and causing no flush after the release.
TEST_F(FrameBufferDelegateTest, ABadRectangleIsLoggedAndDroppedTouchingNothing) {
  struct Case {
    const char* name;
    short x, y, width, height;
  } cases[] = {
      {"left -1", -1, 0, 4, 3}, {"top -1", 0, -1, 4, 3},     {"width 0", 0, 0, 0, 3},
      {"height 0", 0, 0, 4, 0}, {"width -3", 2, 2, -3, 1},   {"corner wrapped", -32768, 5, 1, 1},
  };
  viewNow(4, 3);
  auto frame = makeFrame(4, 3);
  nacl::FrameBufferDelegate& d = add(frame);
  browser.pumpUntilIdle();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    listeners.regions.clear();
    // Held afresh for each case, so every bad rectangle arrives while a flush is in flight, when a
    // good one would mark the delegate dirty.
    browser.setFlushMode(FlushMode::kHold, 1);
    region(d, 0, 0, 4, 3);  // a flush in flight, nothing dirty
    // Forgets the priming update's report, so the empty check below sees only what the bad
    // rectangle produced.
    listeners.regions.clear();
    testing::internal::CaptureStderr();
    region(d, c.x, c.y, c.width, c.height);
    const std::string log = testing::internal::GetCapturedStderr();
    EXPECT_THAT(log, testing::HasSubstr("region refused"));
    EXPECT_FALSE(d.isDirty());
    EXPECT_THAT(listeners.regions, IsEmpty());
    browser.pumpUntilIdle();
    // Counted before the release: the held flush's completion must not start another, as nothing
    // was marked dirty.
    const size_t flushes = page.flushCount();
    browser.releaseHeldFlushes();
    browser.pumpUntilIdle();
    EXPECT_EQ(page.flushCount(), flushes);  // nothing painted again
  }
}

// A size change from the session goes to the size listener only: the frame keeps its width,
// nothing turns dirty and no flush follows.
TEST_F(FrameBufferDelegateTest, ASizeIsReportedWithoutPaintingOrResizing) {
  viewNow(4, 3);
  auto frame = makeFrame(4, 3);
  nacl::FrameBufferDelegate& d = add(frame);
  browser.pumpUntilIdle();
  const size_t flushes = page.flushCount();
  d.onSizeChange(viewer::WeakSessionManager(), 1, 640, 480);
  EXPECT_THAT(listeners.sizes, ElementsAre(pp::Size(640, 480)));
  EXPECT_EQ(frame->getWidth(), 4u);  // the engine's side owns the size
  EXPECT_FALSE(d.isDirty());
  browser.pumpUntilIdle();
  EXPECT_EQ(page.flushCount(), flushes);
}

// Size reports racing an engine thread that keeps resizing the frame must never shrink the buffer;
// after the engine stops at 1920 x 1080, a final 640 x 480 report leaves that size in place.
TEST_F(FrameBufferDelegateTest, StaleSizesNeverShrinkTheBufferUnderTheEnginesDrawing) {
  viewNow(160, 120);
  auto frame = makeFrame(640, 480);
  nacl::FrameBufferDelegate& d = add(frame);
  std::atomic<int> resizes{0};
  // The engine's side: resize under the write side and draw the whole
  // frame, 640 x 480 and 1920 x 1080 in turn, ending large.
  std::thread engine([&] {
    for (int i = 0; i < 120; ++i) {
      // Resize and fill happen together while the frame's write lock is held.
      thread::Lock lock(frame->getWriteLockable());
      // Even passes give 640 x 480 and odd ones 1920 x 1080; the last pass, i = 119, is odd, so
      // the frame ends at 1920 x 1080.
      if (i % 2 == 0) {
        frame->resize(640, 480);
      } else {
        frame->resize(1920, 1080);
      }
      // memset writes the low byte of i over getSize(), the size after this resize.
      std::memset(frame->getData(), i, frame->getSize());
      resizes.fetch_add(1);
    }
  });
  int updates = 0;
  // Runs while the engine is still resizing and for at least 20 updates, so sizes are sent both
  // during its run and, if it finishes early, after it.
  while (resizes.load() < 120 || updates < 20) {
    // Posted earlier, each size may be the one before last.
    d.onSizeChange(viewer::WeakSessionManager(), 1, updates % 2 ? 1920 : 640,
                   updates % 2 ? 1080 : 480);
    // A 640 x 480 region fits inside either size the engine sets.
    region(d, 0, 0, 640, 480);
    browser.pumpUntilIdle();
    ++updates;
  }
  engine.join();
  d.onSizeChange(viewer::WeakSessionManager(), 1, 640, 480);  // the last word is stale
  EXPECT_EQ(frame->getWidth(), 1920u);
  EXPECT_EQ(frame->getHeight(), 1080u);
  // Every size report reaches the listener, stale or not: one per loop pass plus the final one.
  EXPECT_EQ(listeners.sizes.size(), static_cast<size_t>(updates) + 1);
}

// Once the session reports StateDisconnected, the held flush's completion does not repaint the
// dirty frame and the surface stays black, but the next view change paints, at the view's size.
TEST_F(FrameBufferDelegateTest, AfterTheSessionEndsCompletionsDoNotRepaintButAViewChangeDoes) {
  viewNow(4, 3);
  auto frame = makeFrame(4, 3);
  nacl::FrameBufferDelegate& d = add(frame);
  browser.pumpUntilIdle();
  browser.setFlushMode(FlushMode::kHold, 1);
  region(d, 0, 0, 4, 3);
  region(d, 0, 0, 4, 3);  // busy: dirty
  ASSERT_TRUE(d.isDirty());
  d.onStateChanged(viewer::WeakSessionManager(), 1, viewer::StateDisconnected);
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  EXPECT_TRUE(d.isDirty());
  EXPECT_TRUE(showsBlack(shown()));  // the ended session leaves black
  // The view is now 6 x 3 while the frame stays 4 x 3; the shown surface follows the view.
  viewNow(6, 3);
  EXPECT_FALSE(d.isDirty());
  browser.pumpUntilIdle();
  EXPECT_EQ(shown().size, pp::Size(6, 3));
  EXPECT_FALSE(showsBlack(shown()));
}

// Before the first view there is no graphics to draw on: the update stays dirty and nothing is
// flushed until the first view change paints the frame.
TEST_F(FrameBufferDelegateTest, AnUpdateBeforeAnyGraphicsWaitsForTheFirstViewChange) {
  auto frame = makeFrame(4, 3);
  nacl::FrameBufferDelegate& d = add(frame);
  region(d, 0, 0, 4, 3);
  EXPECT_TRUE(d.isDirty());  // RenderFailed
  EXPECT_EQ(page.flushCount(), 0u);
  viewNow(4, 3);
  EXPECT_FALSE(d.isDirty());
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsFrame(shown(), *frame));
}

// Two delegates share the painter; the second still paints when it updates, but without idle
// reports a busy answer leaves it dirty until its own next update.
TEST_F(FrameBufferDelegateTest, ASecondSessionsUpdatesStillReachTheSurface) {
  viewNow(4, 3);
  auto first = makeFrame(4, 3, 1);
  auto second = makeFrame(4, 3, 0x777);
  nacl::FrameBufferDelegate& a = add(first);
  browser.pumpUntilIdle();
  nacl::FrameBufferDelegate& b = add(second);  // refused both roles
  browser.pumpUntilIdle();
  region(b, 0, 0, 4, 3);
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsFrame(shown(), *second));

  // Without idle reports, a busy answer waits for b's next update.
  browser.setFlushMode(FlushMode::kHold, 1);
  // a starts the held flush, so b's update just after it finds the painter busy.
  region(a, 0, 0, 4, 3);
  region(b, 0, 0, 4, 3);
  EXPECT_TRUE(b.isDirty());
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  // The held flush paints a's frame; b is still dirty because nothing tells it the painter went
  // idle.
  EXPECT_TRUE(showsFrame(shown(), *first));
  EXPECT_TRUE(b.isDirty());
  region(b, 0, 0, 4, 3);
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsFrame(shown(), *second));

  // When the first goes, the second does not take its roles.
  const size_t flushes = page.flushCount();
  delegates.erase(delegates.begin());
  browser.pumpUntilIdle();
  EXPECT_EQ(page.flushCount(), flushes + 1);  // black: the listener left
  viewNow(5, 3);
  EXPECT_EQ(page.flushCount(), flushes + 1);  // no driver to ask
}

// For each native image format the painter is rebuilt; the frame takes that layout, red at shift
// 16 for BGRA and 0 for RGBA, and the flushed surface uses the same format, is always opaque and
// shows the frame.
TEST_F(FrameBufferDelegateTest, TheFlushedSurfaceIsTheFrameOpaqueInEitherNativeFormat) {
  for (PP_ImageDataFormat format : {PP_IMAGEDATAFORMAT_BGRA_PREMUL, PP_IMAGEDATAFORMAT_RGBA_PREMUL}) {
    SCOPED_TRACE(format);
    browser.setNativeImageFormat(format);
    // Delegates go before the painter they point at is replaced, and the pump lets pending work
    // finish first.
    delegates.clear();
    browser.pumpUntilIdle();
    painter = std::make_unique<nacl::GraphicsContextManager>(&instance());
    viewNow(0, 0);
    viewNow(64, 48);
    auto frame = makeFrame(64, 48, 0x20304);  // garbage alpha in every word
    EXPECT_EQ(frame->getPixelFormat().redShift,
              format == PP_IMAGEDATAFORMAT_BGRA_PREMUL ? 16 : 0);
    nacl::FrameBufferDelegate& d = add(frame);
    region(d, 3, 4, 5, 6);
    browser.pumpUntilIdle();
    const pp::Surface surface = shown();
    EXPECT_EQ(surface.format, format);
    EXPECT_TRUE(surface.always_opaque);
    EXPECT_TRUE(showsFrame(surface, *frame));
  }
}

// The delegate refuses a null frame or a null painter, names its type, calls back on the main
// thread, refuses render state 2, and does nothing on an idle report with nothing dirty.
TEST_F(FrameBufferDelegateTest, RefusedConstructionAndStates) {
  // Built directly rather than through create(), so the constructor's own assertion is what
  // throws.
  EXPECT_THROW(nacl::FrameBufferDelegate(&listeners, &listeners, painter.get(), nullptr),
               util::Assertion);
  auto frame = makeFrame(4, 3);
  EXPECT_THROW(nacl::FrameBufferDelegate(&listeners, &listeners, nullptr, frame),
               util::Assertion);
  nacl::FrameBufferDelegate& d = add(frame);
  EXPECT_EQ(d.getTypeName(), "nacl::FrameBufferDelegate");
  EXPECT_EQ(d.getCallbackThread(), viewer::SessionDelegate::MainThread);
  EXPECT_THROW(d.onRenderStateChange(2), util::Assertion);
  d.onRenderStateChange(nacl::RenderStateIdle);  // nothing dirty: nothing
  // Zero flushes overall: this test gave no view and made no update.
  EXPECT_EQ(page.flushCount(), 0u);
}

}  // namespace
