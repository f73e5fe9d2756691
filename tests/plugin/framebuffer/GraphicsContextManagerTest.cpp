// The painter: view tracking, the graphics context made and bound when the
// next paint needs it, frame and black paints, the flush state machine, the
// one listener and the one driver.
#include "framebuffer/GraphicsContextManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "PaintFixture.h"
#include "pp/View.h"
#include "util/Assertion.h"

namespace {

using testing::ElementsAre;
using testing::IsEmpty;
using FlushMode = browser::Browser::FlushMode;
using ImageFault = browser::Browser::ImageFault;

// Each test gets a fresh painter on the fixture's instance, and every view the scripted instance
// receives is passed on to it. The route checks the pointer, so a test may replace or destroy the
// painter and later views are simply dropped.
class GraphicsContextManagerTest : public test::PaintFixture {
 protected:
  // The fixture's own setup runs first, so the instance exists before the view route is installed
  // and the painter is made on it.
  void SetUp() override {
    PaintFixture::SetUp();
    script.onView = [this](support::ScriptedInstance& at, const pp::View& v) {
      if (painter) painter->onViewChange(&at, v);
    };
    painter = std::make_unique<nacl::GraphicsContextManager>(&instance());
  }
  // The painter goes first, while the instance and browser it was made on still exist.
  void TearDown() override {
    painter.reset();
    PaintFixture::TearDown();
  }
  // Tells the painter of a view of width x height now, as the browser would.
  void viewNow(int32_t width, int32_t height, int32_t x = 0) {
    view(width, height, x);
    browser.pumpUntilIdle();
  }

