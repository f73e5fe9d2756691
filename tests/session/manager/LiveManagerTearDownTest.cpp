// The manager's last reference let go on one of the manager's own threads
// while live sessions end: a session's thread (a lifecycle delegate that
// holds the manager until the application has let go of it) and the manager
// thread (in the middle of a stop). Its destruction must still stop and join
// every thread and free nothing a running task will touch.
#include <gtest/gtest.h>

#include <future>
#include <memory>
#include <string>

#include "manager/SessionManager.h"
#include "support/manager/ManagerFixture.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/FakeClock.h"

namespace {

using viewer::WeakSessionManager;

// Lets a test hold one of the manager's threads, with a strong reference to
// the manager, until it says go.
class Hold {
 public:
  // On the held thread: takes the manager, reports, waits, then lets go of it.
  void hold(const WeakSessionManager& weak) {
    std::shared_ptr<viewer::SessionManager> manager = weak.lock();
    mHeld.set_value();
    mGo.get_future().wait();
    manager.reset();  // the last reference, once the application let go
  }
  void awaitHeld() { mHeld.get_future().wait(); }
  void go() { mGo.set_value(); }

 private:
  std::promise<void> mHeld;
  std::promise<void> mGo;
};

// A lifecycle delegate called on the session thread that holds the manager
// there when the session stops.
class HoldingLifecycleDelegate : public viewer::SessionLifecycleDelegate {
 public:
  explicit HoldingLifecycleDelegate(Hold& hold) : mHold(hold) {}
  std::string getTypeName() const override { return "HoldingLifecycleDelegate"; }
  void onDelegateAdded(const WeakSessionManager&, int) override {}
  CallbackThread getCallbackThread() override { return SessionThread; }
  void onSessionStarted(const WeakSessionManager&, int) override {}
  void onSessionStopped(const WeakSessionManager& manager, int) override { mHold.hold(manager); }

 private:
  Hold& mHold;
};

TEST(LiveManagerTearDown, TheLastReferenceGoingOnTheManagersOwnThreadsFreesNothingInUse) {
  enum Where { kSessionThread, kManagerThread };
  const struct {
    const char* name;
    Where where;
  } cases[] = {
      {"a session's thread, at the session's end", kSessionThread},
      {"the manager thread, stopping a session", kManagerThread},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const int baseline = managertest::threadCount();
    support::FakeEngine engine;
    Hold hold;
    // Nothing else refers to the session's parts (not even weakly): what the
    // manager frees is freed at once.
    viewer::SessionManager::Options options;
    options.initialize = &support::FakeEngine::initialize;
    options.clock = support::FakeClock::clockOver(support::FakeClock::create());
    std::weak_ptr<viewer::SessionManager> weak;
    if (c.where == kManagerThread) {
      options.stepProbe = [&](const char* step) {
        if (std::string(step) == "becomeZombie") hold.hold(weak);
      };
    }
    std::shared_ptr<viewer::SessionManager> manager = viewer::SessionManager::create(options);
    weak = manager;
    const auto delegate = std::make_shared<HoldingLifecycleDelegate>(hold);
    const viewer::SessionHandle handle = manager->createSession();
    if (c.where == kSessionThread) {
      manager->addDelegate(std::weak_ptr<viewer::SessionLifecycleDelegate>(delegate), handle);
    }

    manager->disconnect(handle);
    hold.awaitHeld();
    const std::shared_ptr<viewer::EndNotice> end = manager->getEndNotice();
    manager.reset();  // the application lets go first
    EXPECT_FALSE(end->awaitMs(0));
    hold.go();
    end->await();
    EXPECT_EQ(managertest::threadCountBackTo(baseline), baseline);
  }
}

}  // namespace
