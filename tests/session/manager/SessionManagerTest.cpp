// The session manager's creation, start, handles and session creation with
// fake sessions, on the fake engine table and a fake clock.
#include "manager/SessionManager.h"

#include <dirent.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <set>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manager/SessionFinalizerStartTask.h"
#include "manager/SessionFinalizerTask.h"
#include "support/manager/FakeSession.h"
#include "support/manager/ManagerFixture.h"
#include "session/manager/TestDelegates.h"
#include "support/plat/StderrCapture.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/FakeClock.h"
#include "util/Assertion.h"
#include "session/ZombieSession.h"
#include "thread/ThreadLocal.h"
#include "thread/ThreadLocalFactory.h"
#include "thread/task/Future.h"
#include "util/Exception.h"

namespace {

using managertest::FakeSession;
using managertest::Manager;
using managertest::threadCount;
using managertest::threadCountBackTo;
using testing::ElementsAre;
using testing::HasSubstr;
using testing::IsEmpty;
using viewer::SessionManager;

// Handles come from a counter that moves on even when creation fails: with `failing` set to
// "setup" the fake session throws from its setup after handle 3 has been taken, so the next
// success gets 4 and the handle list skips 3.
TEST_F(Manager, HandlesCountFromOneAndAreNeverGivenAgain) {
  auto manager = SessionManager::create(options());
  EXPECT_EQ(manager->createSession(), 1);
  EXPECT_EQ(manager->createSession(), 2);
  failing = {"setup"};
  EXPECT_THROW(manager->createSession(), util::Exception);  // spends 3
  failing.clear();
  EXPECT_EQ(manager->createSession(), 4);
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2, 4));
  EXPECT_EQ(manager->getTypeName(), "SessionManager");
  EXPECT_EQ(manager->getCallbackThread(), viewer::SessionDelegate::SessionThread);
}

// The first entry in the fake session's call record must be "setup", recorded on a real thread
// other than the test's, so setup ran on a session thread before createSession returned.
TEST_F(Manager, TheSetupTaskRanFirstOnTheSessionThreadAndFinishedBeforeCreateReturns) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  // The record holds the session weakly, so an empty lock here would mean the manager had already
  // let it go.
  const auto session = made.back().session.lock();
  ASSERT_TRUE(session);
  // Nothing but direct calls follows setup here, so the record is already
  // complete when createSession returns.
  ASSERT_FALSE(session->calls().empty());
  EXPECT_EQ(session->calls().front(), "setup");
  EXPECT_NE(session->setupThread, std::this_thread::get_id());
  EXPECT_NE(session->setupThread, std::thread::id());
  // The parts handed to the session carry the first handle and a weak reference back to this
  // manager.
  EXPECT_EQ(made.back().parts.handle, 1);
  EXPECT_EQ(made.back().parts.manager.lock(), manager);
}

// The handle after 0x7ffffffe is refused with an assertion from allocateSessionHandle, and neither
// the thread count nor the number of fake sessions made grows, so the refusal comes before any
// thread or session exists.
TEST_F(Manager, TheLastHandleIsRefusedBeforeAnyThreadStarts) {
  auto manager = SessionManager::create(options());
  manager->setNextHandle(0x7ffffffe);
  EXPECT_EQ(manager->createSession(), 0x7ffffffe);
  // Taken just before the refused call so any thread it left behind would show against this count.
  const int threads = threadCount();
  try {
    manager->createSession();
    ADD_FAILURE() << "no assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "allocateSessionHandle");
  }
  EXPECT_EQ(threadCountBackTo(threads), threads);
  EXPECT_EQ(made.size(), 1u);
  // Still usable, from another thread too: the lock was let go.
  std::thread other([&] {
    // A non-zero context is accepted here, and the refused handle never joined the list.
    manager->setNativeContext(3);
    EXPECT_THAT(manager->getSessionHandles(), ElementsAre(0x7ffffffe));
  });
  other.join();
}

// Counts the thread-local objects it makes.
class CountingFactory : public thread::ThreadLocalFactory {
 public:
  // Each call yields a distinct ThreadLocal and adds one to `made`, so the test can count the
  // calls the sessions cause.
  std::shared_ptr<thread::ThreadLocal> createThreadLocal() override {
    ++made;
    return std::make_shared<thread::ThreadLocal>();
  }
  // Atomic because it is read by the test while the calls may come from another thread.
  std::atomic<int> made{0};
};

