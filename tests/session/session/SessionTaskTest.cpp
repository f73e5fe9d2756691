// Session tasks on a real task executor whose argument is a recording
// session, and the reconnect runnable on a delayed-task runner in virtual
// time.
#include "session/SessionTask.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/Cursor.h"
#include "session/DelayedConnectTask.h"
#include "session/ISessionManager.h"
#include "session/PixelFormat.h"
#include "session/SessionStateDelegate.h"
#include "session/session/RecordingSession.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/DeadlineClock.h"
#include "support/thread/Latch.h"
#include "support/thread/SharedLog.h"
#include "support/thread/ThrownFrom.h"
#include "thread/Limits.h"
#include "thread/timer/DelayedTaskRunner.h"
#include "util/Assertion.h"

namespace {

using sessiontest::RecordingSession;
using testing::ElementsAre;
using viewer::SessionTask;
using viewer::SessionTaskArgument;
using viewer::SessionTaskExecutor;

using SetSession = support::SetArgumentTask<SessionTaskArgument>;
using Body = support::BodyTask<SessionTaskArgument>;

// A delegate with no behaviour that exists so the StateChangedTask case has a live delegate to
// carry; it asks for its callbacks on the session thread.
class StateDelegate : public viewer::SessionStateDelegate {
 public:
  std::string getTypeName() const override { return "StateDelegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return SessionThread; }
  void onStateChanged(const viewer::WeakSessionManager&, int, viewer::SessionState) override {}
};

// The pixels are a static 64x64 four-byte buffer filled with 7, so any width and height up to 64
// stays inside it with a stride of width*4, and the buffer outlives every cursor made from it. The
// hot spot is always 0,0.
std::shared_ptr<viewer::Cursor> cursor(uint16_t width, uint16_t height) {
  static const std::vector<uint8_t> pixels(64 * 64 * 4, 7);
  const QovViewerCursor image{pixels.data(), width * 4, width, height, 0, 0};
  return viewer::Cursor::create(image);
}

class SessionTasks : public testing::Test {
 protected:
  // The recording session must be the executor's argument before any test queues a task, so this
  // waits for the set task instead of only queuing it.
  SessionTasks() {
    executor.start();
    executor.runTaskAndWait(SetSession(session));
  }
  // stop only asks the runner to end; join then waits for its thread, so no task can touch the
  // fixture's session after this returns.
  ~SessionTasks() override {
    executor.stop();
    executor.join();
  }
  // Every task queued so far has run.
  void drain() {
    // An empty body run and waited on: because the runner takes tasks in order, its return means
    // every earlier task has finished.
    executor.runTaskAndWait(Body());
  }