  // A unique_ptr, so a test can destroy the painter in the middle of a flush or swap in a new one
  // for each table row.
  std::unique_ptr<nacl::GraphicsContextManager> painter;
  // These recorders are registered only by the tests that ask for them; the table test uses its
  // own listener for each row.
  test::RecordingListener listener;
  test::RecordingDriver driver;
};

// Each row sets up the state, view, image and flush mode, then checks four things: the paint's
// answer, what the listener heard during it, the state left behind, and whether the page was
// flushed the frame.
TEST_F(GraphicsContextManagerTest, APaintAnswersAsTheStateViewImageAndFlushAllow) {
  enum class Frame { kNone, kGood, kRefused };
  struct Case {
    const char* name;
    bool busy;  // a flush in flight before the paint
    bool view;
    pp::Size viewSize;
    Frame frame;
    ImageFault image;
    FlushMode flush;
    int answer;
    std::vector<int> heard;  // by the listener during the paint
    bool graphics;           // a usable graphics context afterwards
    bool shown;              // the page is shown the frame once the loop ran
    int stateAfter;
  } cases[] = {
      {"paints", false, true, {4, 3}, Frame::kGood, ImageFault::kNone, FlushMode::kComplete,
       nacl::RenderPending, {nacl::RenderStateBusy}, true, true, nacl::RenderStateBusy},
      {"a flush in flight", true, true, {4, 3}, Frame::kGood, ImageFault::kNone,
       FlushMode::kComplete, nacl::RenderBusy, {}, true, false, nacl::RenderStateBusy},
      {"no frame buffer", false, true, {4, 3}, Frame::kNone, ImageFault::kNone,
       FlushMode::kComplete, nacl::RenderFailed, {}, false, false, nacl::RenderStateIdle},
      {"no view yet", false, false, {}, Frame::kGood, ImageFault::kNone, FlushMode::kComplete,
       nacl::RenderFailed, {}, false, false, nacl::RenderStateIdle},
      {"a 0 x 0 view", false, true, {0, 0}, Frame::kGood, ImageFault::kNone,
       FlushMode::kComplete, nacl::RenderFailed, {}, false, false, nacl::RenderStateIdle},
      {"no image", false, true, {4, 3}, Frame::kGood, ImageFault::kNull, FlushMode::kComplete,
       nacl::RenderFailed, {}, true, false, nacl::RenderStateIdle},
      {"an image of another size", false, true, {4, 3}, Frame::kGood, ImageFault::kWrongSize,
       FlushMode::kComplete, nacl::RenderFailed, {}, true, false, nacl::RenderStateIdle},
      {"a frame the copy refuses", false, true, {4, 3}, Frame::kRefused, ImageFault::kNone,
       FlushMode::kComplete, nacl::RenderFailed, {}, true, false, nacl::RenderStateIdle},
      {"a flush error", false, true, {4, 3}, Frame::kGood, ImageFault::kNone, FlushMode::kFail,
       nacl::RenderFailed, {}, true, false, nacl::RenderStateIdle},
      {"a flush done at once", false, true, {4, 3}, Frame::kGood, ImageFault::kNone,
       FlushMode::kSynchronous, nacl::RenderPending, {}, true, true, nacl::RenderStateIdle},
  };
  // Every row gets a new painter and a new listener, so no registration, view or graphics context
  // carries over from the previous row.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    painter = std::make_unique<nacl::GraphicsContextManager>(&instance());
    test::RecordingListener heard;
    ASSERT_TRUE(painter->addRenderStateListener(&heard));
    if (c.view) viewNow(c.viewSize.width(), c.viewSize.height());
    auto frame = makeFrame(4, 3);
    // A held flush is started and pumped first, so the row's own paint finds one in flight and
    // answers RenderBusy without a state change.
    if (c.busy) {
      browser.setFlushMode(FlushMode::kHold, 1);
      ASSERT_EQ(painter->render(makeFrame(4, 3, 7)), nacl::RenderPending);
      browser.pumpUntilIdle();
    }
    std::shared_ptr<viewer::ViewerFrameBuffer> given;
    if (c.frame == Frame::kGood) given = frame;
    // A native frame buffer built only from a pixel format has no size, and the copy refuses it
    // after the image has been made.
    if (c.frame == Frame::kRefused) given = std::make_shared<viewer::ViewerNativeFrameBuffer>(
                                         nacl::FrameBufferUtils::convert());  // 0 x 0
    // These are armed after the busy setup, so they fall on the row's own paint and not on the
    // earlier one.
    browser.setImageFault(c.image, 1);
    browser.setFlushMode(c.flush, 1);
    const size_t flushesBefore = page.flushCount();
    // The busy setup already reported Busy; clearing keeps only what this paint itself makes the
    // listener hear.
    heard.states.clear();

    EXPECT_EQ(painter->render(given), c.answer);
    EXPECT_EQ(heard.states, c.heard);
    EXPECT_EQ(painter->getRenderState(), c.stateAfter);
    // A context counts as usable only if one exists and holds a resource.
    const bool usable = painter->getGraphics() && !painter->getGraphics()->is_null();
    EXPECT_EQ(usable, c.graphics);
    browser.pumpUntilIdle();
    // A rise in the page's flush count is how the test sees that the paint reached the page; the
    // loop must run first for that to happen.
    EXPECT_EQ(page.flushCount() > flushesBefore, c.shown);
    if (c.shown) {
      EXPECT_TRUE(showsFrame(shown(), *frame));
    }
    // Any held flush is let go, and every row must end idle whatever its answer was.
    browser.releaseHeldFlushes();
    browser.pumpUntilIdle();
    EXPECT_EQ(painter->getRenderState(), nacl::RenderStateIdle);  // nothing left in flight
    // Faults and modes go back to normal so the next row starts from a clean browser.
    browser.setImageFault(ImageFault::kNone);
    browser.setFlushMode(FlushMode::kComplete);
    painter.reset();
  }
}

TEST_F(GraphicsContextManagerTest, TheFlushCompletesIdleAndTheListenerMayPaintFromThere) {
  ASSERT_TRUE(painter->addRenderStateListener(&listener));
  viewNow(4, 3);
  auto frame = makeFrame(4, 3);
  listener.states.clear();
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);
  // The first flush has not completed without a pump, so the second paint is refused and does not
  // notify again.
  EXPECT_EQ(painter->render(frame), nacl::RenderBusy);  // two in a row
  EXPECT_THAT(listener.states, ElementsAre(nacl::RenderStateBusy));
  browser.pumpUntilIdle();
  EXPECT_THAT(listener.states, ElementsAre(nacl::RenderStateBusy, nacl::RenderStateIdle));
  EXPECT_TRUE(showsFrame(shown(), *frame));
}