// A factory set after create still reaches every later session: two sessions make two
// thread-locals.
TEST_F(Manager, SessionThreadsTakeTheThreadLocalFactoryGivenLast) {
  auto manager = SessionManager::create(options());
  auto factory = std::make_shared<CountingFactory>();
  manager->setThreadLocalFactory(factory);
  manager->createSession();
  manager->createSession();
  EXPECT_EQ(factory->made.load(), 2);
}

// The context given to create is 9; setting 0 throws an assertion from setNativeContext and leaves
// 9 in place, which the next session then receives along with the same executor the record holds.
TEST_F(Manager, AZeroNativeContextIsRefusedAndTheOldOneKept) {
  auto manager = SessionManager::create(9, options());
  try {
    manager->setNativeContext(0);
    ADD_FAILURE() << "no assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "setNativeContext");
  }
  manager->createSession();
  EXPECT_EQ(made.back().parts.nativeContext, 9);
  EXPECT_EQ(made.back().parts.executor, made.back().executor.lock());
}

// Without a context argument the session's parts carry 0.
TEST_F(Manager, ASessionCreatedWithoutANativeContextGetsNone) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  EXPECT_EQ(made.back().parts.nativeContext, 0);
}

// One way to make the second createSession fail, either from inside the fake session or from the
// probe that the options call with the name of each step.
struct FailureCase {
  const char* label;
  std::set<std::string> sessionFails;  // what the fake session throws from
  const char* probeStep;               // where the step probe throws, or null
  bool assertion;                      // the probe throws util::Assertion
};

// The probe reads failAt and assertion by reference, so it stays quiet through create and the
// first session and only fails the chosen step of the second. A plain exception is logged to
// stderr and surfaces naming createSession, while an assertion passes through as is. Either way no
// thread, handle, pointer queue or fake session of the failed attempt may remain.
TEST_F(Manager, ACreationFailingAtAnyStepLeavesNothingBehind) {
  const std::vector<FailureCase> cases = {
      {"setup throws", {"setup"}, nullptr, false},
      {"a delegate hand-over throws", {"addDelegate"}, nullptr, false},
      {"a parameter hand-over throws", {"setParameter"}, nullptr, false},
      {"starting the session thread", {}, "startSessionThread", false},
      {"making the session", {}, "createSession", false},
      {"subscribing to its end", {}, "subscribe", false},
      {"before set-up", {}, "setup", false},
      {"registering it", {}, "appendContext", false},
      {"handing settings over", {}, "handOverSettings", false},
      {"giving it a pointer queue", {}, "addPointerQueue", false},
      {"after everything", {}, "return", false},
      {"an assertion after everything", {}, "return", true},
  };
  for (const FailureCase& c : cases) {
    SCOPED_TRACE(c.label);
    const char* failAt = nullptr;
    bool assertion = false;
    auto manager = SessionManager::create(options([&](const char* step) {
      if (failAt != nullptr && std::string(step) == failAt) {
        if (assertion) throw util::Assertion(__FILE__, __LINE__, "probe");
        UTIL_THROW(util::Exception);
      }
    }));
    // A remembered parameter and quality give the hand-over steps something to call, so the
    // setParameter and handOverSettings cases can fail at all.
    manager->rememberParameter("RequestUpdatesEvent", "1");
    manager->rememberQuality(viewer::QualityZrle8);
    EXPECT_EQ(manager->createSession(), 1);
    // Counted after the first session so the failed creation is judged against a manager that
    // already runs one.
    const int threads = threadCount();

    failing = c.sessionFails;
    failAt = c.probeStep;
    assertion = c.assertion;
    std::string lines;
    if (c.assertion) {
      EXPECT_THROW(manager->createSession(), util::Assertion);
    } else {
      lines = support::captureStderr([&] {
        try {
          manager->createSession();
          ADD_FAILURE() << "no exception";
        } catch (const util::Exception& e) {
          EXPECT_EQ(e.getFunction(), "createSession");
        }
      });
      EXPECT_THAT(lines, HasSubstr(": createSession: "));
    }
    EXPECT_EQ(threadCountBackTo(threads), threads);
    EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1));
    EXPECT_FALSE(manager->hasPointerQueue(2));
    EXPECT_TRUE(manager->hasPointerQueue(1));
    EXPECT_EQ(alive->load(), 1);  // the failed session has gone

    failing.clear();
    failAt = nullptr;
    // Handle 2 was spent by the failed attempt, so the next success gets 3.
    EXPECT_EQ(manager->createSession(), 3);
    // The records are shared by every case of the loop; clearing them keeps the next case from
    // seeing this one's sessions.
    made.clear();
    manager->drainManagerThread();  // so the last owner is this thread
    manager.reset();
    // With the manager gone no fake session of this case is left.
    EXPECT_EQ(alive->load(), 0);
  }
}