  // Shared between the test and the executor's argument; the test reads the recorded handler calls
  // from it.
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
  SessionTaskExecutor executor{thread::kSessionTaskQueueCapacity};
};

// One task of each type, the name getTypeName must give, and the single line its run must add to
// the recording session.
struct TaskCase {
  std::shared_ptr<SessionTask> task;
  const char* typeName;
  std::string call;  // empty: none
};

// Each task is built with edge values: 65535 and 1 for a resize, -32768 and 32767 for a region, a
// timestamp of 4000000000 that needs an unsigned 32-bit value, and texts with an embedded NUL
// given with explicit lengths so the NUL and what follows reach the handler. The caller owns the
// delegate so it outlives the StateChangedTask.
std::vector<TaskCase> everyTask(const std::shared_ptr<StateDelegate>& delegate) {
  // The format's fields are set one by one so the expected serverInit line can spell each of them
  // out: bpp32, depth24, be0, tc1, max255/255/255 and shift16/8/0.
  QovPixelFormat format;
  viewer::initPixelFormat(format);
  format.bitsPerPixel = 32;
  format.depth = 24;
  format.bigEndian = 0;
  format.trueColour = 1;
  format.redMax = format.greenMax = format.blueMax = 255;
  format.redShift = 16;
  format.greenShift = 8;
  format.blueShift = 0;
  return {
      {std::make_shared<viewer::VerifyServerIdentityTask>(), "VerifyServerIdentityTask",
       "verifyServerIdentity"},
      {std::make_shared<viewer::ValidatePasswordTask>(util::WipedString("open\0sesame", 11)),
       "ValidatePasswordTask", std::string("validatePassword open\0sesame", 28)},
      {std::make_shared<viewer::DesktopResizeTask>(65535, 1), "DesktopResizeTask",
       "desktopResize 65535x1"},
      {std::make_shared<viewer::CredentialsTask>(true, false), "CredentialsTask",
       "credentials 1 0"},
      {std::make_shared<viewer::RegionUpdateTask>(-2, 3, 32767, -32768), "RegionUpdateTask",
       "regionUpdate -2,3,32767,-32768"},
      {std::make_shared<viewer::CursorUpdateTask>(cursor(3, 2)), "CursorUpdateTask",
       "postCursorUpdate 3x2"},
      {std::make_shared<viewer::ServerCutTextTask>(std::string("cut\0text", 8)),
       "ServerCutTextTask", std::string("serverCutText cut\0text", 22)},
      {std::make_shared<viewer::ServerInitTask>(1920, 1080, "desk", format), "ServerInitTask",
       "serverInit 1920x1080 desk bpp32 depth24 be0 tc1 max255/255/255 shift16/8/0"},
      {std::make_shared<viewer::SessionErrorTask>(QovViewerErrorConnectionClosed, -3),
       "SessionErrorTask", "sessionError 12 -3"},
      {std::make_shared<viewer::SessionLogTask>("Engine", 4000000000u, "line"), "SessionLogTask",
       "sessionLog Engine|4000000000|line"},
      {std::make_shared<viewer::CommandStringConnectionTask>(), "CommandStringConnectionTask",
       "commandStringConnection"},
      {std::make_shared<viewer::StateChangedTask>(delegate, viewer::StateConnecting),
       "StateChangedTask", "stateChanged 6"},
      {std::make_shared<viewer::TearDownTask>(), "TearDownTask", ""},
  };
}

TEST_F(SessionTasks, EachTaskMakesItsOneHandlerCallWithItsValues) {
  const auto delegate = std::make_shared<StateDelegate>();
  for (const TaskCase& c : everyTask(delegate)) {
    SCOPED_TRACE(c.typeName);
    // The type name is checked for every case, including the tear-down that is then skipped.
    EXPECT_EQ(c.task->getTypeName(), c.typeName);
    if (c.call.empty()) continue;  // the tear-down calls nothing; see below
    // Counting from the current size keeps calls left by earlier iterations out of the check, so
    // each task must add exactly one call.
    const std::size_t before = session->calls().size();
    // Queued without a limit, then drained, so the call is recorded before it is read.
    executor.runTaskPtr(c.task, thread::kNoLimit);
    drain();
    const std::vector<std::string> calls = session->calls();
    ASSERT_EQ(calls.size(), before + 1);
    EXPECT_EQ(calls.back(), c.call);
  }
}

TEST_F(SessionTasks, ACursorIsSharedAndAnEmptyOneIsRefused) {
  // The session must receive this same shared pointer, so the check below compares pointers rather
  // than cursor contents.
  const std::shared_ptr<viewer::Cursor> shown = cursor(1, 1);
  executor.runTaskPtr(std::make_shared<viewer::CursorUpdateTask>(shown), thread::kNoLimit);
  drain();
  ASSERT_EQ(session->cursors.size(), 1u);
  EXPECT_EQ(session->cursors.read()[0], shown);
  // Building the task from a null cursor throws from its constructor, so an empty cursor can never
  // be queued.
  EXPECT_EQ(support::thrownFrom([] { viewer::CursorUpdateTask task(nullptr); }),
            "CursorUpdateTask");
}

// The case the tear-down leaves open: a callback task that lands between
// the tear-down and the stop task finds the session pointer empty.
TEST(SessionTaskRun, EveryTaskDoesNothingWithoutASession) {
  // Each task is run directly with an empty argument, the state a callback task sees when it runs
  // after the tear-down; it must return without a call and leave the argument null.
  const auto delegate = std::make_shared<StateDelegate>();
  for (const TaskCase& c : everyTask(delegate)) {
    SCOPED_TRACE(c.typeName);
    SessionTaskArgument empty;
    c.task->run(empty);
    EXPECT_EQ(empty, nullptr);
  }
}

// check is -1 for boxes that are accepted.
struct BoxCase {
  const char* name;
  QovRectangle box;
  const char* task;  // the regionUpdate call, or null when refused
  int check;         // which check refuses it: 0 left ... 5 bottom below top
};

TEST(RegionUpdateBox, CornersAreCheckedInOrderAndTheSizeIsNeverNegative) {
  // Boxes are left, top, right, bottom and the call reports x, y, width and height: {10, 20, 110,
  // 70} gives 10,20 with 110-10 = 100 and 70-20 = 50. Where two corners are bad, the
  // lower-numbered check must fire, so left and right both -1 hits check 0, and 32767,0,0,1 hits
  // check 4 instead of giving a size.
  const BoxCase cases[] = {
      {"a box", {10, 20, 110, 70}, "regionUpdate 10,20,100,50", -1},
      {"empty", {5, 5, 5, 5}, "regionUpdate 5,5,0,0", -1},
      {"the largest", {0, 0, 32767, 32767}, "regionUpdate 0,0,32767,32767", -1},
      {"left -1", {-1, 0, 10, 10}, nullptr, 0},
      {"top -1", {0, -1, 10, 10}, nullptr, 1},
      {"right -1", {0, 0, -1, 10}, nullptr, 2},
      {"bottom -1", {0, 0, 10, -1}, nullptr, 3},
      {"left and right -1", {-1, 0, -1, 10}, nullptr, 0},
      {"right before left", {20, 0, 10, 10}, nullptr, 4},
      {"bottom above top", {0, 20, 10, 10}, nullptr, 5},
      {"inverted across the whole range", {32767, 0, 0, 1}, nullptr, 4},
  };
  // The line of the first assertion seen for each check; any later case refused by the same check
  // must report that same line.
  std::vector<int> lines(6, 0);
  for (const BoxCase& c : cases) {
    SCOPED_TRACE(c.name);
    auto recording = std::make_shared<RecordingSession>();
    SessionTaskArgument session = recording;
    try {
      // fromBox throws before a task exists, so the ASSERT below is reached only for accepted
      // boxes.
      viewer::RegionUpdateTask task = viewer::RegionUpdateTask::fromBox(c.box);
      ASSERT_NE(c.task, nullptr);
      task.run(session);
      EXPECT_THAT(recording->calls(), ElementsAre(c.task));
    } catch (const util::Assertion& e) {
      ASSERT_EQ(c.task, nullptr);
      EXPECT_EQ(e.getFunction(), "regionUpdateEnd");
      // The first case of each check records its line; the next line then compares every case
      // against it.
      if (lines[c.check] == 0) lines[c.check] = e.getLine();
      EXPECT_EQ(e.getLine(), lines[c.check]);
    }
  }
  // Six checks, each on a line of its own, in the order listed.
  for (std::size_t i = 1; i < lines.size(); ++i) EXPECT_GT(lines[i], lines[i - 1]);
}

// A session whose destruction tells the test where it happened.
class ObservedSession : public RecordingSession {
 public:
  // Records the destroying thread in a log the test owns and outlives the session.
  explicit ObservedSession(support::SharedLog<std::thread::id>& destroyedOn)
      : mDestroyedOn(destroyedOn) {}
  ~ObservedSession() override { mDestroyedOn.add(std::this_thread::get_id()); }

