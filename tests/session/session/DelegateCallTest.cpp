// Delegate calls: how a session binds a call and delivers it where the
// delegate asks, with the stand-in platform's main loop run by the test
// thread (the browser's main thread) and a second thread playing the session
// thread.
#include "session/DelegateCall.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "session/Cursor.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionStateDelegate.h"
#include "support/pp/PluginHost.h"
#include "support/thread/SharedLog.h"
#include "support/thread/ThrownFrom.h"
#include "thread/nacl/MainThreadDispatcher.h"

namespace {

using testing::ElementsAre;
using viewer::DelegateCall;
using viewer::SessionDelegate;
using viewer::WeakSessionManager;

struct Heard {
  std::string call;
  std::thread::id thread;
};
using Record = support::SharedLog<Heard>;

// A delegate of every kind that writes each call it hears into a record the
// test owns (so the record outlives the delegate).
class RecordingDelegate : public viewer::SessionLifecycleDelegate,
                          public viewer::SessionLogDelegate,
                          public viewer::SessionStateDelegate,
                          public viewer::SessionFrameBufferDelegate,
                          public viewer::SessionClipboardDelegate,
                          public viewer::SessionCursorDelegate {
 public:
  // answer is what getCallbackThread reports, which decides where DelegateCall delivers.
  RecordingDelegate(Record& record, CallbackThread answer) : mRecord(record), mAnswer(answer) {}

  std::string getTypeName() const override { return "RecordingDelegate"; }
  CallbackThread getCallbackThread() override { return mAnswer; }

  void onDelegateAdded(const WeakSessionManager& manager, int handle) override {
    hear("added", manager, handle, "");
  }
  void onSessionStarted(const WeakSessionManager& manager, int handle) override {
    hear("started", manager, handle, "");
  }
  void onSessionStopped(const WeakSessionManager& manager, int handle) override {
    hear("stopped", manager, handle, "");
  }
  void onLog(const WeakSessionManager& manager, int handle, const std::string& category,
             unsigned int level, const std::string& text) override {
    hear("log", manager, handle, category + "|" + std::to_string(level) + "|" + text);
  }
  void onStateChanged(const WeakSessionManager& manager, int handle,
                      viewer::SessionState state) override {
    hear("state", manager, handle, std::to_string(state));
  }
  void onRegionUpdate(const WeakSessionManager& manager, int handle, short x, short y,
                      short width, short height) override {
    hear("region", manager, handle,
         std::to_string(x) + "," + std::to_string(y) + "," + std::to_string(width) + "," +
             std::to_string(height));
  }
  void onSizeChange(const WeakSessionManager& manager, int handle, unsigned short width,
                    unsigned short height) override {
    hear("size", manager, handle, std::to_string(width) + "x" + std::to_string(height));
  }
  void onServerClipboardChange(const WeakSessionManager& manager, int handle,
                               const std::string& text) override {
    hear("clipboard", manager, handle, text);
  }
  void onCursorUpdate(const WeakSessionManager& manager, int handle,
                      const std::shared_ptr<viewer::Cursor>& cursor) override {
    // Keeps each cursor so tests can compare shared pointer identity, not just contents.
    cursors.push_back(cursor);
    hear("cursor", manager, handle, std::to_string(cursor->getSize().width));
  }

  std::vector<std::shared_ptr<viewer::Cursor>> cursors;

 private:
  // "<what> <handle> <values>", with "!" when the manager pointer is empty.
  void hear(const char* what, const WeakSessionManager& manager, int handle,
            const std::string& values) {
    // "added 4" from a live manager, or "state 4 ! 0" from an expired one.
    std::string call = std::string(what) + " " + std::to_string(handle);
    if (manager.expired()) call += " !";
    if (!values.empty()) call += " " + values;
    mRecord.add(Heard{call, std::this_thread::get_id()});
  }

  Record& mRecord;
  const CallbackThread mAnswer;
};

// Just the call texts, in the order heard, without threads.
std::vector<std::string> calls(const Record& record) {
  std::vector<std::string> out;
  for (const Heard& heard : record.read()) out.push_back(heard.call);
  return out;
}

// Stands in for the session manager the session hands to every call.
struct Manager {};

class DelegateDelivery : public testing::Test {
 protected:
  // Runs `body` on a thread of its own (the session thread) and waits for it.
  void onSessionThread(const std::function<void()>& body) {
    // Joins before returning, so body and everything it captures by reference stay valid for the
    // whole run. The thread id is kept so deliveries can be attributed to it.
    std::thread session([&] {
      sessionThread = std::this_thread::get_id();
      body();
    });
    session.join();
  }

