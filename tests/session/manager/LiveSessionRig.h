// Live sessions (viewer::Session) under the real session manager, on the
// fake engine table and a fake clock: the page is a state delegate that
// answers each question as told, the command string and the client key come
// from fixed providers. Each engine connection plays the next queued script.
#ifndef TESTS_SESSION_MANAGER_LIVESESSIONRIG_H
#define TESTS_SESSION_MANAGER_LIVESESSIONRIG_H

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "manager/SessionManager.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionStateDelegate.h"
#include "session/object/Session.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/FakeClock.h"
#include "thread/TaskExecutorStoppedException.h"
#include "util/WipedString.h"

namespace livetest {

using support::ScriptStep;
using viewer::SessionState;

inline const QovPixelFormat& format32() {
  static const QovPixelFormat f = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  return f;
}

// What the page answers.
struct Answers {
  bool acceptServer = true;
  bool acceptSecurity = true;
  std::string username = "ann";
  util::WipedString password = "secret";
};

// The page: hears every state, the end, the updates and the server's
// clipboard, and answers the questions of states 8, 13 and 15 through the
// manager, as the application would.
class Page : public viewer::SessionStateDelegate,
             public viewer::SessionLifecycleDelegate,
             public viewer::SessionFrameBufferDelegate,
             public viewer::SessionClipboardDelegate {
 public:
  explicit Page(Answers answers) : answers(std::move(answers)) {}

  std::string getTypeName() const override { return "Page"; }
  CallbackThread getCallbackThread() override { return SessionThread; }
  void onDelegateAdded(const viewer::WeakSessionManager&, int) override {}
  void onSessionStarted(const viewer::WeakSessionManager&, int) override {}
  void onSessionStopped(const viewer::WeakSessionManager&, int) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mStops;
    mChanged.notify_all();
  }
  void onStateChanged(const viewer::WeakSessionManager& weak, int handle,
                      SessionState state) override {
    {
      std::lock_guard<std::mutex> lock(mMutex);
      mStates.push_back(state);
      mChanged.notify_all();
    }
    const auto manager = weak.lock();
    if (!manager || !answering) return;
    switch (state) {
      case viewer::StateServerCredentialsQuery:
        manager->setAcceptServer(answers.acceptServer, handle);
        break;
      case viewer::StateSecurityNegotiated:
        manager->setAcceptSecurity(answers.acceptSecurity, handle);
        break;
      case viewer::StateAuthenticationQuery:
        manager->setCredentials(answers.username, answers.password, false, false, handle);
        break;
      default:
        break;
    }
  }

  void onRegionUpdate(const viewer::WeakSessionManager&, int, short, short, short,
                      short) override {
    std::lock_guard<std::mutex> lock(mMutex);
    ++mRegions;
  }
  void onSizeChange(const viewer::WeakSessionManager&, int, unsigned short,
                    unsigned short) override {}
  void onServerClipboardChange(const viewer::WeakSessionManager&, int,
                               const std::string& text) override {
    std::lock_guard<std::mutex> lock(mMutex);
    mClipboard = text;
    mChanged.notify_all();
  }
  // Waits (bounded) until the server's clipboard reads `text`.
  bool waitForClipboard(const std::string& text) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, support::FakeEngine::kWaitLimit,
                             [&] { return mClipboard == text; });
  }
  int regions() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mRegions;
  }

  std::vector<SessionState> states() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStates;
  }
  int stops() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mStops;
  }
  // How often `state` was entered.
  int count(SessionState state) const {
    int n = 0;
    for (SessionState s : states()) n += s == state;
    return n;
  }
  // Waits (bounded) until `state` has been entered `times` times.
  bool waitForState(SessionState state, int times = 1) {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, support::FakeEngine::kWaitLimit, [&] {
      return std::count(mStates.begin(), mStates.end(), state) >= times;
    });
  }
  // Waits (bounded) until the session has ended.
  bool waitForStop() {
    std::unique_lock<std::mutex> lock(mMutex);
    return mChanged.wait_for(lock, support::FakeEngine::kWaitLimit, [&] { return mStops > 0; });
  }

  Answers answers;
  bool answering = true;  // set before the session starts

 private:
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<SessionState> mStates;
  int mStops = 0;
  int mRegions = 0;
  std::string mClipboard;
};

class CommandStrings : public viewer::SessionCommandStringProvider {
 public:
  std::string getCommandString(int) override { return text; }
  std::string text = "qovcmd:t=PIPE;a=AQIDBA;p=5900";
};

class Keys : public viewer::SessionKeyProvider {
 public:
  bool hasKey(const viewer::WeakSessionManager&, int) override { return true; }
  util::WipedString getKey(const viewer::WeakSessionManager&, int) override { return key; }
  void setKey(const viewer::WeakSessionManager&, int, const util::WipedString&) override {}
  util::WipedString key = "0a1b";
};