TEST_F(GraphicsContextManagerTest, FlushesDoneAtOnceLeaveThePainterReadyForTheNext) {
  ASSERT_TRUE(painter->addRenderStateListener(&listener));
  viewNow(4, 3);
  browser.pumpUntilIdle();
  listener.states.clear();
  // With three flushes done at once, render still answers RenderPending, but the listener hears
  // nothing because the painter never leaves idle.
  browser.setFlushMode(FlushMode::kSynchronous, 3);
  for (uint32_t seed : {1u, 2u, 3u}) {
    auto frame = makeFrame(4, 3, seed);
    ASSERT_EQ(painter->render(frame), nacl::RenderPending);
    browser.pumpUntilIdle();
    EXPECT_TRUE(showsFrame(shown(), *frame));
  }
  EXPECT_THAT(listener.states, IsEmpty());
  auto frame = makeFrame(4, 3, 4);
  // Once the three are used up, flushes complete later again and the Busy then Idle pair returns.
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);  // pending again
  browser.pumpUntilIdle();
  EXPECT_THAT(listener.states, ElementsAre(nacl::RenderStateBusy, nacl::RenderStateIdle));
  EXPECT_TRUE(showsFrame(shown(), *frame));
}

TEST_F(GraphicsContextManagerTest, OnlyANewSizeMakesANewGraphicsContextAndAsksTheDriver) {
  ASSERT_TRUE(painter->addRenderDriver(&driver));
  auto frame = makeFrame(4, 3);
  viewNow(4, 3);
  EXPECT_EQ(driver.requests, 1);
  // A view only records the size; the graphics context is made and bound by the following paint.
  EXPECT_FALSE(painter->getGraphics());  // made by the next paint
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);
  browser.pumpUntilIdle();
  const auto first = painter->getGraphics();
  ASSERT_TRUE(first);
  EXPECT_EQ(first->size(), pp::Size(4, 3));

  // Moving the view without resizing asks the driver for nothing, and the same context is reused.
  viewNow(4, 3, 50);  // moved, same size
  EXPECT_EQ(driver.requests, 1);
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);
  browser.pumpUntilIdle();
  EXPECT_EQ(painter->getGraphics(), first);

  viewNow(6, 3);
  EXPECT_EQ(driver.requests, 2);
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);
  browser.pumpUntilIdle();
  ASSERT_NE(painter->getGraphics(), first);
  EXPECT_EQ(shown().graphics, painter->getGraphics()->pp_resource());  // bound and shown
  EXPECT_EQ(shown().size, pp::Size(6, 3));
}

TEST_F(GraphicsContextManagerTest, ListenerChangesPaintBlackAtOnceOrAfterTheFlush) {
  viewNow(4, 3);
  auto frame = makeFrame(4, 3);

  // No graphics yet: the black paint waits and is done after the next flush.
  test::RecordingListener early;
  // The null image is armed before the listener is added, so any black paint that add makes has no
  // image; no flush reaches the page.
  browser.setImageFault(ImageFault::kNull, 1);
  ASSERT_TRUE(painter->addRenderStateListener(&early));
  browser.pumpUntilIdle();
  EXPECT_EQ(page.flushCount(), 0u);
  // Removing the listener paints black at once, and that paint shows once the loop runs.
  ASSERT_TRUE(painter->removeRenderStateListener(&early));  // black now
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsBlack(shown()));

  // A flush in flight: true, black after it completes.
  browser.setFlushMode(FlushMode::kHold, 1);
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);
  // Adding a listener during a flush succeeds, but the black paint waits: the page keeps showing
  // the frame until the held flush is let go.
  ASSERT_TRUE(painter->addRenderStateListener(&listener));
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsFrame(shown(), *frame));
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsBlack(shown()));

  // A frame paint first replaces the waiting black one.
  browser.setFlushMode(FlushMode::kHold, 1);
  ASSERT_EQ(painter->render(frame), nacl::RenderPending);
  ASSERT_TRUE(painter->removeRenderStateListener(&listener));  // busy: waits
  // The frame paint is refused as busy, yet it takes the place of the waiting black paint, so the
  // frame is shown after the release.
  EXPECT_EQ(painter->render(frame), nacl::RenderBusy);         // but replaces it
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  EXPECT_TRUE(showsFrame(shown(), *frame));
}