 private:
  support::SharedLog<std::thread::id>& mDestroyedOn;
};

TEST(SessionStop, TheTearDownDestroysTheSessionOnItsOwnThread) {
  support::SharedLog<std::thread::id> destroyedOn;
  auto session = std::make_shared<ObservedSession>(destroyedOn);
  const std::weak_ptr<ObservedSession> watched = session;
  SessionTaskExecutor executor(thread::kSessionTaskQueueCapacity);
  executor.start();
  // The executor's argument now holds the second reference; the body below reads the runner's
  // thread id.
  executor.runTaskAndWait(SetSession(session));
  std::thread::id sessionThread;
  executor.runTaskAndWait(
      Body([&](SessionTaskArgument&) { sessionThread = std::this_thread::get_id(); }));
  // Dropping the test's reference here means the destructor must run wherever the argument is
  // emptied.
  session.reset();  // the executor's argument is the last owner
  // The tear-down empties the argument on the runner, so the destructor runs there, and the stop
  // queued with it lets join return.
  viewer::TearDownTask::queueWithStop(executor);
  executor.join();
  EXPECT_TRUE(watched.expired());
  EXPECT_THAT(destroyedOn.read(), ElementsAre(sessionThread));
}

// The same order, observed through the calls: nothing after the stop task.
TEST(SessionStop, NoTaskAfterTheStopTaskRuns) {
  auto session = std::make_shared<RecordingSession>();
  SessionTaskExecutor executor(thread::kSessionTaskQueueCapacity);
  executor.start();
  executor.runTaskAndWait(SetSession(session));
  // The gate keeps the runner busy so the cut-text, the tear-down with stop, and the later
  // cut-text are all queued before any of them runs.
  support::Latch gate;
  executor.runTaskPtr(std::make_shared<Body>([&](SessionTaskArgument&) { gate.wait(); }),
                      thread::kNoLimit);
  executor.runTaskPtr(std::make_shared<viewer::ServerCutTextTask>("before"), thread::kNoLimit);
  viewer::TearDownTask::queueWithStop(executor);
  // Queued after the stop task, so it must never reach the session.
  executor.runTaskPtr(std::make_shared<viewer::ServerCutTextTask>("after"), thread::kNoLimit);
  gate.open();
  executor.join();
  EXPECT_THAT(session->calls(), ElementsAre("serverCutText before"));
  // One owner left means the tear-down released the runner's copy even though a task followed it
  // in the queue.
  EXPECT_EQ(session.use_count(), 1);  // the runner's argument was emptied
}

// The session's own posting with a limit, on a queue of two waiting tasks
// behind a running task the test holds, in virtual time.
class LimitedPosting : public testing::Test {
 protected:
  // Capacity is 2: the gate-held body is taken off the queue and running, and the two cut-text
  // tasks then fill both slots, so any further post must wait.
  LimitedPosting() {
    executor.start();
    executor.runTaskAndWait(SetSession(session));
    executor.runTaskPtr(std::make_shared<Body>([this](SessionTaskArgument&) { gate.wait(); }),
                        thread::kNoLimit);
    for (const char* text : {"one", "two"}) {
      executor.runTaskPtr(std::make_shared<viewer::ServerCutTextTask>(text), thread::kNoLimit);
    }
  }
  // The gate opens before stop so the held body returns, the runner can reach the stop, and join
  // can finish.
  ~LimitedPosting() override {
    gate.open();
    executor.stop();
    executor.join();
  }
  // Posts the log task from another thread (the engine's viewer thread).
  std::future<bool> postLog() {
    // The post blocks until room or the deadline, so it runs on its own thread while the test
    // thread drives the virtual clock.
    return std::async(std::launch::async, [this] {
      return viewer::runSessionTask(
          executor, std::make_shared<viewer::SessionLogTask>("Engine", 1, "line"),
          viewer::kSessionTaskWaitMs);
    });
  }