// A connection that reaches the server's initialisation over `major`.
inline support::Script initialised(int major, QovViewerError end) {
  return {ScriptStep::threadStarted(), ScriptStep::property(2, major),
          ScriptStep::serverInit(64, 48, "desk", format32()), ScriptStep::error(end)};
}
// A connection that ends before it.
inline support::Script failing(QovViewerError end) {
  return {ScriptStep::threadStarted(), ScriptStep::error(end)};
}
// A connection that stays until it is reset.
inline support::Script holding() { return {ScriptStep::threadStarted(), ScriptStep::hold()}; }

class Rig {
 public:
  // Over the fake engine and the fake clock unless `realEngine`, which
  // takes the engine's own table and the real clock; `nativeContext` (not
  // 0) goes to every session.
  explicit Rig(Answers answers = Answers(), bool realEngine = false, int nativeContext = 0)
      : engine(support::FakeEngine::Mode::Faithful),
        page(std::make_shared<Page>(std::move(answers))) {
    viewer::SessionManager::Options o;
    if (!realEngine) {
      o.initialize = &support::FakeEngine::initialize;
      o.clock = support::FakeClock::clockOver(clock);
    }
    const auto live = viewer::defaultSessionFactory();
    o.sessionFactory = [this, live](const viewer::SessionManager::SessionParts& parts) {
      auto session = live(parts);
      sessions.push_back(std::static_pointer_cast<viewer::Session>(session));
      executors.push_back(parts.executor);
      return session;
    };
    manager = nativeContext != 0 ? viewer::SessionManager::create(nativeContext, o)
                                 : viewer::SessionManager::create(o);
  }

  // Connections play `scripts` in order, then every later one holds.
  void play(const std::vector<support::Script>& scripts) {
    for (const auto& script : scripts) engine.addScript(script);
    engine.addScript(holding());
  }

  // A new session with the page, the buffer and the providers.
  int open() {
    handle = manager->createSession();
    manager->addDelegate(std::weak_ptr<viewer::SessionStateDelegate>(page), handle);
    manager->addDelegate(std::weak_ptr<viewer::SessionLifecycleDelegate>(page), handle);
    manager->addDelegate(std::weak_ptr<viewer::SessionFrameBufferDelegate>(page), handle);
    manager->addDelegate(std::weak_ptr<viewer::SessionClipboardDelegate>(page), handle);
    manager->setFrameBuffer(buffer, handle);
    manager->setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(commands), handle);
    manager->setProvider(std::weak_ptr<viewer::SessionKeyProvider>(keys), handle);
    return handle;
  }
  void start() { manager->start(handle); }

  // Runs `body` on the session's thread once what is queued before has run;
  // nothing once the session has stopped.
  void on(const std::function<void(viewer::Session&)>& body) {
    const auto executor = executors.back().lock();
    if (!executor) return;
    try {
      executor->runTaskAndWait(
          support::BodyTask<viewer::SessionTaskArgument>([&](viewer::SessionTaskArgument& s) {
            if (s) body(static_cast<viewer::Session&>(*s));
          }));
    } catch (const thread::TaskExecutorStoppedException&) {
    }
  }
  void settle() {
    on([](viewer::Session&) {});
  }
  // The session's state through the manager: once it has ended, its
  // zombie's (see waitForEnd).
  SessionState state() { return manager->getState(handle); }
  // Waits until the session has ended and the manager has put its zombie in
  // its place (the session object has gone).
  bool waitForEnd() {
    if (!page->waitForStop()) return false;
    manager->waitForSessionToDisconnect(handle);
    // The object goes while the manager's stop still runs: the zombie is in
    // place once that stop has returned.
    manager->drainManagerThread();
    return true;
  }
  size_t connects() const { return engine.callsOf("ProcessCommandString").size(); }
  // Waits until `n` connections have been started and the session has
  // handled what followed at once.
  bool waitForConnects(size_t n) {
    if (!engine.waitForCalls("ProcessCommandString", n)) return false;
    settle();
    return true;
  }
  // Waits until the engine reported `n` ends and the session handled them.
  bool waitForErrors(size_t n) {
    if (!engine.waitForReturns("error", n)) return false;
    settle();
    return true;
  }
  size_t waitingReconnects() {
    const auto session = sessions.back().lock();
    return session ? session->getWaitingReconnectCount() : 0;
  }

  std::shared_ptr<support::FakeClock> clock = support::FakeClock::create();
  support::FakeEngine engine;
  std::shared_ptr<Page> page;
  std::shared_ptr<viewer::ViewerNativeFrameBuffer> buffer =
      std::make_shared<viewer::ViewerNativeFrameBuffer>(format32());
  std::shared_ptr<CommandStrings> commands = std::make_shared<CommandStrings>();
  std::shared_ptr<Keys> keys = std::make_shared<Keys>();
  std::vector<std::weak_ptr<viewer::Session>> sessions;
  std::vector<std::weak_ptr<viewer::SessionTaskExecutor>> executors;
  // Last: goes first, ending its sessions while the engine is still there.
  std::shared_ptr<viewer::SessionManager> manager;
  int handle = 0;
};

}  // namespace livetest

#endif  // TESTS_SESSION_MANAGER_LIVESESSIONRIG_H
