// 2D graphics: replacing contents, flushing in every way the browser can
// answer, what the page is shown, and binding.
#include "pp/Graphics2D.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <vector>

#include "BrowserFixture.h"
#include "pp/ImageBuffer.h"
#include "pp/ImageData.h"
#include "support/pp/RecordingCallback.h"

namespace {

using testing::ElementsAre;
using FlushMode = browser::Browser::FlushMode;

// The helpers below build images and surfaces on the fixture's instance.
class Graphics2DTest : public BrowserFixture {
 protected:
  // An image of `size` whose every pixel is `value`.
  pp::ImageData filled(const pp::Size& size, std::uint32_t value) {
    // Zeroing is not asked for, since every pixel is written below.
    pp::ImageData image(&instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, false);
    for (int y = 0; y < size.height(); ++y) {
      // GetAddr32 steps through rows by the stride, so any row padding is skipped.
      for (int x = 0; x < size.width(); ++x) *image.GetAddr32(pp::Point(x, y)) = value;
    }
    return image;
  }
  // A bound surface of 4 × 3.
  pp::Graphics2D bound() {
    pp::Graphics2D graphics(&instance(), pp::Size(4, 3), true);
    EXPECT_TRUE(instance().BindGraphics(graphics));
    return graphics;
  }

  // This recorder is shared by the tests that use the fixture's page.
  support::RecordingCallback done;
};

TEST_F(Graphics2DTest, FlushAnswersAndCompletesAsTheBrowserSays) {
  // Each row gives a browser flush mode, the callback's flags, whether the page holds flushes, and
  // what Flush returns and completes with.
  struct Case {
    const char* name;
    FlushMode mode;
    std::int32_t flags;
    bool pageHolds;
    std::int32_t returned;
    // Completions before any hold is released; nonempty only when nothing holds the flush.
    std::vector<std::int32_t> afterPump;  // completions once the loop is idle
    std::vector<std::int32_t> afterRelease;  // once the holds are let go
    // The number of flushes the page is shown; 0 only when the browser fails the flush.
    std::size_t pageFlushes;
  } cases[] = {
      {"pending, completes at once", FlushMode::kComplete, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL,
       false, PP_OK_COMPLETIONPENDING, {PP_OK}, {PP_OK}, 1},
      {"held by the page", FlushMode::kComplete, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, true,
       PP_OK_COMPLETIONPENDING, {}, {PP_OK}, 1},
      {"held by the browser", FlushMode::kHold, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, false,
       PP_OK_COMPLETIONPENDING, {}, {PP_OK}, 1},
      {"held by both", FlushMode::kHold, PP_COMPLETIONCALLBACK_FLAG_NONE, true,
       PP_OK_COMPLETIONPENDING, {}, {PP_OK}, 1},
      {"failed", FlushMode::kFail, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, false, PP_ERROR_FAILED,
       {}, {}, 0},
      {"synchronous, optional", FlushMode::kSynchronous, PP_COMPLETIONCALLBACK_FLAG_OPTIONAL,
       false, PP_OK, {}, {}, 1},
      {"synchronous, required", FlushMode::kSynchronous, PP_COMPLETIONCALLBACK_FLAG_NONE, false,
       PP_OK_COMPLETIONPENDING, {PP_OK}, {PP_OK}, 1},
  };
  // An optional callback may finish synchronously, so PP_OK comes back and it never runs; a
  // required one always answers pending and runs later from the loop.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::RecordingCallback recorder;
    support::RecordingPage casePage;
    // A fresh instance and page for each case keep one case's holds and counts out of the next.
    const PP_Instance caseHandle = browser.createInstance(casePage);
    pp::Instance& owner = *browser.instance(caseHandle);
    pp::Graphics2D graphics(&owner, pp::Size(2, 2), true);
    ASSERT_TRUE(owner.BindGraphics(graphics));
    pp::ImageData image(&owner, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(2, 2), true);
    graphics.ReplaceContents(&image);
    casePage.holdFlushes(c.pageHolds);
    // The mode applies to one flush only, so the follow-up flush at the end of the case is handled
    // normally.
    browser.setFlushMode(c.mode, 1);

    EXPECT_EQ(graphics.Flush(recorder.make(c.flags)), c.returned);
    // Even when the answer is synchronous, the callback does not run inside Flush.
    EXPECT_TRUE(recorder.results().empty());  // never inside the call
    browser.pumpUntilIdle();
    EXPECT_EQ(recorder.results(), c.afterPump);
    EXPECT_EQ(casePage.flushCount(), c.pageFlushes);
    casePage.releaseFlushes();
    // Both kinds of hold are let go, so every held case completes before the next check.
    browser.releaseHeldFlushes();
    browser.pumpUntilIdle();
    EXPECT_EQ(recorder.results(), c.afterRelease);
    // Every completion must have run on the main thread.
    EXPECT_EQ(recorder.offMainThread(), 0);
    // The surface takes the next flush normally.
    EXPECT_EQ(graphics.Flush(recorder.make()), PP_OK_COMPLETIONPENDING);
    browser.pumpUntilIdle();
    // The follow-up adds one run, for example 0 + 1 = 1 for the failed case and 1 + 1 = 2 for the
    // pending ones.
    EXPECT_EQ(recorder.runs(), c.afterRelease.size() + 1);
    browser.destroyInstance(caseHandle);
  }
}

