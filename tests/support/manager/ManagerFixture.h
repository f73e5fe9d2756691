// The session manager under test: fake sessions it makes through its
// factory (recorded in `made`), the fake engine table and a fake clock.
#ifndef SUPPORT_MANAGER_MANAGERFIXTURE_H
#define SUPPORT_MANAGER_MANAGERFIXTURE_H

#include <dirent.h>
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <memory>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "manager/SessionManager.h"
#include "support/manager/FakeSession.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/FakeClock.h"

namespace managertest {

using viewer::SessionManager;

// Threads of this process now. A sanitizer's runtime may start a helper
// thread of its own along with the process's first thread: one is started
// and joined before the first reading, so every reading counts the helper.
inline int threadCount() {
  static const bool warmedUp = [] {
    std::thread([] {}).join();
    return true;
  }();
  (void)warmedUp;
  int count = 0;
  if (DIR* dir = opendir("/proc/self/task")) {
    while (dirent* entry = readdir(dir)) {
      if (entry->d_name[0] != '.') ++count;
    }
    closedir(dir);
  }
  return count;
}

// Holds a session's thread in a task until released (or destroyed).
class Held {
 public:
  explicit Held(viewer::SessionTaskExecutor& executor) {
    // Shared with the task: set_value may still be returning on the session
    // thread when the wait here ends.
    const auto running = std::make_shared<std::promise<void>>();
    std::future<void> started = running->get_future();
    const std::shared_future<void> release = mRelease.get_future().share();
    executor.runTaskPtr(std::make_shared<support::BodyTask<viewer::SessionTaskArgument>>(
                            [running, release](viewer::SessionTaskArgument&) {
                              running->set_value();
                              release.wait();
                            }),
                        thread::kNoLimit);
    started.wait();
  }
  ~Held() { release(); }
  void release() {
    if (!mReleased) mRelease.set_value();
    mReleased = true;
  }

 private:
  std::promise<void> mRelease;
  bool mReleased = false;
};

// The thread count once it is back to `baseline`, or the last reading after
// two seconds: a joined thread can stay listed for a moment while the kernel
// finishes reaping it.
inline int threadCountBackTo(int baseline) {
  const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(2);
  int count = threadCount();
  while (count != baseline && std::chrono::steady_clock::now() < giveUp) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    count = threadCount();
  }
  return count;
}

// What the manager made through the test's factory.
struct Made {
  std::weak_ptr<FakeSession> session;
  std::weak_ptr<viewer::SessionTaskExecutor> executor;
  SessionManager::SessionParts parts;
};

class Manager : public testing::Test {
 protected:
  SessionManager::Options options(SessionManager::StepProbe probe = nullptr) {
    SessionManager::Options o;
    o.initialize = &support::FakeEngine::initialize;
    o.clock = support::FakeClock::clockOver(clock);
    o.stepProbe = std::move(probe);
    o.sessionFactory = [this](const SessionManager::SessionParts& parts) {
      auto session = std::make_shared<FakeSession>(parts.handle, viewer::StateIdle, alive);
      session->failing = failing;
      session->executor = parts.executor;
      session->destroyedFuture = parts.destroyedFuture;
      session->journal = journal;
      session->manager = parts.manager;
      session->after = after;
      made.push_back(Made{session, parts.executor, parts});
      return session;
    };
    return o;
  }

  // Every task queued so far on the last session made has run.
  void drainLast() {
    const auto executor = made.back().executor.lock();
    ASSERT_TRUE(executor);
    executor->runTaskAndWait(support::BodyTask<viewer::SessionTaskArgument>());
  }
  // What the session made `index`-th (from 0) has heard once its queue has
  // been drained; {"gone"} once it has gone.
  std::vector<std::string> callsOf(std::size_t index) {
    const auto executor = made.at(index).executor.lock();
    if (executor) executor->runTaskAndWait(support::BodyTask<viewer::SessionTaskArgument>());
    const auto session = made.at(index).session.lock();
    return session ? session->calls() : std::vector<std::string>{"gone"};
  }
  std::vector<std::string> lastCalls() {
    drainLast();
    const auto session = made.back().session.lock();
    return session ? session->calls() : std::vector<std::string>{"gone"};
  }

  support::FakeEngine engine;
  std::shared_ptr<support::FakeClock> clock = support::FakeClock::create();
  std::shared_ptr<std::atomic<int>> alive = std::make_shared<std::atomic<int>>(0);
  std::set<std::string> failing;  // for the next session made
  std::vector<Made> made;
  // Given to every session made: where they and their zombies write, and
  // what they do after each call they record.
  std::shared_ptr<Journal> journal = std::make_shared<Journal>();
  std::function<void(FakeSession&, const std::string&)> after;
};

// Ends `session` on its own thread as a live session ends, once: it takes
// its final state, tells the manager (its lifecycle delegate) that it has
// stopped, then asks the manager to finalise it.
inline void endAsLiveSession(FakeSession& session, viewer::SessionState state) {
  const viewer::SessionState now = session.getState();
  if (now == viewer::StateDisconnected || now == viewer::StateError) return;
  session.setState(state);
  if (const auto manager = session.manager.lock()) {
    manager->onSessionStopped(session.manager, session.getHandle());
    manager->finalize(session.getHandle());
  }
}

}  // namespace managertest

#endif  // SUPPORT_MANAGER_MANAGERFIXTURE_H