  Record record;
  support::PluginHost host;  // its loop is the main thread's, run by this thread
  thread::MainThreadDispatcher dispatcher;
  // Owns the object whose lifetime the manager pointer follows, for the whole test.
  const std::shared_ptr<Manager> managerObject = std::make_shared<Manager>();
  // Only its emptiness is visible through a delegate call.
  const WeakSessionManager manager =
      std::weak_ptr<viewer::SessionManager>(std::shared_ptr<viewer::SessionManager>(
          managerObject, reinterpret_cast<viewer::SessionManager*>(managerObject.get())));
  std::thread::id sessionThread;
};

// When the test drops its only strong delegate reference: before runTask, after runTask returns
// but before the loop runs, or never.
enum class Gone { kAtPosting, kAtDelivery, kNever };
enum class Outcome { kAfterPump, kBeforeReturn, kDropped, kThrows };

struct DeliveryCase {
  const char* name;
  // 0 and 1 are cast to CallbackThread just as MainThread and SessionThread are used elsewhere. 7
  // is outside both.
  int answer;  // what getCallbackThread answers
  Gone gone;
  bool emptyCall;
  Outcome outcome;
};

TEST_F(DelegateDelivery, AnswerAndLifetimeDecideWhereAndWhetherACallArrives) {
  // The table expects answer 0 to be heard on this thread only at drain, and 1 to be heard on the
  // session thread before runTask returns. 7 makes runTask throw unless the delegate was already
  // gone, and so does an empty call unless the delegate was already gone.
  const DeliveryCase cases[] = {
      {"main thread, alive", 0, Gone::kNever, false, Outcome::kAfterPump},
      {"main thread, gone at posting", 0, Gone::kAtPosting, false, Outcome::kDropped},
      {"main thread, gone at delivery", 0, Gone::kAtDelivery, false, Outcome::kDropped},
      {"session thread, alive", 1, Gone::kNever, false, Outcome::kBeforeReturn},
      {"session thread, gone at posting", 1, Gone::kAtPosting, false, Outcome::kDropped},
      // Already delivered when the owner lets go.
      {"session thread, gone at delivery", 1, Gone::kAtDelivery, false, Outcome::kBeforeReturn},
      {"answer 7, alive", 7, Gone::kNever, false, Outcome::kThrows},
      {"answer 7, gone at posting", 7, Gone::kAtPosting, false, Outcome::kDropped},
      {"answer 7, gone at delivery", 7, Gone::kAtDelivery, false, Outcome::kThrows},
      {"session thread, empty call", 1, Gone::kNever, true, Outcome::kThrows},
      {"session thread, empty call, gone", 1, Gone::kAtPosting, true, Outcome::kDropped},
  };
  for (const DeliveryCase& c : cases) {
    SCOPED_TRACE(c.name);
    Record heard;
    auto delegate = std::make_shared<RecordingDelegate>(
        heard, static_cast<SessionDelegate::CallbackThread>(c.answer));
    const std::weak_ptr<viewer::SessionStateDelegate> weak = delegate;
    DelegateCall::Call call =
        c.emptyCall ? nullptr
                    : DelegateCall::stateChanged(weak, manager, 5, viewer::StateConnected);
    if (c.gone == Gone::kAtPosting) delegate.reset();

    std::string thrown;
    std::size_t heardBeforeReturn = 0;
    onSessionThread([&] {
      // thrownFrom yields the name the thrown exception reports, or an empty string when nothing
      // is thrown.
      thrown = support::thrownFrom([&] { DelegateCall::runTask(weak, call, dispatcher); });
      // Counted on the session thread before it ends, which separates delivery inside runTask from
      // delivery later at drain.
      heardBeforeReturn = heard.size();
    });
    call.reset();  // the session keeps no reference to a call it delivered
    // For answer 1 the call has already run, so this release cannot undo it. For answer 0 the
    // posted task finds the delegate gone.
    if (c.gone == Gone::kAtDelivery) delegate.reset();
    // Runs every posted task here, on the test thread.
    host.drain();

    switch (c.outcome) {
      case Outcome::kAfterPump:
        EXPECT_EQ(heardBeforeReturn, 0u);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard.read()[0].thread, std::this_thread::get_id());
        break;
      case Outcome::kBeforeReturn:
        EXPECT_EQ(heardBeforeReturn, 1u);
        ASSERT_EQ(heard.size(), 1u);
        EXPECT_EQ(heard.read()[0].thread, sessionThread);
        break;
      case Outcome::kDropped:
        EXPECT_EQ(heard.size(), 0u);
        break;
      case Outcome::kThrows:
        EXPECT_EQ(thrown, "runTask");
        EXPECT_EQ(heard.size(), 0u);
        break;
    }
    // Only the throwing cases may report a thrower.
    if (c.outcome != Outcome::kThrows) {
      EXPECT_EQ(thrown, "");
    }
    if (c.outcome == Outcome::kAfterPump || c.outcome == Outcome::kBeforeReturn) {
      EXPECT_THAT(calls(heard), ElementsAre("state 5 17"));
    }
  }
}

