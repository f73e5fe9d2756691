// The module, its instances and its core interface over the main-thread loop.
#include "pp/Module.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "pp/CompletionCallback.h"
#include "pp/Core.h"
#include "pp/Instance.h"
#include "pp/InstanceHandle.h"
#include "pp/MainLoop.h"

namespace {

using testing::ElementsAre;

// Only one Module exists at a time: Get returns it while it lives and nullptr before and after. A
// second construction throws and leaves the first one registered.
TEST(Module, ExistsFromConstructionToDestruction) {
  EXPECT_EQ(pp::Module::Get(), nullptr);
  {
    pp::Module module;
    EXPECT_EQ(pp::Module::Get(), &module);
    EXPECT_THROW(pp::Module second, std::logic_error);
    EXPECT_EQ(pp::Module::Get(), &module);
  }
  EXPECT_EQ(pp::Module::Get(), nullptr);
}

// core() is non-null only while a loop is attached. Attaching the same loop again gives the same
// Core pointer, and attaching a different loop while attached throws.
TEST(Module, HasACoreOnlyWhileAttachedToTheLoop) {
  pp::MainLoop loop;
  pp::MainLoop otherLoop;
  pp::Module module;
  EXPECT_EQ(module.core(), nullptr);
  module.attachMainLoop(loop);
  pp::Core* core = module.core();
  ASSERT_NE(core, nullptr);
  module.detachMainLoop();
  EXPECT_EQ(module.core(), nullptr);
  module.attachMainLoop(loop);
  EXPECT_EQ(module.core(), core);
  EXPECT_THROW(module.attachMainLoop(otherLoop), std::logic_error);
}

// Instances register with the module by handle when constructed and leave when destroyed. Handle 0
// is never found, a duplicate 7 does not take the handle from the first, and once the first is
// gone, 7 is not found even though the duplicate still lives.
TEST(Module, FindsLiveInstancesByHandle) {
  pp::Module module;
  auto first = std::make_unique<pp::Instance>(7);
  pp::Instance second(9);
  pp::Instance duplicate(7);  // the browser never reuses a live handle; the first keeps it
  pp::Instance none(0);
  EXPECT_EQ(module.InstanceForPPInstance(7), first.get());
  EXPECT_EQ(module.InstanceForPPInstance(9), &second);
  EXPECT_EQ(module.InstanceForPPInstance(0), nullptr);
  EXPECT_EQ(module.InstanceForPPInstance(8), nullptr);
  first.reset();
  EXPECT_EQ(module.InstanceForPPInstance(7), nullptr);
  // InstanceHandle gives an instance's handle, 0 for a null instance, or the number it was built
  // from.
  EXPECT_EQ(pp::InstanceHandle(&second).pp_instance(), 9);
  EXPECT_EQ(pp::InstanceHandle(static_cast<pp::Instance*>(nullptr)).pp_instance(), 0);
  EXPECT_EQ(pp::InstanceHandle(5).pp_instance(), 5);
  EXPECT_TRUE(second.Init(0, nullptr, nullptr));
}

// Fixture with a Core attached to a manual-clock loop. Members are built in declaration order, so
// loop and module exist before attached() runs for core. results is declared first so it is
// destroyed last, after the loop's end has aborted calls into it.
class CoreOnLoop : public testing::Test {
 protected:
  pp::Core& attached() {
    module.attachMainLoop(loop);
    return *module.core();
  }

  // Appends the result to the vector that the user data points at.
  static void record(void* user_data, std::int32_t result) {
    static_cast<std::vector<std::int32_t>*>(user_data)->push_back(result);
  }

