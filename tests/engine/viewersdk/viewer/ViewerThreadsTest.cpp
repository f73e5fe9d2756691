// The viewer with its thread: how dispatch runs a message by kind, caller
// and callback depth; queue order across posting threads; failures while
// servicing and in the final drain; starting, restarting, failing to start
// and destroying; and what a thread may not do to itself.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ViewerRig.h"
#include "plat/Exception.h"
#include "support/viewersdk/TestApplication.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/PublicTypes.h"

namespace {

using rig::EventLog;
using rig::FakeConnection;
using rig::Gate;
using rig::RunMessage;
using rig::TestViewer;
using support::TestApplication;
namespace msg = qovviewersdk::ControlMessages;

constexpr int32_t K0 = msg::KindSynchronous;
constexpr int32_t K1 = msg::KindSynchronousOutsideCallback;
constexpr int32_t K2 = msg::KindAsynchronous;

// Waits (bounded) until `done` holds.
template <class Condition>
bool eventually(Condition done, std::chrono::milliseconds timeout = std::chrono::seconds(5)) {
  // Polls once a millisecond until the condition holds and gives false once the deadline has
  // passed, so callers can ASSERT on the result instead of hanging; a condition already true
  // returns at once without sleeping.
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  while (!done()) {
    if (std::chrono::steady_clock::now() > deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
  return true;
}

// A running viewer with the test application and a fake connection.
class RunningViewer {
 public:
  // The viewer is given the address and size of record_, so record_ is kept as a member that lives
  // as long as the viewer.
  explicit RunningViewer(uint32_t slots = TestApplication::kAllSlots) {
    record_ = app.callbacks(slots);
    viewer.reset(new TestViewer(&record_, sizeof record_, &connection));
    viewer->setContext(app.context());
  }
  // The body resets the viewer because members are destroyed in reverse declaration order, which
  // would end record_ before viewer; resetting first ends the viewer while record_, connection and
  // app still exist.
  ~RunningViewer() { viewer.reset(); }

  // ASSERT here leaves only start itself on failure. Waiting for one thread-started callback makes
  // sure the viewer thread is running before the test posts to it.
  void start() {
    ASSERT_EQ(viewer->startSession(), 0);
    ASSERT_TRUE(app.waitForCount(TestApplication::kThreadStarted, 1));
  }
  // Every message queued so far has run once this returns.
  void barrier() {
    // This depends on the queue running in arrival order, which
    // PostersFromTwoThreadsAndCompletionsRunInArrivalOrder checks.
    viewer->runOnViewer([] {});
  }
  // Queues a kind-2 message that runs `work` on the viewer thread.
  void post(std::function<void()> work) {
    // The message lives on this stack frame. The dispatch table shows that a running viewer queues
    // a copy of a kind-2 message, so returning here and ending the local is allowed.
    RunMessage message(viewer.get(), std::move(work), K2);
    viewer->dispatchControlMessage(message);
  }
  // Occupies the viewer thread until `gate` opens, then runs `then`; returns
  // once the thread is inside, so that later posts count as queued.
  void block(
      Gate& gate, std::function<void()> then = [] {}) {
    Gate inside;
    // `then` is captured by value because the caller's argument ends when block returns. `gate` is
    // captured by reference, so the caller must keep it alive until it opens it.
    post([&gate, &inside, then] {
      inside.open();
      gate.wait();
      then();
    });
    // Once `inside` has opened, the viewer thread is parked in gate.wait(), and anything posted
    // afterwards waits behind it in the queue.
    inside.wait();
  }
  bool queued(int32_t n) {
    // The count must match exactly. Tests wait for each new count before the next post so that
    // posts from different threads reach the queue in a known order.
    return eventually([&] { return viewer->queue().queuedCount() == n; });
  }

  TestApplication app;
  FakeConnection connection;
  std::unique_ptr<TestViewer> viewer;

 private:
  QovViewerCallbacks record_;
};

// A message that logs where and as what it ran, and answers 77.
class Probe : public msg::MessageReturningErrorCode {
 public:
  // The constructor records the posting thread, so execute can log "here" when it runs on that
  // thread and "there" when it runs on any other.
  Probe(QovViewerImplBase* viewer, int32_t kind, bool copyable, EventLog* log)
      : MessageReturningErrorCode(viewer, kind),
        copyable_(copyable),
        log_(log),
        poster_(std::this_thread::get_id()) {}
  // Setting 77 on the object that ran lets the caller tell its own original apart. When a copy
  // runs, only the copy gets 77, and the caller's probe keeps its initial value, which the table
  // reads as 0.
  bool execute() override {
    log_->add(std::string("exec ") + (isCopy_ ? "copy" : "original") +
              (std::this_thread::get_id() == poster_ ? " here" : " there"));
    error = 77;
    return false;
  }
  Message* copy() const override {
    // When no copy can be made, the cases that would queue a copy instead drop the message, and
    // the caller's result stays 0.
    if (!copyable_) return nullptr;
    Probe* p = new Probe(*this);
    p->isCopy_ = true;
    return p;
  }

 private:
  // Only copy() uses this copy constructor. It keeps poster_ and log_, so a copy writes to the
  // same log and compares itself against the original poster's thread.
  Probe(const Probe&) = default;
  const bool copyable_;
  EventLog* const log_;
  const std::thread::id poster_;
  bool isCopy_ = false;
};

TEST(ViewerDispatch, RunsByKindCallerAndCallbackDepth) {
  enum Caller { kApplication, kViewerThread, kInsideCallback };
  struct Case {
    bool running;
    int32_t kind;
    Caller caller;
    bool copyable;
    const char* outcome;
  };
  // Each row gives: running, kind, caller, copyable, expected outcome. An idle viewer runs every
  // kind inline, even when no copy can be made. On a running viewer, kinds K0 and K1 sent from the
  // application are queued while the caller waits. K2 is always queued as a copy, and the caller
  // gets 0 at once. K1 is queued as a copy only at callback depth.
  const Case cases[] = {
      {false, K0, kApplication, true, "inline"},
      {false, K1, kApplication, true, "inline"},
      {false, K2, kApplication, true, "inline"},
      {false, K2, kApplication, false, "inline"},
      {true, K0, kApplication, true, "queued and waited"},
      {true, K1, kApplication, true, "queued and waited"},
      {true, K2, kApplication, true, "queued copy returning 0"},
      {true, K2, kApplication, false, "dropped"},
      {true, K0, kViewerThread, true, "inline"},
      {true, K0, kInsideCallback, true, "inline"},
      {true, K1, kViewerThread, true, "inline"},
      {true, K1, kInsideCallback, true, "queued copy returning 0"},
      {true, K1, kInsideCallback, false, "dropped"},
      {true, K2, kViewerThread, true, "queued copy returning 0"},
      {true, K2, kInsideCallback, true, "queued copy returning 0"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.running ? "running" : "idle") + " kind " + std::to_string(c.kind) +
                 " caller " + std::to_string(c.caller) + (c.copyable ? "" : " no copy"));
    // Each case gets a fresh viewer, so no queue or session state carries over between rows.
    RunningViewer rig;
    if (c.running) rig.start();
    EventLog log;
    int32_t result = -1;
    auto dispatch = [&] {
      Probe probe(rig.viewer.get(), c.kind, c.copyable, &log);
      rig.viewer->dispatchControlMessage(probe);
      log.add("returned");
      result = probe.error;
    };
    if (c.caller == kApplication) {
      dispatch();
    } else if (c.caller == kViewerThread) {
      rig.viewer->runOnViewer(dispatch);
    } else {
      // The dispatch runs inside the frame-buffer-update-start callback, which is invoked on the
      // viewer thread, so the probe is sent at callback depth instead of plainly from the viewer
      // thread.
      rig.app.setAction(TestApplication::kFrameBufferUpdateStart, [&](QovViewer) { dispatch(); });
      rig.viewer->runOnViewer([&] { rig.viewer->invokeFrameBufferUpdateStartCallback(); });
    }
    // Waits until any queued copy has run before the log is read. An idle viewer has no thread to
    // wait for.
    if (c.running) rig.barrier();

    const std::vector<std::string> events = log.events();
    int executed = -1;
    for (size_t i = 0; i < events.size(); ++i)
      if (events[i].compare(0, 5, "exec ") == 0) executed = static_cast<int>(i);
    const int returned = log.indexOf("returned");
    ASSERT_GE(returned, 0);
    // Example: K0 from the application while running logs ["exec original there", "returned"] with
    // result 77. Then executed is 0 and returned is 1, so the outcome is "queued and waited". Had
    // it been "exec original here", the outcome would be "inline".
    std::string outcome = "unexpected";
    if (executed < 0) {
      if (result == 0) outcome = "dropped";
    } else if (events[executed].compare(0, 9, "exec copy") == 0) {
      // From another thread the copy may run before the poster logs its
      // return; from the viewer thread it runs after.
      const bool viewerThread = c.caller != kApplication;
      if ((executed > returned || !viewerThread) && result == 0)
        outcome = "queued copy returning 0";
    } else if (executed < returned && result == 77) {
      outcome = events[executed] == "exec original here" ? "inline" : "queued and waited";
    }
    EXPECT_EQ(outcome, c.outcome) << ::testing::PrintToString(events);
    // Expects just "returned" when nothing ran, or "returned" plus a single exec when something
    // did.
    EXPECT_EQ(events.size(), executed < 0 ? 1u : 2u) << "runs at most once";
  }
}

TEST(ViewerDispatch, AnIdleViewerDropsWhatAMessageThrows) {
  RunningViewer rig;
  RunMessage throwing(
      rig.viewer.get(), [] { throw plat::Exception("no session"); }, K0);
  // When idle, the dispatch runs inline on this thread, and the exception does not reach the
  // caller.
  EXPECT_NO_THROW(rig.viewer->dispatchControlMessage(throwing));
  rig.start();
  RunMessage inline_(
      rig.viewer.get(), [] { throw plat::Exception("on the viewer thread"); }, K0);
  bool reached = false;
  // runOnViewer returns only after the lambda has run, so `reached` can be checked right after it.
  rig.viewer->runOnViewer([&] {
    EXPECT_THROW(rig.viewer->dispatchControlMessage(inline_), plat::Exception)
        << "inline on the viewer thread, the caller gets it";
    reached = true;
  });
  EXPECT_TRUE(reached);
}

TEST(ViewerDispatch, KindOneCallsFromACallbackRunAfterIt) {
  RunningViewer rig;
  rig.start();
  const QovPixelFormat rgb565 = qovviewersdk::toQovPixelFormat(rfb::PixelFormat::rgb565());
  QovPixelFormat invalid = rgb565;
  // A 12-bit format is invalid, yet the dispatch inside the callback still reports 0, because the
  // message is queued and its real result is not known at return.
  invalid.bitsPerPixel = 12;
  std::vector<int32_t> results;
  bool chosenInside = true;
  rig.app.setAction(TestApplication::kServerInit, [&](QovViewer v) {
    msg::SetPixelFormat bad(v, &invalid);
    v->dispatchControlMessage(bad);
    results.push_back(bad.error);
    msg::SetPixelFormat good(v, &rgb565);
    v->dispatchControlMessage(good);
    results.push_back(good.error);
    // Read inside the callback, before any queued message has run, so the rgb565 choice is not in
    // effect yet and this comes out false.
    chosenInside = !v->usesServerPixelFormat();
  });
  rig.viewer->runOnViewer([&] {
    rig.viewer->invokeServerInitCallback(64, 48, "desk", rfb::PixelFormat::rgb888());
    msg::ServerInitFinish finish(rig.viewer.get());
    rig.viewer->dispatchControlMessage(finish);
  });
  rig.barrier();
  EXPECT_EQ(results, (std::vector<int32_t>{0, 0})) << "queued: the result is not known";
  EXPECT_FALSE(chosenInside);
  EXPECT_FALSE(rig.viewer->usesServerPixelFormat());
  EXPECT_TRUE(rig.viewer->chosenPixelFormat() == rfb::PixelFormat::rgb565());
  // Only one applyPixelFormatChoice is expected, and it must come before serverInitFinish, even
  // though the finish message was sent straight after the callback returned.
  EXPECT_EQ(rig.connection.calls(),
            (std::vector<std::string>{"applyPixelFormatChoice", "serverInitFinish"}))
      << "the choice is in place before the initialisation finishes";
}

TEST(ViewerQueue, PostersFromTwoThreadsAndCompletionsRunInArrivalOrder) {
  RunningViewer rig;
  rig.start();
  EventLog log;
  // Connection calls are mirrored into the same log, so completions show up as "readEnd null 1"
  // and similar, mixed in with the message names.
  rig.connection.mirror = &log;
  Gate gate;
  rig.block(gate, [&] { log.add("busy"); });

  std::atomic<qov::IBuffer*> none{nullptr};
  auto synchronous = [&](const std::string& name) {
    // `name` is captured by value because the poster thread outlives this call of `synchronous`.
    return std::thread([&, name] {
      RunMessage message(
          rig.viewer.get(), [&log, name] { log.add(name); }, K0);
      rig.viewer->dispatchControlMessage(message);
      log.add(name + " back");
    });
  };
  // Each completion and each synchronous post is followed by a wait for the next queue count. This
  // fixes the arrival order: completion, A, completion, B, completion.
  rig.viewer->onReadEnd(none.load(), 1);
  ASSERT_TRUE(rig.queued(1));
  std::thread a = synchronous("A");
  ASSERT_TRUE(rig.queued(2));
  rig.viewer->onReadEnd(none.load(), 2);
  ASSERT_TRUE(rig.queued(3));
  std::thread b = synchronous("B");
  ASSERT_TRUE(rig.queued(4));
  rig.viewer->onWriteEnd(none.load(), 3);
  ASSERT_TRUE(rig.queued(5));
  // While the viewer thread is held, neither synchronous poster has returned, because each waits
  // for its message to run.
  EXPECT_EQ(log.indexOf("A back"), -1);
  EXPECT_EQ(log.indexOf("B back"), -1);

  gate.open();
  a.join();
  b.join();
  rig.barrier();
  std::vector<std::string> order;
  // The " back" entries are dropped from the order check, because their place relative to later
  // queued entries depends on scheduling. Their order against their own message is checked below.
  for (const std::string& e : log.events())
    if (e.find(" back") == std::string::npos) order.push_back(e);
  EXPECT_EQ(order, (std::vector<std::string>{"busy", "readEnd null 1", "A", "readEnd null 2", "B",
                                             "writeEnd null 3"}));
  EXPECT_LT(log.indexOf("A"), log.indexOf("A back"));
  EXPECT_LT(log.indexOf("B"), log.indexOf("B back"));
}

// The first queued message throws on the viewer thread, which ends the session with error 27 and
// the failure text. Its poster is still released. Everything queued behind it runs in the final
// drain.
TEST(ViewerQueue, AThrowingMessageReleasesItsPosterAndTheRestRunInTheFinalDrain) {
  RunningViewer rig;
  rig.start();
  EventLog log;
  Gate gate;
  std::atomic<bool> freed{false};
  bool freedAtErrorCallback = true;
  rig.app.setAction(TestApplication::kError, [&](QovViewer) { freedAtErrorCallback = freed; });
  rig.block(gate);

  std::thread thrower([&] {
    RunMessage message(
        rig.viewer.get(), [] { throw plat::Exception("message failed"); }, K0);
    rig.viewer->dispatchControlMessage(message);
    log.add("thrower back");
  });
  ASSERT_TRUE(rig.queued(1));
  // The test then gives up its own reference. The queued completion keeps the buffer alive until
  // it is drained, and freed turns true only after that.
  qov::IBuffer* buffer = new rig::TrackedBuffer(&freed);
  rig.viewer->onReadEnd(buffer, 10);
  buffer->release();
  ASSERT_TRUE(rig.queued(2));
  int32_t lateResult = -1;
  std::thread late([&] {
    // Sent after the read completion, so it is third in the queue and can only run during the
    // drain.
    Probe probe(rig.viewer.get(), K0, true, &log);
    rig.viewer->dispatchControlMessage(probe);
    lateResult = probe.error;
    log.add("late back");
  });
  ASSERT_TRUE(rig.queued(3));
  EXPECT_FALSE(freed) << "the queued completion holds its buffer";

  gate.open();
  thrower.join();
  late.join();
  rig.viewer->waitStopped();
  EXPECT_GE(log.indexOf("thrower back"), 0);
  // 77 together with "exec original there" means the drain ran the poster's own message on the
  // viewer thread while the poster waited.
  EXPECT_EQ(lateResult, 77) << "run by the final drain before its poster returned";
  EXPECT_LT(log.indexOf("exec original there"), log.indexOf("late back"));
  EXPECT_EQ(rig.app.lines(TestApplication::kError), std::vector<std::string>{"error error=27"});
  EXPECT_EQ(rig.viewer->failure, "message failed");
  // freedAtErrorCallback copies freed at the moment the error callback runs. False means the
  // buffer was still held at that point.
  EXPECT_FALSE(freedAtErrorCallback) << "kept until the final drain";
  EXPECT_TRUE(freed);
  EXPECT_TRUE(rig.connection.calls().empty()) << "the drain ran it with no connection left";
}

TEST(ViewerQueue, AFailureInTheFinalDrainIsLoggedAndTheRestStillRun) {
  RunningViewer rig;
  ASSERT_EQ(rig.viewer->setParameterText("Log", "*:0"), 0);
  rig.start();
  EventLog log;
  Gate gate;
  // The blocking message throws once the gate opens and ends the session. Both posts are confirmed
  // queued first, so they are handled by the final drain: "second" throws and is logged, and
  // "third" still runs.
  rig.block(gate, [] { throw plat::Exception("first"); });
  rig.post([&] { throw plat::Exception("second"); });
  rig.post([&] { log.add("third"); });
  ASSERT_TRUE(rig.queued(2));
  gate.open();
  rig.viewer->waitStopped();
  EXPECT_GE(log.indexOf("third"), 0);
  EXPECT_TRUE(rig.app.logged("control message failed after the session ended: second"));
}

TEST(ViewerQueue, DiscardingReleasesPostersWithoutRunningTheirMessages) {
  RunningViewer rig;
  rig.start();
  EventLog log;
  Gate gate;
  // Once the queue no longer runs, stop() takes effect at once.
  rig.block(gate, [&] { rig.viewer->stop(); });
  // The Probe's initial error is expected to come back unchanged, since discarding releases the
  // poster without executing the message.
  int32_t result = -1;
  std::thread poster([&] {
    Probe probe(rig.viewer.get(), K0, true, &log);
    rig.viewer->dispatchControlMessage(probe);
    result = probe.error;
    log.add("poster back");
  });
  ASSERT_TRUE(rig.queued(1));
  rig.post([&] { log.add("asynchronous"); });
  ASSERT_TRUE(rig.queued(2));

  // This runs while the viewer thread is still blocked. It releases the waiting poster and drops
  // the asynchronous message without running either of them.
  rig.viewer->queue().drain(false);  // the destructor's step
  poster.join();
  EXPECT_EQ(result, 0) << "released with its result untouched";
  EXPECT_EQ(log.events(), std::vector<std::string>{"poster back"});
  gate.open();
  rig.viewer->waitStopped();
  // After the gate opens, the blocking message calls stop(). The thread ends and the log stays the
  // same, so nothing discarded ran later.
  EXPECT_EQ(log.events(), std::vector<std::string>{"poster back"});
}

TEST(ViewerStart, ASecondStartWaitsForTheFirstThreadToRun) {
  RunningViewer rig;
  // The held gate keeps the newly created thread from taking its first step, so startSession
  // returns while isRunning is still false.
  rig.viewer->holdThreadStart.reset(new Gate);
  ASSERT_EQ(rig.viewer->startSession(), 0);
  EXPECT_EQ(rig.viewer->creations, 1);
  EXPECT_FALSE(rig.viewer->isRunning()) << "held before its first step";

  std::atomic<bool> secondBack{false};
  std::thread second([&] {
    EXPECT_EQ(rig.viewer->startSession(), 0);
    secondBack = true;
  });
  // This is a bounded check: after 50 ms the second start has not returned and has made no second
  // thread.
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(secondBack) << "waiting in beginStart";
  EXPECT_EQ(rig.viewer->creations, 1);

  rig.viewer->holdThreadStart->open();
  second.join();
  // Once the first thread runs, the second start resets its session, closing the connection and
  // reporting error 11 first, and then creates a second thread.
  EXPECT_EQ(rig.viewer->creations, 2);
  EXPECT_EQ(rig.connection.calls(), std::vector<std::string>{"close Connection reset"})
      << "the second start reset the first session";
  EXPECT_TRUE(rig.app.waitForCount(TestApplication::kError, 2));
  const std::vector<std::string> errors = rig.app.lines(TestApplication::kError);
  EXPECT_EQ(errors[0], "error error=11");
}

// A message sent after a start has returned but before its thread's first
// step used to run at once on the sender's thread, beside the new thread
// setting up its connection: it waits for the thread and runs there.
TEST(ViewerStart, AMessageBeforeTheNewThreadRunsWaitsForItAndRunsOnIt) {
  RunningViewer rig;
  rig.viewer->holdThreadStart.reset(new Gate);
  ASSERT_EQ(rig.viewer->startSession(), 0);
  ASSERT_FALSE(rig.viewer->isRunning()) << "held before its first step";

  std::atomic<bool> ran{false};
  std::thread::id ranOn;
  // The send comes from another thread while the new thread is held. It must neither run at once
  // nor run on the sender.
  std::thread sender([&] {
    rig.viewer->runOnViewer([&] {
      ranOn = std::this_thread::get_id();
      ran = true;
    });
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(50));
  EXPECT_FALSE(ran) << "run before the thread it belongs to";

  rig.viewer->holdThreadStart->open();
  sender.join();
  EXPECT_TRUE(ran);
  // It ran on the viewer thread, and only after the gate let that thread start.
  EXPECT_EQ(ranOn, rig.viewer->viewerThreadId());
}

TEST(ViewerStart, AFailedThreadCreationAnswers27AndLeavesNoThread) {
  RunningViewer rig;
  rig.viewer->failCreation = true;
  EXPECT_EQ(rig.viewer->startSession(), QovViewerErrorFailed);
  EXPECT_EQ(rig.viewer->queue().state(), qovviewersdk::ControlMessageQueue::kNoThread);
  EXPECT_FALSE(rig.viewer->isRunning());
  EXPECT_EQ(rig.viewer->start("qovcmd:v=1;t=TEST", false), QovViewerErrorFailed);
  EXPECT_EQ(rig.app.count(TestApplication::kThreadStarted), 0u);

  rig.viewer->failCreation = false;
  EXPECT_EQ(rig.viewer->startSession(), 0) << "no start is left pending";
  EXPECT_TRUE(rig.app.waitForCount(TestApplication::kThreadStarted, 1));
  // Three creations: the failed startSession, the failed start, and this successful one. Each
  // attempt tries to create a thread.
  EXPECT_EQ(rig.viewer->creations, 3);
}

TEST(ViewerStart, ValidationAndRunningStateDecideWhetherToStart) {
  RunningViewer rig;
  // Invalid or null command strings are refused before any thread is created, as the zero creation
  // count confirms.
  EXPECT_EQ(rig.viewer->start("qovcmd:v=1;a=b", true), QovViewerErrorInvalidCommandString);
  EXPECT_EQ(rig.viewer->start(nullptr, true), QovViewerErrorInvalidCommandString);
  EXPECT_EQ(rig.viewer->creations, 0);
  rig.start();
  EXPECT_STREQ(rig.viewer->commandString(), "qovcmd:v=1;t=TEST");
  // While running, a valid string with the second argument false is refused as illegal. With it
  // true and an invalid string, the answer is the validation error, so validation is checked
  // before the running state.
  EXPECT_EQ(rig.viewer->start("qovcmd:v=1;t=OTHER", false), QovViewerErrorIllegalWhileRunning);
  EXPECT_EQ(rig.viewer->start("qovcmd:v=1", true), QovViewerErrorInvalidCommandString);
  EXPECT_TRUE(rig.viewer->isRunning()) << "a refused start leaves the session alone";
  EXPECT_TRUE(rig.connection.calls().empty());
  EXPECT_EQ(rig.viewer->creations, 1);
}

TEST(ViewerStart, EachSessionStartsFromACleanSlate) {
  RunningViewer rig;
  rig.start();
  rig.viewer->runOnViewer([&] {
    // These set error, bearer error, progress and the closed flag on the viewer thread, giving the
    // next session something it must reset.
    rig.viewer->setError(QovViewerErrorDisconnected);
    rig.viewer->setBearerError(QovBearerErrorDisconnected);
    rig.viewer->invokeSessionProgressCallback(0x300);
    rig.viewer->setConnectionClosed("bye", true);
  });
  rig.connection.closed = true;
  rig.viewer->stopAndJoin();
  rig.connection.closed = false;
  EXPECT_EQ(rig.app.lines(TestApplication::kError), std::vector<std::string>{"error error=9"});
  // After the stop, the bearer error property reads 6 and error 9 was reported, and both are still
  // visible before the restart.
  EXPECT_EQ(rig.viewer->getProperty(QovViewerPropertyBearerError), 6);

  ASSERT_EQ(rig.viewer->startSession(), 0);
  EXPECT_TRUE(rig.app.waitForCount(TestApplication::kThreadStarted, 2));
  int32_t progress = -1, bearer = -1, closedFlag = -1;
  QovViewerError error = -1;
  rig.viewer->runOnViewer([&] {
    progress = rig.viewer->getProperty(QovViewerPropertySessionProgress);
    bearer = rig.viewer->getProperty(QovViewerPropertyBearerError);
    closedFlag = rig.viewer->getProperty(QovViewerPropertyConnectionClosedFlag);
    error = rig.viewer->error();
  });
  EXPECT_EQ(progress, 0);
  EXPECT_EQ(bearer, 0);
  // Progress, bearer error and error go back to 0 for the new session, but the connection-closed
  // flag stays 1.
  EXPECT_EQ(closedFlag, 1) << "kept across sessions";
  EXPECT_EQ(error, 0);
  EXPECT_EQ(rig.viewer->sessions, 2);
}

TEST(ViewerWhileRunning, SettingsThatMustNotChangeAreRefused) {
  RunningViewer rig;
  rig.start();
  const int32_t types[] = {1};
  // Security types, bearer configuration and bearer registration are refused while running.
  // Registration is refused through its message's error field.
  EXPECT_EQ(rig.viewer->setSecurityTypes(types, 1), QovViewerErrorIllegalWhileRunning);
  EXPECT_EQ(rig.viewer->setBearerConfiguration("NACL_TCP", "x"), QovViewerErrorIllegalWhileRunning);
  msg::RegisterBearer registration(rig.viewer.get(), "PIPE", nullptr);
  rig.viewer->dispatchControlMessage(registration);
  EXPECT_EQ(registration.error, QovViewerErrorIllegalWhileRunning);
  // Running is reported as 1 both by a direct getProperty and by a GetProperty message.
  EXPECT_EQ(rig.viewer->getProperty(QovViewerPropertyRunning), 1);
  msg::GetProperty running(rig.viewer.get(), QovViewerPropertyRunning);
  rig.viewer->dispatchControlMessage(running);
  EXPECT_EQ(running.value, 1);
}

TEST(ViewerThreadItself, NeverStartsJoinsOrDestroysItsOwnViewer) {
  RunningViewer rig;
  ASSERT_EQ(rig.viewer->setParameterText("Log", "*:0"), 0);
  rig.start();
  QovViewerError validated = -1, plain = -1;
  bool joined = true;
  // On its own thread the viewer refuses both start forms, waitStopped returns false instead of
  // joining itself, and destroy is ignored with a log line. The viewer keeps running, and the
  // rig's destructor later destroys it from the test thread.
  rig.viewer->runOnViewer([&] {
    validated = rig.viewer->start("qovcmd:v=1;t=TEST", true);
    plain = rig.viewer->start("qovcmd:v=1;t=TEST", false);
    joined = rig.viewer->waitStopped();
    QovViewerImplBase::destroy(rig.viewer.get());
  });
  EXPECT_EQ(validated, QovViewerErrorIllegalWhileRunning);
  EXPECT_EQ(plain, QovViewerErrorIllegalWhileRunning);
  EXPECT_FALSE(joined);
  EXPECT_TRUE(rig.app.logged("session start asked on the viewer thread: refused"));
  EXPECT_TRUE(rig.app.logged("viewer destruction asked on its own thread: ignored"));
  EXPECT_TRUE(rig.viewer->isRunning());
  const std::vector<TestApplication::Call> started =
      rig.app.callsOf(TestApplication::kThreadStarted);
  ASSERT_EQ(started.size(), 1u);
  EXPECT_EQ(started[0].thread, rig.viewer->viewerThreadId())
      << "callbacks run on the viewer thread";
  EXPECT_NE(started[0].thread, std::this_thread::get_id());
}

TEST(ViewerDestroy, ResetsJoinsAndCallsBackNoMore) {
  TestApplication app;
  const QovViewerCallbacks record = app.callbacks();
  FakeConnection connection;
  TestViewer* viewer = new TestViewer(&record, sizeof record, &connection);
  viewer->setContext(app.context());
  ASSERT_EQ(viewer->startSession(), 0);
  // Destroying a running viewer resets the session, which reports error 11 and closes the
  // connection, then joins the thread before returning.
  QovViewerImplBase::destroy(viewer);
  const size_t calls = app.calls().size();
  EXPECT_EQ(app.lines(TestApplication::kError), std::vector<std::string>{"error error=11"});
  EXPECT_EQ(connection.calls(), std::vector<std::string>{"close Connection reset"});
  // Waits a short while after destroy, then checks the call count: any late callback would have
  // raised it.
  std::this_thread::sleep_for(std::chrono::milliseconds(20));
  EXPECT_EQ(app.calls().size(), calls);
  // destroy accepts nullptr without failing.
  QovViewerImplBase::destroy(nullptr);
}

TEST(ViewerIdentity, ALocalVerdictRunsAfterTheQuestionReturned) {
  // Without the verify-server-identity slot, the application is not asked, and the viewer reaches
  // a verdict by itself.
  RunningViewer rig(TestApplication::kAllSlots &
                    ~TestApplication::slotBit(TestApplication::kVerifyServerIdentity));
  rig.start();
  size_t callsInside = 99;
  int32_t stateInside = 99;
  rig.viewer->runOnViewer([&] {
    rig.viewer->invokeAsynchronousVerifyServerIdentityCallback();
    // Read before the lambda returns, so no connection call has happened yet and the state reads
    // -1. The verdict is applied only afterwards, from the queue.
    callsInside = rig.connection.calls().size();
    stateInside = rig.viewer->identityState();
  });
  rig.barrier();
  EXPECT_EQ(callsInside, 0u);
  EXPECT_EQ(stateInside, -1);
  // The local verdict reaches the connection as serverRejected 1 and then asks for a run of the
  // protocol reader.
  EXPECT_EQ(rig.connection.calls(), std::vector<std::string>{"serverRejected 1"});
  EXPECT_TRUE(eventually([&] { return rig.viewer->readerRuns >= 1; }))
      << "the verdict asks for the protocol reader";
}

TEST(ViewerIdentity, TheApplicationAnswersFromItsOwnThread) {
  RunningViewer rig;
  rig.start();
  rig.viewer->runOnViewer([&] { rig.viewer->invokeAsynchronousVerifyServerIdentityCallback(); });
  // With the slot present, the application is asked, and identityState reads 2 while its answer is
  // pending.
  ASSERT_TRUE(rig.app.waitForCount(TestApplication::kVerifyServerIdentity, 1));
  int32_t state = 0;
  rig.viewer->runOnViewer([&] { state = rig.viewer->identityState(); });
  EXPECT_EQ(state, 2);
  msg::AsynchronousVerifyServerIdentityResult accept(rig.viewer.get(), 1);
  // The answer is sent from the test thread, not from inside the callback. It reaches the
  // connection as serverRejected 0 and puts the state back to -1.
  rig.viewer->dispatchControlMessage(accept);
  EXPECT_EQ(rig.connection.calls(), std::vector<std::string>{"serverRejected 0"});
  rig.viewer->runOnViewer([&] { state = rig.viewer->identityState(); });
  EXPECT_EQ(state, -1);
}

}  // namespace