TEST_F(Graphics2DTest, ASecondFlushWhilePendingIsRefused) {
  pp::Graphics2D graphics = bound();
  page.holdFlushes(true);
  pp::ImageData image = filled(pp::Size(4, 3), 0xff000000);
  graphics.ReplaceContents(&image);
  // The page holds this flush, so it stays pending.
  EXPECT_EQ(graphics.Flush(done.make()), PP_OK_COMPLETIONPENDING);
  // The second flush is refused while the first is pending, and its callback is never called.
  EXPECT_EQ(graphics.Flush(done.make()), PP_ERROR_INPROGRESS);
  browser.pumpUntilIdle();
  // Pumping does not help: the page still holds the first flush.
  EXPECT_EQ(graphics.Flush(done.make()), PP_ERROR_INPROGRESS);
  // One held flush is let go, and only its callback runs.
  EXPECT_EQ(page.releaseFlushes(), 1u);
  browser.pumpUntilIdle();
  EXPECT_THAT(done.results(), ElementsAre(PP_OK));
}

TEST_F(Graphics2DTest, ThePageIsShownTheLastContentsReplacedWithoutACopy) {
  pp::Graphics2D graphics = bound();
  pp::ImageData first = filled(pp::Size(4, 3), 0xff111111);
  pp::ImageData second = filled(pp::Size(4, 3), 0xff222222);
  // The pointer is taken now because ReplaceContents leaves the image null.
  const void* secondPixels = second.data();
  graphics.ReplaceContents(&first);
  graphics.ReplaceContents(&second);
  // ReplaceContents takes each image and leaves the caller's handle null.
  EXPECT_TRUE(first.is_null());
  EXPECT_TRUE(second.is_null());
  EXPECT_EQ(graphics.Flush(done.make()), PP_OK_COMPLETIONPENDING);
  // The page sees nothing until the loop runs.
  EXPECT_TRUE(page.arrivals().empty());
  browser.pumpUntilIdle();

  ASSERT_EQ(page.flushCount(), 1u);
  const pp::Surface& shown = page.arrivals()[0].surface;
  EXPECT_EQ(shown.graphics, graphics.pp_resource());
  EXPECT_EQ(shown.size, pp::Size(4, 3));
  // 16 bytes per row is 4 pixels of 4 bytes each, with no padding.
  EXPECT_EQ(shown.stride, 16);
  EXPECT_EQ(shown.format, PP_IMAGEDATAFORMAT_BGRA_PREMUL);
  EXPECT_TRUE(shown.always_opaque);
  // The page is handed the second image's own pixels, not a copy, and the first image is never
  // shown.
  EXPECT_EQ(shown.pixels->data(), secondPixels);
  // (3, 2) is the last pixel of the 4 × 3 surface.
  EXPECT_EQ(shown.pixel(3, 2), 0xff222222u);
  // The browser keeps the last surface shown, sharing the same pixels.
  EXPECT_EQ(browser.lastSurface(handle).pixels, shown.pixels);
  EXPECT_THAT(done.results(), ElementsAre(PP_OK));
}