  std::vector<std::int32_t> results;  // outlives the loop, which may abort calls into it
  std::shared_ptr<pp::ManualTickClock> clock = std::make_shared<pp::ManualTickClock>();
  pp::MainLoop loop{clock};
  pp::Module module;
  pp::Core& core = attached();
};

TEST_F(CoreOnLoop, CallOnMainThreadNeverRunsInlineAndHonoursTheDelay) {
  ASSERT_TRUE(core.IsMainThread());
  // The 10 ms call falls due only after the clock moves, and -1 counts as no delay; the undelayed
  // calls run in posting order, 1 then 0.
  core.CallOnMainThread(10, pp::CompletionCallback(&record, &results), 2);
  core.CallOnMainThread(0, pp::CompletionCallback(&record, &results), 1);
  core.CallOnMainThread(-1, pp::CompletionCallback(&record, &results), 0);
  EXPECT_TRUE(results.empty());
  loop.runUntilIdle();
  EXPECT_THAT(results, ElementsAre(1, 0));
  clock->advanceMs(10);
  loop.runUntilIdle();
  EXPECT_THAT(results, ElementsAre(1, 0, 2));
}

TEST_F(CoreOnLoop, ACallbackWithoutFunctionIsIgnored) {
  // A callback without a function is never queued.
  core.CallOnMainThread(0, pp::CompletionCallback(), 0);
  EXPECT_EQ(loop.getQueuedCount(), 0u);
}

TEST_F(CoreOnLoop, IsMainThreadOnlyOnTheLoopsThread) {
  std::atomic<bool> onWorker{true};
  // IsMainThread is true only on the loop's thread; the worker sees false.
  std::thread worker([&] { onWorker = core.IsMainThread(); });
  worker.join();
  EXPECT_FALSE(onWorker.load());
  EXPECT_TRUE(core.IsMainThread());
}

// The worker reaches the Core through Module::Get. The callback is a captureless lambda used as a
// function pointer, so everything it needs, including the Core, comes in through the Seen passed
// as user data.
TEST_F(CoreOnLoop, CallsFromAWorkerRunOnTheMainThreadInOrder) {
  struct Seen {
    std::vector<int> order;
    std::vector<bool> onMain;
    pp::Core* core;
  } seen{{}, {}, &core};
  std::thread worker([&] {
    pp::Core* workerCore = pp::Module::Get()->core();
    for (int i = 0; i < 50; ++i) {
      workerCore->CallOnMainThread(0,
                                   pp::CompletionCallback(
                                       [](void* data, std::int32_t result) {
                                         Seen* s = static_cast<Seen*>(data);
                                         s->order.push_back(result);
                                         s->onMain.push_back(s->core->IsMainThread());
                                       },
                                       &seen),
                                   i);
    }
  });
  // After join, all 50 calls are queued; the run must carry them out on the main thread in posting
  // order.
  worker.join();
  loop.runUntilIdle();
  ASSERT_EQ(seen.order.size(), 50u);
  for (int i = 0; i < 50; ++i) EXPECT_EQ(seen.order[i], i);
  for (bool onMain : seen.onMain) EXPECT_TRUE(onMain);
}

// With no flag, a pending result is returned and nothing is posted; any other result is posted to
// run later and PP_OK_COMPLETIONPENDING is returned. With the optional flag the result is returned
// unchanged and nothing is posted.
TEST_F(CoreOnLoop, OptionalCallbacksComeBackAndOthersArePosted) {
  struct Case {
    std::int32_t flags;
    std::int32_t result;
    std::int32_t returned;
    bool posted;
  };
  const Case cases[] = {
      {PP_COMPLETIONCALLBACK_FLAG_NONE, PP_OK_COMPLETIONPENDING, PP_OK_COMPLETIONPENDING, false},
      {PP_COMPLETIONCALLBACK_FLAG_NONE, 12, PP_OK_COMPLETIONPENDING, true},
      {PP_COMPLETIONCALLBACK_FLAG_NONE, PP_ERROR_FAILED, PP_OK_COMPLETIONPENDING, true},
      {PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, 12, 12, false},
      {PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, PP_ERROR_FAILED, PP_ERROR_FAILED, false},
      {PP_COMPLETIONCALLBACK_FLAG_OPTIONAL, PP_OK_COMPLETIONPENDING, PP_OK_COMPLETIONPENDING,
       false},
  };
  for (const Case& c : cases) {
    results.clear();
    const pp::CompletionCallback callback(&record, &results, c.flags);
    EXPECT_EQ(callback.MayForce(c.result), c.returned) << c.flags << " " << c.result;
    EXPECT_TRUE(results.empty());  // never inline
    loop.runUntilIdle();
    EXPECT_EQ(results.size(), c.posted ? 1u : 0u) << c.flags << " " << c.result;
    if (c.posted && !results.empty()) {
      EXPECT_EQ(results[0], c.result);
    }
  }
}

TEST_F(CoreOnLoop, ACallbackStillQueuedWhenTheLoopEndsIsAborted) {
  // This Core is built directly on a loop of its own, after the module is detached from the
  // fixture's loop.
  auto ownLoop = std::make_unique<pp::MainLoop>();
  module.detachMainLoop();
  pp::Core ownCore(*ownLoop);
  ownCore.CallOnMainThread(0, pp::CompletionCallback(&record, &results), 0);
  ownCore.CallOnMainThread(5000, pp::CompletionCallback(&record, &results), 0);
  // Destroying the loop aborts both the undelayed call and the one delayed 5000 ms.
  ownLoop.reset();
  EXPECT_THAT(results, ElementsAre(PP_ERROR_ABORTED, PP_ERROR_ABORTED));
}

}  // namespace