// For the main thread, runTask passes the empty call on, and the dispatcher is the one that
// throws. For the session thread, runTask itself refuses, as the table's empty-call row expects.
TEST_F(DelegateDelivery, AnEmptyCallForTheMainThreadIsRefusedByTheDispatcher) {
  auto delegate = std::make_shared<RecordingDelegate>(record, SessionDelegate::MainThread);
  const std::weak_ptr<viewer::SessionStateDelegate> weak = delegate;
  EXPECT_EQ(support::thrownFrom([&] { DelegateCall::runTask(weak, nullptr, dispatcher); }),
            "dispatch");
}

// Each builder reaches its operation with its values; the delegate hears
// them on the main thread after a pump.
TEST_F(DelegateDelivery, EveryBuiltCallReachesItsOperationWithItsValues) {
  // One delegate seen through six interfaces, so every builder can reach it.
  auto delegate = std::make_shared<RecordingDelegate>(record, SessionDelegate::MainThread);
  const std::weak_ptr<viewer::SessionLifecycleDelegate> lifecycle = delegate;
  const std::weak_ptr<viewer::SessionLogDelegate> log = delegate;
  const std::weak_ptr<viewer::SessionStateDelegate> state = delegate;
  const std::weak_ptr<viewer::SessionFrameBufferDelegate> frameBuffer = delegate;
  const std::weak_ptr<viewer::SessionClipboardDelegate> clipboard = delegate;
  const std::weak_ptr<viewer::SessionCursorDelegate> cursor = delegate;
  const std::vector<uint8_t> pixels(8 * 3, 0x5a);
  const QovViewerCursor image{pixels.data(), 8, 2, 3, 1, 2};

  // Each built Runnable goes straight to the dispatcher, skipping runTask, so the delegate's
  // answer plays no part here.
  const std::shared_ptr<thread::Runnable> built[] = {
      DelegateCall::delegateAdded(lifecycle, manager, 4),
      DelegateCall::delegateAdded(cursor, manager, 4),
      DelegateCall::sessionStarted(lifecycle, manager, 4),
      DelegateCall::sessionStopped(lifecycle, manager, 4),
      DelegateCall::log(log, manager, 4, "Session State Change", 0,
                        viewer::sessionStateName(viewer::StatePreparingDesktop) + " -> " +
                            viewer::sessionStateName(viewer::StateConnected)),
      DelegateCall::stateChanged(state, manager, 4, viewer::StateError),
      DelegateCall::sizeChange(frameBuffer, manager, 4, 1920, 1080),
      // Sizes kept as 32-bit values reach the operation narrowed to 16 bits.
      DelegateCall::sizeChange(frameBuffer, manager, 4, 70000, 65541),
      DelegateCall::regionUpdate(frameBuffer, manager, 4, 10, 20, 100, 50),
      DelegateCall::regionUpdate(frameBuffer, manager, 4, -1, 32767, 0, -32768),
      DelegateCall::serverClipboardChange(clipboard, manager, 4, std::string("a\0b", 3)),
      DelegateCall::cursorUpdate(cursor, manager, 4, viewer::Cursor::create(image)),
      DelegateCall::stateChanged(state, WeakSessionManager(), 4, viewer::StateIdle),
  };
  // Posted in order, then heard in the same order when drained.
  for (const auto& call : built) dispatcher.dispatch(call);
  host.drain();
  EXPECT_THAT(calls(record),
              ElementsAre("added 4", "added 4", "started 4", "stopped 4",
                          "log 4 Session State Change|0|StatePreparingDesktop -> StateConnected",
                          "state 4 21", "size 4 1920x1080", "size 4 4464x5",
                          "region 4 10,20,100,50", "region 4 -1,32767,0,-32768",
                          std::string("clipboard 4 a\0b", 15), "cursor 4 2", "state 4 ! 0"));
}