TEST_F(Graphics2DTest, AFlushShowsThePageOnlyNewContentsOfABoundSurface) {
  struct Case {
    const char* name;
    // It runs after the optional bind and before the flush.
    std::function<void(pp::Graphics2D&)> before;  // between the bind and the flush
    bool bind;
    std::size_t shown;
  } cases[] = {
      {"nothing replaced", [](pp::Graphics2D&) {}, true, 0},
      {"replaced", [&](pp::Graphics2D& g) { auto i = filled({4, 3}, 1); g.ReplaceContents(&i); },
       true, 1},
      {"wrong size not taken",
       [&](pp::Graphics2D& g) {
         // 3 × 4 has the same pixel count as 4 × 3 but not the same size.
         auto i = filled({3, 4}, 1);
         g.ReplaceContents(&i);
         // The image is given up even though nothing is shown from it.
         EXPECT_TRUE(i.is_null());
       },
       true, 0},
      {"null image", [](pp::Graphics2D& g) { pp::ImageData i; g.ReplaceContents(&i); }, true, 0},
      {"no image", [](pp::Graphics2D& g) { g.ReplaceContents(nullptr); }, true, 0},
      {"not bound", [&](pp::Graphics2D& g) { auto i = filled({4, 3}, 1); g.ReplaceContents(&i); },
       false, 0},
      {"bound elsewhere since",
       [&](pp::Graphics2D& g) {
         auto i = filled({4, 3}, 1);
         g.ReplaceContents(&i);
         // Binding another surface after the contents are replaced means this surface's flush
         // shows nothing.
         EXPECT_TRUE(instance().BindGraphics(pp::Graphics2D(&instance(), {4, 3}, true)));
       },
       true, 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    support::RecordingCallback recorder;
    const std::size_t before = page.flushCount();
    pp::Graphics2D graphics(&instance(), pp::Size(4, 3), true);
    if (c.bind) {
      ASSERT_TRUE(instance().BindGraphics(graphics));
    }
    c.before(graphics);
    EXPECT_EQ(graphics.Flush(recorder.make()), PP_OK_COMPLETIONPENDING);
    browser.pumpUntilIdle();
    // Only a bound surface with newly replaced contents of its own size is shown.
    EXPECT_EQ(page.flushCount() - before, c.shown);
    // Each flush still completes with PP_OK, even when nothing is shown.
    EXPECT_THAT(recorder.results(), ElementsAre(PP_OK));
  }
}

TEST_F(Graphics2DTest, AFrameIntervalDelaysTheCompletionOnTheClock) {
  // With a 16 interval, a completion waits for the clock as well as the page.
  browser.setFrameIntervalMs(16);
  pp::Graphics2D graphics = bound();
  pp::ImageData image = filled(pp::Size(4, 3), 0xff000000);
  graphics.ReplaceContents(&image);
  ASSERT_EQ(graphics.Flush(done.make()), PP_OK_COMPLETIONPENDING);
  browser.pumpUntilIdle();
  EXPECT_EQ(page.flushCount(), 1u);
  // The clock only moves when advanced here, so 15 is one short of the interval.
  clock->advanceMs(15);
  browser.pumpUntilIdle();
  EXPECT_TRUE(done.results().empty());
  // At 16 the interval is reached and the callback runs on the next pump.
  clock->advanceMs(1);
  browser.pumpUntilIdle();
  EXPECT_THAT(done.results(), ElementsAre(PP_OK));
}

TEST_F(Graphics2DTest, RefusedFlushesAndAnEmptySurface) {
  // A zero size gives a null surface with resource 0, and flushing it answers
  // PP_ERROR_BADRESOURCE.
  pp::Graphics2D empty(&instance(), pp::Size(0, 0), true);
  EXPECT_TRUE(empty.is_null());
  EXPECT_EQ(empty.pp_resource(), 0);
  EXPECT_EQ(empty.size(), pp::Size());
  EXPECT_EQ(empty.Flush(done.make()), PP_ERROR_BADRESOURCE);
  pp::Graphics2D graphics = bound();
  EXPECT_EQ(graphics.size(), pp::Size(4, 3));
  // A blank callback would block, and blocking on the main thread is refused.
  EXPECT_EQ(graphics.Flush(pp::CompletionCallback()), PP_ERROR_BLOCKS_MAIN_THREAD);
  // The browser fails one flush with the given code; Flush returns it and the callback never runs.
  browser.setFlushMode(FlushMode::kFail, 1, PP_ERROR_NOMEMORY);
  EXPECT_EQ(graphics.Flush(done.make()), PP_ERROR_NOMEMORY);
  browser.pumpUntilIdle();
  EXPECT_TRUE(done.results().empty());
}

TEST_F(Graphics2DTest, TheLastCopyGoingAbortsAPendingFlush) {
  // The page holds the flush, so it is still pending when both handles go.
  page.holdFlushes(true);
  {
    pp::Graphics2D graphics = bound();
    pp::ImageData image = filled(pp::Size(4, 3), 0xff000000);
    graphics.ReplaceContents(&image);
    ASSERT_EQ(graphics.Flush(done.make()), PP_OK_COMPLETIONPENDING);
    browser.pumpUntilIdle();
    // The copy shares the resource, so the flush is only aborted once both handles have left the
    // scope.
    pp::Graphics2D copy = graphics;
  }
  // The abort does not run inside the destructor; it is posted and runs on the next pump.
  EXPECT_TRUE(done.results().empty());
  browser.pumpUntilIdle();
  EXPECT_THAT(done.results(), ElementsAre(PP_ERROR_ABORTED));
  page.releaseFlushes();  // a late release finds nothing
  browser.pumpUntilIdle();
  EXPECT_THAT(done.results(), ElementsAre(PP_ERROR_ABORTED));
}

TEST_F(Graphics2DTest, BindingRefusesNullForeignAndGoneSurfaces) {
  support::RecordingPage otherPage;
  const PP_Instance other = browser.createInstance(otherPage);
  // It is made while the other instance still lives, so it is not null.
  pp::Graphics2D foreign(pp::InstanceHandle(other), pp::Size(4, 3), true);
  ASSERT_FALSE(foreign.is_null());
  ASSERT_TRUE(browser.destroyInstance(other));
  const struct {
    const char* name;
    pp::Graphics2D graphics;
    bool bound;
  } cases[] = {
      {"own", pp::Graphics2D(&instance(), pp::Size(4, 3), true), true},
      {"null", pp::Graphics2D(), false},
      {"empty", pp::Graphics2D(&instance(), pp::Size(0, 3), true), false},
      {"another instance's", foreign, false},
      {"made for a gone instance", pp::Graphics2D(pp::InstanceHandle(other), pp::Size(4, 3), true),
       false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    // Only the instance's own nonempty surface, made for a live instance, binds.
    EXPECT_EQ(instance().BindGraphics(c.graphics), c.bound);
  }
}

// Keeps nothing it is shown.
class ForgetfulPage : public browser::Page {
 public:
  void onMessage(const pp::Var&) override {}
  void onFlush(const pp::Surface&, pp::FlushCompletion) override {}
};

TEST_F(Graphics2DTest, PaintingReusesPixelsOnceThePageHasMovedOn) {
  ForgetfulPage forgetful;
  pp::Instance& owner = *browser.instance(browser.createInstance(forgetful));
  pp::Graphics2D graphics(&owner, pp::Size(4, 3), true);
  ASSERT_TRUE(owner.BindGraphics(graphics));
  for (int frame = 0; frame < 6; ++frame) {
    pp::ImageData image = filled(pp::Size(4, 3), 0xff000000u | frame);
    graphics.ReplaceContents(&image);
    ASSERT_EQ(graphics.Flush(done.make()), PP_OK_COMPLETIONPENDING);
    browser.pumpUntilIdle();
  }
  // The first six frames warm the pool of released pixels; the next six must take nothing new from
  // it.
  const std::uint64_t fresh = pp::ImageBuffer::freshCount();
  for (int frame = 0; frame < 6; ++frame) {
    pp::ImageData image = filled(pp::Size(4, 3), 0xff000000u | frame);
    graphics.ReplaceContents(&image);
    ASSERT_EQ(graphics.Flush(done.make()), PP_OK_COMPLETIONPENDING);
    browser.pumpUntilIdle();
  }
  EXPECT_EQ(pp::ImageBuffer::freshCount(), fresh);
  // All 12 flushes completed, even though the page kept nothing.
  EXPECT_EQ(done.runs(), 12u);
}

}  // namespace