// With the factory nulled the manager builds sessions itself on the fake engine table; handles,
// pointer queues and thread teardown must behave as they do with fake sessions.
TEST_F(Manager, WithoutAFactoryTheManagerMakesLiveSessionsOnTheEngineTable) {
  const int baseline = threadCount();
  SessionManager::Options o = options();
  o.sessionFactory = nullptr;
  auto manager = SessionManager::create(7, o);
  EXPECT_EQ(manager->createSession(), 1);
  EXPECT_EQ(manager->createSession(), 2);
  EXPECT_THAT(manager->getSessionHandles(), ElementsAre(1, 2));
  EXPECT_TRUE(manager->hasPointerQueue(2));
  manager.reset();
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
}

// Each case remembers some settings on a fresh manager, then lists the calls the new session must
// receive.
struct SettingsCase {
  const char* label;
  std::function<void(SessionManager&, managertest::Objects&)> remember;
  // The expected calls omit the two that every session gets first; the test adds them.
  std::vector<std::string> calls;  // after setup and the manager itself
};


// Everything is remembered in an order unlike the order it is handed over in, parameters b, a, c
// among it, so the test checks the sorting. The cursor delegate is remembered but never handed to
// the session, and no key provider is given.
void rememberEverything(SessionManager& m, managertest::Objects& o) {
  m.rememberQuality(viewer::QualityZrle8);
  m.rememberPixelFormat(managertest::format16());
  m.rememberProvider(std::weak_ptr<viewer::SessionQualityProvider>(o.quality));
  m.rememberProvider(std::weak_ptr<viewer::SessionMetaDataProvider>(o.metaData));
  m.rememberProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(o.commandString));
  m.rememberParameter("b", "2");
  m.rememberParameter("a", "1");
  m.rememberParameter("c", "3");
  m.rememberDelegate(std::weak_ptr<viewer::SessionFrameBufferDelegate>(o.frameBuffer));
  m.rememberDelegate(std::weak_ptr<viewer::SessionCursorDelegate>(o.cursor));
  m.rememberDelegate(std::weak_ptr<viewer::SessionStateDelegate>(o.state));
  m.rememberDelegate(std::weak_ptr<viewer::SessionClipboardDelegate>(o.clipboard));
  m.rememberDelegate(std::weak_ptr<viewer::SessionLogDelegate>(o.log));
  m.rememberDelegate(std::weak_ptr<viewer::SessionLifecycleDelegate>(o.lifecycle));
}

// Expected order: setup, the manager itself as lifecycle delegate, the delegates in the fixed
// order lifecycle, log, clipboard, state, frameBuffer, then parameters sorted by name, providers
// commandString, metaData, quality, then pixel format and quality. QualityZrle8 shows as
// "setQuality 3" and QualityAutomatic as "setQuality 0".
TEST_F(Manager, ANewSessionGetsTheRememberedSettingsDirectCallsFirst) {
  const std::vector<SettingsCase> cases = {
      {"nothing remembered", [](SessionManager&, managertest::Objects&) {}, {}},
      {"everything: delegates by list, parameters by name, providers by kind, then format and "
       "quality",
       rememberEverything,
       {"addDelegate lifecycle L", "addDelegate log G", "addDelegate clipboard C",
        "addDelegate state S", "addDelegate frameBuffer F", "setParameter a=1",
        "setParameter b=2", "setParameter c=3", "setProvider commandString",
        "setProvider metaData", "setProvider quality", "setPixelFormat 16", "setQuality 3"}},
      {"delegates of one kind in the order given; cursor never",
       [](SessionManager& m, managertest::Objects& o) {
         // Kept in `keep` so its weak pointer is still live when the session is made.
         auto second = std::make_shared<managertest::StateDelegate>("S2");
         o.keep.push_back(second);
         m.rememberDelegate(std::weak_ptr<viewer::SessionCursorDelegate>(o.cursor));
         m.rememberDelegate(std::weak_ptr<viewer::SessionStateDelegate>(second));
         m.rememberDelegate(std::weak_ptr<viewer::SessionStateDelegate>(o.state));
       },
       {"addDelegate state S2", "addDelegate state S"}},
      {"a parameter given twice keeps its last value",
       [](SessionManager& m, managertest::Objects&) {
         m.rememberParameter("PreferredEncoding", "JRLE");
         m.rememberParameter("PreferredEncoding", "ZRLE");
       },
       {"setParameter PreferredEncoding=ZRLE"}},
      {"an expired provider is skipped, the latest of a kind kept",
       [](SessionManager& m, managertest::Objects& o) {
         // Reset at once, so its weak pointer has expired by creation time and no key provider
         // reaches the session.
         auto gone = std::make_shared<managertest::KeyProvider>();
         m.rememberProvider(std::weak_ptr<viewer::SessionKeyProvider>(gone));
         gone.reset();
         // Replaced by o.quality below: only one "setProvider quality" may appear.
         auto older = std::make_shared<managertest::QualityProvider>();
         o.keep.push_back(older);
         m.rememberProvider(std::weak_ptr<viewer::SessionQualityProvider>(older));
         m.rememberProvider(std::weak_ptr<viewer::SessionQualityProvider>(o.quality));
         m.rememberProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(o.commandString));
       },
       {"setProvider commandString", "setProvider quality"}},
      {"quality alone", [](SessionManager& m,
                           managertest::Objects&) { m.rememberQuality(viewer::QualityAutomatic); },
       {"setQuality 0"}},
  };
  for (const SettingsCase& c : cases) {
    SCOPED_TRACE(c.label);
    managertest::Objects objects;
    auto manager = SessionManager::create(options());
    c.remember(*manager, objects);
    manager->createSession();
    // Every session is first set up, then gets the manager, whose type name is "SessionManager",
    // as a lifecycle delegate.
    std::vector<std::string> expected = {"setup", "addDelegate lifecycle SessionManager"};
    expected.insert(expected.end(), c.calls.begin(), c.calls.end());
    EXPECT_EQ(lastCalls(), expected);
    made.clear();
  }
}

