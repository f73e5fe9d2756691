// The bearer's main-thread dispatcher (runs at once with -2 when it cannot
// post, posts otherwise, never inline), the thread it reports, and the
// classification of browser results and states shared by the socket layer.
#include "bearers/nacl/MainThreadDispatcher.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bearers/nacl/ConnectionState.h"
#include "bearers/nacl/IByteReaderListener.h"
#include "bearers/nacl/IByteWriterListener.h"
#include "bearers/nacl/ICommandStringParser.h"
#include "bearers/nacl/IConnection.h"
#include "bearers/nacl/IConnectorListener.h"
#include "bearers/nacl/ISocket.h"
#include "bearers/nacl/ISocketManager.h"
#include "bearers/nacl/ISocketManagerProvider.h"
#include "bearers/nacl/ISocketProvider.h"
#include "bearers/nacl/Results.h"
#include "common/AssertionFailureException.h"
#include "common/RefPtr.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"
#include "pp/TickClock.h"
#include "support/pp/PluginHost.h"

namespace {

using testing::ElementsAre;

// Records each run: the result and the thread it ran on.
struct Runs {
  // One run of the callback: the result it was given and the thread it ran on.
  struct Run {
    std::int32_t result;
    std::thread::id thread;
  };
  // Static function matching the callback signature; self is the Runs object bound as user data.
  static void record(void* self, std::int32_t result) {
    static_cast<Runs*>(self)->runs.push_back(Run{result, std::this_thread::get_id()});
  }
  // Binds record to this object, so the Runs must outlive any run that is still posted.
  pp::CompletionCallback callback() { return pp::CompletionCallback(&Runs::record, this); }
  std::vector<Run> runs;
};

// With no module, a module whose main loop is not attached, or a negative delay, dispatch cannot
// post. It must then run the callback before returning, on the calling thread, with
// PP_ERROR_FAILED.
TEST(MainThreadDispatcher, RunsAtOnceOnTheCallersThreadWhenItCannotPost) {
  enum class Host { kNoModule, kNoCore, kCore };
  struct Case {
    const char* name;
    Host host;
    std::int32_t delay;
  };
  const Case cases[] = {
      {"no module", Host::kNoModule, 0},
      {"module without core", Host::kNoCore, 0},
      {"negative delay", Host::kCore, -1},
      {"negative delay, no module", Host::kNoModule, -5},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pp::MainLoop loop;
    std::unique_ptr<pp::Module> module;
    // kNoModule leaves no pp::Module, kNoCore makes one without attaching the loop, kCore attaches
    // it.
    if (c.host != Host::kNoModule) module.reset(new pp::Module);
    if (c.host == Host::kCore) module->attachMainLoop(loop);
    nacl::MainThreadDispatcher dispatcher;
    // Each case is tried from the test's own thread and from a second thread.
    for (bool otherThread : {false, true}) {
      Runs runs;
      std::thread::id caller = std::this_thread::get_id();
      if (otherThread) {
        std::thread other([&] {
          caller = std::this_thread::get_id();
          dispatcher.dispatch(runs.callback(), c.delay);
          // Checked inside the other thread, so the run is shown to happen before dispatch returns
          // and not later at join.
          ASSERT_EQ(runs.runs.size(), 1u) << "before dispatch returns";
        });
        other.join();
      } else {
        dispatcher.dispatch(runs.callback(), c.delay);
      }
      ASSERT_EQ(runs.runs.size(), 1u);
      EXPECT_EQ(runs.runs[0].result, PP_ERROR_FAILED);
      EXPECT_EQ(runs.runs[0].thread, caller);
      // Draining afterwards shows nothing was also posted: the count stays at 1.
      loop.runUntilIdle();
      EXPECT_EQ(runs.runs.size(), 1u);
    }
  }
}

TEST(MainThreadDispatcher, PostsToTheMainThreadWithResult0AfterTheDelay) {
  // A manual clock lets the test step time by hand, so the 50 ms delay can be checked to the
  // millisecond.
  auto clock = std::make_shared<pp::ManualTickClock>();
  support::PluginHost host(clock);
  nacl::MainThreadDispatcher dispatcher;
  Runs now;
  Runs later;
  Runs fromOther;
  dispatcher.dispatch(now.callback());
  dispatcher.dispatch(later.callback(), 50);
  // A dispatch from another thread is posted too and runs on the thread that drains the host.
  std::thread other([&] { dispatcher.dispatch(fromOther.callback()); });
  other.join();
  // Even on the main thread with a core, dispatch only posts.
  EXPECT_TRUE(now.runs.empty()) << "never inline";
  host.drain();
  ASSERT_EQ(now.runs.size(), 1u);
  EXPECT_EQ(now.runs[0].result, PP_OK);
  EXPECT_EQ(now.runs[0].thread, std::this_thread::get_id());
  ASSERT_EQ(fromOther.runs.size(), 1u);
  EXPECT_EQ(fromOther.runs[0].thread, std::this_thread::get_id());
  // At 49 ms the delayed callback is still waiting; the 50th millisecond releases it with PP_OK.
  clock->advanceMs(49);
  host.drain();
  EXPECT_TRUE(later.runs.empty());
  clock->advanceMs(1);
  host.drain();
  ASSERT_EQ(later.runs.size(), 1u);
  EXPECT_EQ(later.runs[0].result, PP_OK);
  // No callback let an exception reach the loop.
  EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
}

TEST(MainThreadDispatcher, TellsWhichThreadTheCallerIsOn) {
  nacl::MainThreadDispatcher dispatcher;
  // Without a module there is no core, whatever the thread.
  EXPECT_EQ(dispatcher.currentThread(), nacl::IDispatcher::kNoCore);
  pp::MainLoop loop;
  {
    pp::Module module;
    EXPECT_EQ(dispatcher.currentThread(), nacl::IDispatcher::kNoCore);
    // getCore is null until the loop is attached, then it is the module's core.
    EXPECT_EQ(nacl::MainThreadDispatcher::getCore(), nullptr);
    module.attachMainLoop(loop);
    EXPECT_EQ(nacl::MainThreadDispatcher::getCore(), module.core());
    EXPECT_EQ(dispatcher.currentThread(), nacl::IDispatcher::kMainThread);
    std::int32_t elsewhere = -1;
    std::thread other([&] { elsewhere = dispatcher.currentThread(); });
    other.join();
    EXPECT_EQ(elsewhere, nacl::IDispatcher::kOtherThread);
    // The core is looked up on every call.
    module.detachMainLoop();
    EXPECT_EQ(dispatcher.currentThread(), nacl::IDispatcher::kNoCore);
  }
  // Once the module is destroyed there is again no core.
  EXPECT_EQ(dispatcher.currentThread(), nacl::IDispatcher::kNoCore);
}

TEST(BrowserResults, ExactlyOneClassHoldsForEveryValue) {
  // -1 is pending, 0 and above are success, -2 and below are errors, across -13 to 3.
  for (std::int32_t result = -13; result <= 3; ++result) {
    SCOPED_TRACE(result);
    EXPECT_EQ(nacl::isCompletionPending(result), result == -1);
    EXPECT_EQ(nacl::isOk(result), result >= 0);
    EXPECT_EQ(nacl::isError(result), result <= -2);
    EXPECT_EQ(nacl::isCompletionPending(result) + nacl::isOk(result) + nacl::isError(result), 1);
  }
  // The int32 extremes and a real error code also fall into exactly one class.
  for (std::int32_t result : {std::int32_t{INT32_MIN}, std::int32_t{PP_ERROR_CONNECTION_REFUSED},
                              std::int32_t{INT32_MAX}}) {
    EXPECT_EQ(nacl::isCompletionPending(result) + nacl::isOk(result) + nacl::isError(result), 1);
  }
}

TEST(SocketStates, ValidOnlyInsideTheirTables) {
  // Connection states 0 to 3 are valid; read and write states only 0 and 1; everything else is
  // refused, the int32 extremes included.
  for (std::int32_t state = -2; state <= 5; ++state) {
    SCOPED_TRACE(state);
    EXPECT_EQ(nacl::isValidConnectionState(state), state >= 0 && state <= 3);
    EXPECT_EQ(nacl::isValidReadState(state), state == 0 || state == 1);
    EXPECT_EQ(nacl::isValidWriteState(state), state == 0 || state == 1);
  }
  EXPECT_FALSE(nacl::isValidConnectionState(INT32_MIN));
  EXPECT_FALSE(nacl::isValidConnectionState(INT32_MAX));
}

// Dereferencing an empty socket RefPtr through either operator throws AssertionFailureException.
// The message on stderr names the operator used.
TEST(SocketReferences, AnEmptyOneIsAFailedCheckNamingTheOperator) {
  qov::RefPtr<nacl::ISocket> empty;
  // Stderr is captured so both messages can be searched afterwards.
  testing::internal::CaptureStderr();
  EXPECT_THROW(empty->getSocketId(), qov::AssertionFailureException);
  EXPECT_THROW(*empty, qov::AssertionFailureException);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("operator->: Assertion Failure"));
  EXPECT_THAT(err, testing::HasSubstr("operator*: Assertion Failure"));
}

}  // namespace
