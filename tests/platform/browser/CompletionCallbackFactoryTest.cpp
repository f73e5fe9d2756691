// Callbacks made by a factory: they call their object's method, and none
// runs once the factory has cancelled them or gone.
#include "pp/CompletionCallbackFactory.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

#include "BrowserFixture.h"
#include "pp/Core.h"
#include "pp/Graphics2D.h"
#include "pp/ImageData.h"

namespace {

using testing::ElementsAre;

// An owner whose completions record (result, tag).
class Owner {
 public:
  // The factory is bound to this object, so each callback it makes calls a method of this owner,
  // and GetObject hands the same pointer back.
  Owner() : factory(this) {}

  // Untagged completions record -1 as their tag, which keeps them apart from tagged ones, whose
  // tags are 0 and up here.
  void done(std::int32_t result) { seen.push_back({result, -1}); }
  void tagged(std::int32_t result, int tag) { seen.push_back({result, tag}); }

  std::vector<std::pair<std::int32_t, int>> seen;
  // Thread-safe traits are used because later tests make callbacks and destroy the owner on a
  // second thread.
  pp::CompletionCallbackFactory<Owner, pp::ThreadSafeThreadTraits> factory;
};

class CompletionCallbackFactoryTest : public BrowserFixture {
 protected:
  // Two surfaces with a flush pending each, completing with the owner's
  // callbacks once the page lets go.
  void flushTwice(Owner& owner) {
    // Holding flushes on the page keeps both completions pending, so a test can cancel or destroy
    // the factory before either runs.
    page.holdFlushes(true);
    const std::size_t before = page.flushCount();
    for (int i = 0; i < 2; ++i) {
      // Each pass binds a new surface, which unbinds the one before it.
      graphics[i] = pp::Graphics2D(&instance(), pp::Size(2, 2), true);
      ASSERT_TRUE(instance().BindGraphics(graphics[i]));
      pp::ImageData image(&instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(2, 2), true);
      graphics[i].ReplaceContents(&image);
      // The page holds the flush, so the call can only answer pending; the tag i lets the results
      // show which surface completed.
      ASSERT_EQ(graphics[i].Flush(owner.factory.NewOptionalCallback(&Owner::tagged, i)),
                PP_OK_COMPLETIONPENDING);
      // Pumping here lets the page receive this flush while its surface is still bound; once the
      // next surface is bound, a flush from this one would not be shown.
      browser.pumpUntilIdle();
    }
    // Both flushes must have reached the page, or the later tests would check nothing.
    ASSERT_EQ(page.flushCount() - before, 2u);
  }
  void completeFlushes() {
    // Releasing alone runs nothing; the completions run only when the loop is pumped.
    page.releaseFlushes();
    browser.pumpUntilIdle();
  }

  // Two surfaces give two pending flushes, because a second flush on one surface while its first
  // is pending is refused with PP_ERROR_INPROGRESS.
  pp::Graphics2D graphics[2];
};

TEST_F(CompletionCallbackFactoryTest, CallbacksCallTheMethodWithTheirArguments) {
  Owner owner;
  flushTwice(owner);
  completeFlushes();
  // Completions arrive in flush order, each with PP_OK and its surface's index.
  EXPECT_THAT(owner.seen, ElementsAre(std::make_pair(PP_OK, 0), std::make_pair(PP_OK, 1)));
  EXPECT_EQ(owner.factory.GetObject(), &owner);
}

TEST_F(CompletionCallbackFactoryTest, NoneRunsOnceCancelledOrTheFactoryHasGone) {
  struct Case {
    const char* name;
    bool destroy;  // else CancelAll
  } cases[] = {{"factory destroyed", true}, {"CancelAll", false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto owner = std::make_unique<Owner>();
    flushTwice(*owner);
    if (c.destroy) {
      // Destroying the owner destroys its factory along with it.
      owner.reset();
    } else {
      owner->factory.CancelAll();
    }
    completeFlushes();
    // In the destroyed case the owner is null, so only the CancelAll case reaches this block.
    if (owner) {
      EXPECT_TRUE(owner->seen.empty());
      // The factory goes on making callbacks that run.
      pp::Module::Get()->core()->CallOnMainThread(0, owner->factory.NewCallback(&Owner::done), 3);
      browser.pumpUntilIdle();
      EXPECT_THAT(owner->seen, ElementsAre(std::make_pair(3, -1)));
    }
  }
}

TEST_F(CompletionCallbackFactoryTest, OneMadeOnAnotherThreadCompletesOnTheLoop) {
  Owner owner;
  pp::Core* core = pp::Module::Get()->core();
  std::thread other([&] {
    // Each callback gets i both as its bound tag and as its result, so seen[i] equals (i, i) only
    // if they run in the order they were posted.
    for (int i = 0; i < 50; ++i) core->CallOnMainThread(0, owner.factory.NewCallback(&Owner::tagged, i), i);
  });
  // The loop runs until all 50 are recorded, or the limit of 10000 is reached.
  browser.loop().runUntil([&] { return owner.seen.size() == 50; }, 10000);
  other.join();
  // Anything still queued after the thread has joined runs here, before the count is checked.
  browser.pumpUntilIdle();
  ASSERT_EQ(owner.seen.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(owner.seen[i], std::make_pair(i, i));
}

TEST_F(CompletionCallbackFactoryTest, AMethodMayDestroyItsOwnFactory) {
  struct SelfDestroying {
    SelfDestroying() : factory(this) {}
    // Resetting self deletes this struct and its factory from inside the factory's own callback.
    void done(std::int32_t) { self.reset(); }
    std::unique_ptr<SelfDestroying> self;
    pp::CompletionCallbackFactory<SelfDestroying> factory;
  };
  auto made = std::make_unique<SelfDestroying>();
  SelfDestroying* raw = made.get();
  // The struct owns itself, so only its callback can free it.
  raw->self = std::move(made);
  pp::Core* core = pp::Module::Get()->core();
  core->CallOnMainThread(0, raw->factory.NewCallback(&SelfDestroying::done), 0);
  // This one is queued behind the callback that destroys the factory, so it must never run.
  core->CallOnMainThread(0, raw->factory.NewCallback(&SelfDestroying::done), 0);  // dropped
  browser.pumpUntilIdle();
}

TEST_F(CompletionCallbackFactoryTest, DestroyedOnAnotherThreadWhileTheLoopRunsItsCallbacks) {
  auto owner = std::make_unique<Owner>();
  pp::Core* core = pp::Module::Get()->core();
  // There are no expectations: the test passes if the loop can run or drop these 200 callbacks
  // while another thread destroys their factory.
  for (int i = 0; i < 200; ++i) core->CallOnMainThread(0, owner->factory.NewCallback(&Owner::done), i);
  std::thread other([&] { owner.reset(); });
  browser.pumpUntilIdle();
  other.join();
  browser.pumpUntilIdle();
}

}  // namespace