// The values are copied when the call is built: changing the caller's
// strings afterwards changes nothing the delegate hears.
TEST_F(DelegateDelivery, ArgumentsAreCopiedWhenTheCallIsBuilt) {
  auto delegate = std::make_shared<RecordingDelegate>(record, SessionDelegate::MainThread);
  const std::weak_ptr<viewer::SessionLogDelegate> log = delegate;
  const std::weak_ptr<viewer::SessionClipboardDelegate> clipboard = delegate;
  char category[] = "Engine";
  std::string text = "first";
  std::string clip = "clip";
  DelegateCall::runTask(log, DelegateCall::log(log, manager, 2, category, 3, text), dispatcher);
  DelegateCall::runTask(clipboard, DelegateCall::serverClipboardChange(clipboard, manager, 2, clip),
                        dispatcher);
  // Had the text been read only at delivery, the delegate would hear "Xngine", "changed" and an
  // empty clipboard.
  category[0] = 'X';
  text.assign("changed");
  clip.clear();
  host.drain();
  EXPECT_THAT(calls(record), ElementsAre("log 2 Engine|3|first", "clipboard 2 clip"));
}

TEST_F(DelegateDelivery, TwoCursorDelegatesShareOneCursor) {
  Record other;
  auto first = std::make_shared<RecordingDelegate>(record, SessionDelegate::MainThread);
  // The first delegate hears at drain on this thread. The second hears inside runTask, here also
  // on this thread.
  auto second = std::make_shared<RecordingDelegate>(other, SessionDelegate::SessionThread);
  const std::vector<uint8_t> pixels(4, 1);
  const QovViewerCursor image{pixels.data(), 4, 1, 1, 0, 0};
  const std::shared_ptr<viewer::Cursor> cursor = viewer::Cursor::create(image);
  for (const std::weak_ptr<viewer::SessionCursorDelegate>& delegate :
       {std::weak_ptr<viewer::SessionCursorDelegate>(first),
        std::weak_ptr<viewer::SessionCursorDelegate>(second)}) {
    DelegateCall::runTask(delegate, DelegateCall::cursorUpdate(delegate, manager, 1, cursor),
                          dispatcher);
  }
  host.drain();
  ASSERT_EQ(first->cursors.size(), 1u);
  ASSERT_EQ(second->cursors.size(), 1u);
  // Both hold the same Cursor object, not copies of it.
  EXPECT_EQ(first->cursors[0], cursor);
  EXPECT_EQ(second->cursors[0], cursor);
}

// The owner releases its delegate on the main thread while the session
// thread keeps building and delivering calls to it: every call is heard in
// full or not at all, none after the release, and the weak pointers are the
// only link between the threads.
TEST_F(DelegateDelivery, ADelegateReleasedOnTheMainThreadDuringDelivery) {
  // Enough calls that some are still in flight when the owner lets go.
  constexpr int kCalls = 2000;
  for (const auto answer : {SessionDelegate::MainThread, SessionDelegate::SessionThread}) {
    SCOPED_TRACE(answer);
    Record heard;
    auto owner = std::make_shared<RecordingDelegate>(heard, answer);
    const std::weak_ptr<viewer::SessionStateDelegate> weak = owner;
    // How many runTask calls have returned so far.
    std::atomic<int> posted{0};
    std::thread session([&] {
      for (int i = 0; i < kCalls; ++i) {
        DelegateCall::runTask(weak, DelegateCall::stateChanged(weak, manager, 1,
                                                               viewer::StateConnected),
                              dispatcher);
        posted.store(i + 1);
      }
    });
    // Release once some calls have been heard, while more are in flight.
    const auto someHeard = [&] { return heard.size() >= 10 || posted.load() == kCalls; };
    if (answer == SessionDelegate::MainThread) {
      // Main-thread calls run only while this thread pumps the loop. Session-thread calls run on
      // the session thread itself.
      host.pumpUntil(someHeard);
    } else {
      while (!someHeard()) std::this_thread::yield();  // nothing reaches the loop
    }
    // For main-thread calls nothing runs between these two counts, since only this thread pumps
    // the loop.
    const std::size_t heardAtRelease = heard.size();
    owner.reset();
    const std::size_t heardAfterRelease = heard.size();
    session.join();
    // Tasks still queued run now and must find the delegate gone.
    host.drain();
    // A call in progress on the session thread when the owner let go still
    // completes; nothing starts afterwards.
    EXPECT_LE(heard.size(), heardAfterRelease + 1);
    EXPECT_GE(heard.size(), heardAtRelease);
    EXPECT_TRUE(weak.expired());
    // Every call heard must be complete and correct.
    for (const std::string& call : calls(heard)) EXPECT_EQ(call, "state 1 17");
  }
}

}  // namespace
