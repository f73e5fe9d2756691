// The session manager's getters: each one's session call and answer, its
// default when no answer comes, and the answers given at once.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <functional>
#include <future>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "manager/SessionManager.h"
#include "support/manager/FakeSession.h"
#include "support/manager/ManagerFixture.h"
#include "support/plat/StderrCapture.h"
#include "support/thread/ArgumentTasks.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

using managertest::FakeSession;
using managertest::Held;
using managertest::Manager;
using testing::HasSubstr;
using viewer::SessionManager;
using viewer::SessionTaskArgument;

// Renders a pixel format by its bits per pixel alone, so pixel formats compare as strings: a
// session's 32-bit format gives "bpp32" and the default gives "bpp0".
std::string show(const QovPixelFormat& f) { return "bpp" + std::to_string(f.bitsPerPixel); }

// One getter under test, wrapped to return a string so that every getter is checked the same way:
// `answer` is what the fake session gives, and `byDefault` is what the manager returns when no
// answer comes.
struct GetterCase {
  const char* name;
  std::function<std::string(SessionManager&, int handle)> get;
  std::string answer;
  std::string byDefault;
};

// Built once, on first use, and shared by the tests below, each of which walks every case.
const std::vector<GetterCase>& getterCases() {
  static const std::vector<GetterCase> cases = {
      {"state", [](SessionManager& m, int h) { return std::to_string(m.getState(h)); },
       std::to_string(viewer::StateIdle), std::to_string(viewer::StateError)},
      {"frame buffer",
       [](SessionManager& m, int h) { return m.getFrameBuffer(h) ? "set" : "none"; }, "none",
       "none"},
      {"name", [](SessionManager& m, int h) { return m.getName(h); }, "desk", ""},
      {"property", [](SessionManager& m, int h) { return std::to_string(m.getProperty(2, h)); },
       "20", "0"},
      {"property string", [](SessionManager& m, int h) { return m.getPropertyString(3, h); },
       "property3", ""},
      {"encryption bits",
       [](SessionManager& m, int h) { return std::to_string(m.getEncryptionBits(h)); }, "128",
       "0"},
      {"encoding", [](SessionManager& m, int h) { return m.getEncoding(h); }, "ZRLE", "JRLE"},
      {"requires username",
       [](SessionManager& m, int h) { return std::to_string(m.getRequiresUsername(h)); }, "0",
       "1"},
      {"requires password",
       [](SessionManager& m, int h) { return std::to_string(m.getRequiresPassword(h)); }, "0",
       "1"},
      {"username", [](SessionManager& m, int h) { return m.getUsername(h); }, "ann", ""},
      {"password", [](SessionManager& m, int h) { return m.getPassword(h).str(); }, "pw", ""},
      {"store username",
       [](SessionManager& m, int h) { return std::to_string(m.getStoreUsername(h)); }, "1",
       "0"},
      {"store password",
       [](SessionManager& m, int h) { return std::to_string(m.getStorePassword(h)); }, "1",
       "0"},
      {"error", [](SessionManager& m, int h) { return std::to_string(m.getError(h)); }, "5",
       "0"},
      {"bearer error",
       [](SessionManager& m, int h) { return std::to_string(m.getBearerError(h)); }, "7", "0"},
      {"connection time",
       [](SessionManager& m, int h) { return std::to_string(m.getConnectionTime(h)); }, "42",
       "0"},
      {"pixel format", [](SessionManager& m, int h) { return show(m.getPixelFormat(h)); },
       "bpp32", "bpp0"},
      {"server pixel format",
       [](SessionManager& m, int h) { return show(m.getServerPixelFormat(h)); }, "bpp16",
       "bpp0"},
      {"quality", [](SessionManager& m, int h) { return std::to_string(m.getQuality(h)); },
       std::to_string(viewer::QualityJrle32), "0"},
  };
  return cases;
}

// For each getter, session 2 answers at once. Session 1's thread is held, so the asker waits on
// the fake clock; advancing it 20000 ms makes the manager give up, return the default and write a
// line naming getValue.
TEST_F(Manager, EveryGetterAnswersFromItsSessionOrGivesItsDefault) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  for (const GetterCase& c : getterCases()) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(c.get(*manager, 2), c.answer);
    // A session that never answers: the default 20 s after asking.
    Held held(*made.at(0).executor.lock());
    std::string value;
    const std::string err = support::captureStderr([&] {
      std::thread asker([&] { value = c.get(*manager, 1); });
      // Waits until the asker is waiting on the clock, so that the 20000 ms advance reaches that
      // wait.
      clock->awaitWaiters(1);
      clock->advanceMs(20000);
      asker.join();
    });
    // Lets the queued getter task run now that its asker has had the default, before the next case
    // holds the thread again.
    held.release();
    EXPECT_EQ(value, c.byDefault);
    EXPECT_THAT(err, HasSubstr("getValue"));
  }
}