// Settings stay remembered after use; 15 calls are setup, the manager delegate and the 13
// remembered ones.
TEST_F(Manager, EverySessionGetsTheSettingsAgain) {
  managertest::Objects objects;
  auto manager = SessionManager::create(options());
  rememberEverything(*manager, objects);
  manager->createSession();
  const std::vector<std::string> first = lastCalls();
  manager->createSession();
  EXPECT_EQ(lastCalls(), first);
  EXPECT_EQ(first.size(), 15u);
}

// ---------------------------------------------------------------- start

TEST_F(Manager, AStartFailingAtAnyStepStopsWhatItStartedAndThrows) {
  // For each start step the probe throws there; start must rethrow naming itself and stop the
  // threads it had begun. The first probe call seeing the baseline count shows probing begins
  // before any thread starts.
  const int baseline = threadCount();
  for (const char* step :
       {"startPointerSender", "startDelayedTaskRunner", "startManagerThread", "runFinalizerStart"}) {
    SCOPED_TRACE(step);
    std::vector<int> threadsAtProbe;
    support::captureStderr([&] {
      try {
        SessionManager::create(options([&](const char* at) {
          threadsAtProbe.push_back(threadCount());
          if (std::string(at) == step) UTIL_THROW(util::Exception);
        }));
        ADD_FAILURE() << "no exception";
      } catch (const util::Exception& e) {
        EXPECT_EQ(e.getFunction(), "start");
      }
    });
    EXPECT_EQ(threadCountBackTo(baseline), baseline);
    EXPECT_EQ(threadsAtProbe.front(), baseline);
  }
}

// The manager object outlives the failed second start, yet every thread it had running must be
// gone.
TEST_F(Manager, AStartThatFailsOnALiveManagerLeavesNoThreadOfIt) {
  const int baseline = threadCount();
  auto manager = SessionManager::create(options());
  EXPECT_GT(threadCount(), baseline);
  // Every thread has started already: the first step fails, and every
  // clean-up step still runs.
  support::captureStderr([&] {
    try {
      manager->start();
      ADD_FAILURE() << "no exception";
    } catch (const util::Exception& e) {
      EXPECT_EQ(e.getFunction(), "start");
    }
  });
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
}

// An engine whose initialize returns 1 makes create throw without leaving a thread.
TEST_F(Manager, AnEngineThatCannotRunFailsCreation) {
  engine.setInitializeResult(1);
  const int baseline = threadCount();
  EXPECT_THROW(SessionManager::create(options()), util::Exception);
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
}

// ------------------------------------------------------- finaliser tasks

TEST_F(Manager, TheFinalizerStartTaskOnAnArgumentAlreadySet) {
  // Running the start task on an argument that already points to the manager leaves it pointing
  // there and keeps no extra owner: the use count is unchanged.
  auto manager = SessionManager::create(options());
  const long owners = manager.use_count();
  viewer::ManagerTaskArgument argument = manager;
  viewer::SessionFinalizerStartTask task(manager);
  EXPECT_EQ(task.getTypeName(), "SessionFinalizerStartTask");
  task.run(argument);
  EXPECT_EQ(argument.lock(), manager);
  EXPECT_EQ(manager.use_count(), owners);
}