  std::shared_ptr<support::DeadlineClock> clock = support::DeadlineClock::create();
  std::shared_ptr<RecordingSession> session = std::make_shared<RecordingSession>();
  // The executor times its waits on the virtual clock, so the wait limit passes only when the test
  // advances it.
  SessionTaskExecutor executor{2, clock->clock()};
  support::Latch gate;
};

TEST_F(LimitedPosting, AQueueStillFullAfterTheWaitDropsTheTaskWithOneLine) {
  testing::internal::CaptureStderr();
  std::future<bool> posted = postLog();
  // Moving virtual time to the limit with the queue still full makes the post give up: it returns
  // false and writes exactly one error line.
  clock->runTo(viewer::kSessionTaskWaitMs);
  const bool queued = posted.get();
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_FALSE(queued);
  EXPECT_THAT(err, testing::MatchesRegex("RedivoRod: Error: SessionTask\\.cpp: [0-9]+: runTask: "
                                         "TimeoutException: [^\n]*\n"));
  gate.open();
  // After the gate opens, the two waiting tasks still run in order, and the dropped log task never
  // does.
  executor.runTaskAndWait(Body());
  EXPECT_THAT(session->calls(), ElementsAre("serverCutText one", "serverCutText two"));
}

TEST_F(LimitedPosting, RoomWithinTheWaitQueuesTheTask) {
  std::future<bool> posted = postLog();
  // Waits until the poster is blocked on its deadline without moving time, so the room found after
  // the gate opens is inside the wait.
  clock->awaitDeadline(viewer::kSessionTaskWaitMs);
  gate.open();  // the held task returns and the runner takes the next one
  EXPECT_TRUE(posted.get());
  executor.runTaskAndWait(Body());
  EXPECT_THAT(session->calls(),
              ElementsAre("serverCutText one", "serverCutText two", "sessionLog Engine|1|line"));
}

// The session manager as the reconnect runnable sees it: writes each
// connect, with the clock's time, into a record the test owns.
class RecordingManager : public viewer::ISessionManager {
 public:
  // Each connect is recorded as handle@virtual time, so a test can check both which handle and
  // when.
  RecordingManager(support::DeadlineClock& clock, support::SharedLog<std::string>& connects)
      : mClock(clock), mConnects(connects) {}
  void broadcastPointerEvent(const viewer::PointerEvent&, viewer::SessionHandle) override {}
  void connect(viewer::SessionHandle handle) override {
    mConnects.add(std::to_string(handle) + "@" + std::to_string(mClock.nowMs()));
  }