TEST_F(Manager, GettersForHandleZeroWithoutSessionsAnswerTheEmptyValueAtOnce) {
  auto manager = SessionManager::create(options());
  for (const GetterCase& c : getterCases()) {
    SCOPED_TRACE(c.name);
    std::string value;
    const std::string err = support::captureStderr([&] { value = c.get(*manager, 0); });
    EXPECT_EQ(err, "");
    if (std::string(c.name) == "state") continue;  // StateIdle is 0 as well
    EXPECT_TRUE(value == "" || value == "0" || value == "none" || value == "bpp0") << value;
  }
  // These empty values differ from the silent-session defaults ("1" and "JRLE"), so with no
  // session the manager answers without asking at all.
  EXPECT_FALSE(manager->getRequiresUsername(0));
  EXPECT_EQ(manager->getEncoding(0), "");
}

TEST_F(Manager, GettersForHandleZeroWithOneSessionAskIt) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  EXPECT_EQ(manager->getName(0), "desk");
}

// With two sessions, handle 0 cannot pick one. The refusal is a util::Exception from dispatchTask,
// and session 1's queue stays empty, so nothing was posted. An unknown handle fails earlier, with
// an Assertion from filterSessionContexts.
TEST_F(Manager, GettersForHandleZeroWithSeveralSessionsAreRefusedBeforeAsking) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  Held held(*made.at(0).executor.lock());
  try {
    manager->getName(0);
    ADD_FAILURE() << "no exception";
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getFunction(), "dispatchTask");
  }
  // The held thread would keep a posted task waiting here, so a count of 0 shows the refusal came
  // before any post.
  EXPECT_EQ(made.at(0).executor.lock()->getQueuedCount(), 0u);
  held.release();
  try {
    manager->getName(7);
    ADD_FAILURE() << "no assertion";
  } catch (const util::Assertion& e) {
    EXPECT_EQ(e.getFunction(), "filterSessionContexts");
  }
}

// `failing` names fake-session calls that throw. A throw gives the default at once, with no clock
// advance needed, and still writes the getValue line.
TEST_F(Manager, AThrowingSessionCallGivesTheDefaultAtOnce) {
  failing = {"getName"};
  auto manager = SessionManager::create(options());
  manager->createSession();
  std::string value = "unset";
  const std::string err = support::captureStderr([&] { value = manager->getName(1); });
  EXPECT_EQ(value, "");
  EXPECT_THAT(err, HasSubstr("getValue"));
}

// Asked on the session's own thread, the getter gets its answer there. runTaskAndWait returns with
// "desk" and no clock advance, so the getter did not wait on its own queue.
TEST_F(Manager, AGetterOnTheSessionsOwnThreadIsAnsweredThere) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  std::string name;
  made.at(0).executor.lock()->runTaskAndWait(support::BodyTask<SessionTaskArgument>(
      [&](SessionTaskArgument&) { name = manager->getName(1); }));
  EXPECT_EQ(name, "desk");
}

// Session 1 is swapped for a zombie in StateDisconnected. Its old executor is stopped and joined,
// so getState answers from the zombie. Session 2's executor is stopped but not joined: it takes no
// tasks, so getEncoding gives "JRLE" at once with a dispatchTask line.
TEST_F(Manager, AStoppedSessionAnswersFromItsZombieAndOneNoLongerTakingTasksAtOnce) {
  auto manager = SessionManager::create(options());
  manager->createSession();
  manager->createSession();
  auto zombie = std::make_shared<FakeSession>(1, viewer::StateDisconnected);
  auto executor = (*manager->filterSessionContexts(1).first)->becomeZombie(zombie);
  executor->stop();
  executor->join();
  EXPECT_EQ(manager->getState(1), viewer::StateDisconnected);
  const auto second = made.at(1).executor.lock();
  second->stop();
  std::string encoding;
  const std::string err = support::captureStderr([&] { encoding = manager->getEncoding(2); });
  EXPECT_EQ(encoding, "JRLE");
  EXPECT_THAT(err, HasSubstr("dispatchTask"));
  // Joined only after the getter, so the getter meets an executor that has been stopped but whose
  // thread has not yet been joined.
  second->join();
}

}  // namespace