// The finaliser for handle 1 returns quietly both when the manager has gone and when the argument
// never pointed anywhere.
TEST_F(Manager, TheFinalizerTaskWithTheManagerGoneDoesNothing) {
  auto manager = SessionManager::create(options());
  viewer::ManagerTaskArgument argument = manager;
  manager.reset();
  viewer::SessionFinalizerTask task(1);
  EXPECT_EQ(task.getTypeName(), "SessionFinalizerTask");
  EXPECT_NO_THROW(task.run(argument));
  viewer::ManagerTaskArgument never;
  EXPECT_NO_THROW(task.run(never));
}

// ------------------------------------------------------------- the rest

TEST_F(Manager, FilteringByHandle) {
  // Handle 0 selects every context and yields an empty range before any session; any other handle
  // must name an existing context, else an assertion is raised from filterSessionContexts.
  auto manager = SessionManager::create(options());
  EXPECT_THROW(manager->filterSessionContexts(1), util::Assertion);  // none yet
  auto all = manager->filterSessionContexts(0);
  EXPECT_EQ(all.first, all.second);
  manager->createSession();
  manager->createSession();
  all = manager->filterSessionContexts(0);
  EXPECT_EQ(all.second - all.first, 2);
  // Handle 2 selects exactly its own context, which holds an executor but no session.
  const auto one = manager->filterSessionContexts(2);
  ASSERT_EQ(one.second - one.first, 1);
  EXPECT_EQ((*one.first)->getHandle(), 2);
  EXPECT_TRUE((*one.first)->getExecutor());
  EXPECT_FALSE((*one.first)->getSession());
  try {
    manager->filterSessionContexts(3);
    ADD_FAILURE() << "no assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "filterSessionContexts");
  }
}

// Kind 0 is refused by getParameter and removeDelegate alike, each assertion naming its method.
TEST_F(Manager, ParametersCannotBeReadNorDelegatesRemovedWithoutAKind) {
  auto manager = SessionManager::create(options());
  try {
    manager->getParameter("PreferredEncoding", 0);
    ADD_FAILURE() << "no assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "getParameter");
  }
  try {
    manager->removeDelegate(std::weak_ptr<viewer::SessionDelegate>(), 0);
    ADD_FAILURE() << "no assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "removeDelegate");
  }
}

TEST_F(Manager, PointerEventsForAnUnknownHandleAreDropped) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  EXPECT_NO_THROW(manager->sendPointerEvent(1, 10, 20, 7));
  EXPECT_NO_THROW(manager->sendPointerEvent(1, 10, 20, 1));
}

// A context starts with one holder: retain gives 2, two releases give 0, and a third is an
// assertion. becomeZombie returns no earlier session here, and afterwards the zombie is the
// context's session.
TEST_F(Manager, AContextCountsItsHoldersAndBecomesAZombie) {
  auto future = std::make_shared<thread::Future<void>>(thread::Mutex(), thread::ConditionVariable());
  SessionManager::SessionContext context(4, nullptr, future);
  EXPECT_EQ(context.getHandle(), 4);
  EXPECT_EQ(context.retain(), 2);
  EXPECT_EQ(context.release(), 1);
  EXPECT_EQ(context.release(), 0);
  EXPECT_THROW(context.release(), util::Assertion);
  EXPECT_EQ(context.getDestroyedFuture(), future);
  auto zombie = viewer::ZombieSession::create();
  EXPECT_EQ(context.becomeZombie(zombie), nullptr);
  EXPECT_EQ(context.getSession(), zombie);
  // Nothing subscribed to the end of handle 4, so the call has nobody to notify.
  EXPECT_NO_THROW(context.sessionDidDestruct(4));  // no subscriber
}

// Leaving the scope destroys the manager, which must end both fake sessions and return the thread
// count to where it began.
TEST_F(Manager, DestroyingTheManagerEndsItsSessionsAndEveryThread) {
  const int baseline = threadCount();
  {
    auto manager = SessionManager::create(options());
    manager->createSession();
    manager->createSession();
    EXPECT_EQ(alive->load(), 2);
    manager->drainManagerThread();
  }
  EXPECT_EQ(threadCountBackTo(baseline), baseline);
  EXPECT_EQ(alive->load(), 0);
}

}  // namespace