 private:
  support::DeadlineClock& mClock;
  support::SharedLog<std::string>& mConnects;
};

class Reconnect : public testing::Test {
 protected:
  // The runner uses the virtual clock, so scheduled tasks fire only as the test advances it.
  Reconnect() { runner.start(); }
  // Waits until the runner has run what was due, then ends it.
  void finish() {
    while (runner.getWaitingCount() != 0) std::this_thread::yield();
    // Stopping only after the waiting count reaches zero makes sure the due task ran before the
    // record is read.
    runner.stop();
    runner.join();
  }

  support::SharedLog<std::string> connects;
  std::shared_ptr<support::DeadlineClock> clock = support::DeadlineClock::create();
  std::shared_ptr<RecordingManager> manager = std::make_shared<RecordingManager>(*clock, connects);
  thread::DelayedTaskRunner runner{clock->clock()};
};

TEST_F(Reconnect, TheManagerIsAskedToConnectTheHandleAfterTheWait) {
  // Scheduled for 3000 ms; awaitDeadline only confirms the runner is waiting on that deadline, so
  // nothing may connect before runTo moves time there.
  runner.schedule(std::make_shared<viewer::DelayedConnectTask>(manager, 7), 3000);
  clock->awaitDeadline(3000);
  EXPECT_EQ(connects.size(), 0u);
  clock->runTo(3000);
  finish();
  // The time recorded is 3000, so the connect ran at the deadline and not earlier.
  EXPECT_THAT(connects.read(), ElementsAre("7@3000"));
}

TEST_F(Reconnect, NothingHappensOnceTheManagerHasGone) {
  // The manager is dropped before the deadline; the task must not keep it alive, so firing at 1000
  // connects nothing.
  runner.schedule(std::make_shared<viewer::DelayedConnectTask>(manager, 7), 1000);
  clock->awaitDeadline(1000);
  manager.reset();
  clock->runTo(1000);
  finish();
  EXPECT_EQ(connects.size(), 0u);
}

}  // namespace