TEST_F(GraphicsContextManagerTest, OneListenerAndOneDriverTheFirstComeKeeps) {
  test::RecordingListener second;
  test::RecordingDriver secondDriver;
  // Null is refused for both roles, and a second listener or driver is refused while the first is
  // registered.
  EXPECT_FALSE(painter->addRenderStateListener(nullptr));
  EXPECT_FALSE(painter->addRenderDriver(nullptr));
  ASSERT_TRUE(painter->addRenderDriver(&driver));
  ASSERT_TRUE(painter->addRenderStateListener(&listener));
  EXPECT_FALSE(painter->addRenderDriver(&secondDriver));
  EXPECT_FALSE(painter->addRenderStateListener(&second));
  EXPECT_FALSE(painter->removeRenderDriver(&secondDriver));
  EXPECT_FALSE(painter->removeRenderStateListener(&second));
  EXPECT_FALSE(painter->removeRenderStateListener(nullptr));

  ASSERT_TRUE(painter->removeRenderStateListener(&listener));
  ASSERT_TRUE(painter->removeRenderDriver(&driver));
  // Once removed, the same driver cannot be removed again.
  EXPECT_FALSE(painter->removeRenderDriver(&driver));
  // The refused pair was not registered in their place.
  viewNow(4, 3);
  EXPECT_EQ(secondDriver.requests, 0);
  ASSERT_EQ(painter->render(makeFrame(4, 3)), nacl::RenderPending);
  browser.pumpUntilIdle();
  EXPECT_THAT(second.states, IsEmpty());
}

TEST_F(GraphicsContextManagerTest, DestroyedDuringAFlushItWritesOneLineAndDropsTheCompletion) {
  ASSERT_TRUE(painter->addRenderStateListener(&listener));
  viewNow(4, 3);
  browser.setFlushMode(FlushMode::kHold, 1);
  ASSERT_EQ(painter->render(makeFrame(4, 3)), nacl::RenderPending);
  listener.states.clear();
  // Capture surrounds only the destruction, so the single line counted is the destructor's report
  // of the flush in flight.
  testing::internal::CaptureStderr();
  painter.reset();
  const std::string log = testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, testing::HasSubstr("Error"));
  EXPECT_THAT(log, testing::HasSubstr("flush"));
  EXPECT_EQ(std::count(log.begin(), log.end(), '\n'), 1);
  // The held completion arrives after the painter is gone; it must be dropped, and the listener
  // hears nothing.
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  EXPECT_THAT(listener.states, IsEmpty());
}

TEST_F(GraphicsContextManagerTest, AViewChangeDuringAFlushWaitsForTheNextPaint) {
  viewNow(4, 3);
  browser.setFlushMode(FlushMode::kHold, 1);
  ASSERT_EQ(painter->render(makeFrame(4, 3)), nacl::RenderPending);
  // The new size arrives during the flush; the paint is refused, and the context keeps its old 4 x
  // 3 size.
  viewNow(8, 6);
  EXPECT_EQ(painter->render(makeFrame(4, 3)), nacl::RenderBusy);
  EXPECT_EQ(painter->getGraphics()->size(), pp::Size(4, 3));
  browser.releaseHeldFlushes();
  browser.pumpUntilIdle();
  // The first paint after the release makes the 8 x 6 context.
  ASSERT_EQ(painter->render(makeFrame(4, 3)), nacl::RenderPending);
  EXPECT_EQ(painter->getGraphics()->size(), pp::Size(8, 6));
  browser.pumpUntilIdle();
}

}  // namespace
