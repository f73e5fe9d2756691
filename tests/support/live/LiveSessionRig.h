// Live sessions (viewer::Session) under the real session manager, for the
// tests of the session and of its delegates: on the fake engine table and a
// fake clock, or over the engine's own table. The page is a recording
// delegate of every kind that answers each question as told; the command
// string, the client key, the metadata and the quality come from providers
// the test fills. The test reaches a session through the manager, or on its
// own thread (on(), post()), and each fake engine connection plays the next
// queued script.
//
// Thread rule: a rig is driven from the test's thread; the page and the
// providers are called on the session threads and guard what they record.
#ifndef SUPPORT_LIVE_LIVESESSIONRIG_H
#define SUPPORT_LIVE_LIVESESSIONRIG_H

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "manager/SessionManager.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionTask.h"
#include "session/object/Session.h"
#include "session/session/RecordingSessionDelegate.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/FakeClock.h"
#include "thread/Limits.h"
#include "thread/TaskExecutorStoppedException.h"
#include "util/WipedString.h"

namespace livetest {

using support::ScriptStep;
using viewer::SessionHandle;
using viewer::SessionState;
using viewer::WeakSessionManager;

// The frame buffer's format (32-bit red-green-blue), a server's 32-bit
// blue-green-red one, and the command string the providers give by default.
inline const QovPixelFormat& format32() {
  static const QovPixelFormat f = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  return f;
}

inline const QovPixelFormat& serverFormat() {
  static const QovPixelFormat f = {32, 24, 0, 1, 255, 255, 255, 0, 8, 16};
  return f;
}
inline const char kCommandString[] = "qovcmd:v=1;t=NACL_TCP;a=AQIDBA;ae=base64;p=5900";

// What the page answers.
struct Answers {
  bool acceptServer = true;
  bool acceptSecurity = true;
  std::string username = "ann";
  util::WipedString password = "secret";
};

// The page: records every call it hears (support::RecordingSessionDelegate,
// on the session thread) and, while `answering`, answers the questions of
// states 8, 13 and 15 through the manager, as the application would.
class Page : public support::RecordingSessionDelegate {
 public:
  Page(support::HeardRecord& record, Answers answers);

  void onStateChanged(const WeakSessionManager& weak, int handle, SessionState state) override;

  // The calls heard, "state 1 6" and so on (see RecordingSessionDelegate).
  std::vector<std::string> heard() const { return support::heardCalls(mRecord); }
  // Waits (bounded) until `call` has been heard `times` times.
  bool waitFor(const std::string& call, int times = 1);
  // The states entered, of every session, in order; how often `state` was.
  std::vector<SessionState> states() const;
  int count(SessionState state) const;
  // Waits (bounded) until `state` has been entered `times` times.
  bool waitForState(SessionState state, int times = 1);
  // Ends heard, and a bounded wait for the first.
  int stops() const;
  bool waitForStop();
  int regions() const;
  // Waits (bounded) until the server's clipboard last read `text`.
  bool waitForClipboard(const std::string& text);

  Answers answers;
  bool answering = true;  // set before the session starts

 private:
  // Waits (bounded) until `done` holds over the calls heard.
  bool waitUntil(const std::function<bool(const std::vector<std::string>&)>& done);

  const support::HeardRecord& mRecord;
  std::mutex mMutex;
  std::condition_variable mHeardMore;
};

class CommandStrings : public viewer::SessionCommandStringProvider {
 public:
  std::string getCommandString(int) override { return text; }
  std::string text = kCommandString;
};

// A key store: `stored` is the key it holds (none when empty); setKey keeps
// every key it was given. `onGetKey` runs when the key is read.
class Keys : public viewer::SessionKeyProvider {
 public:
  bool hasKey(const WeakSessionManager&, int) override { return !stored.empty(); }
  util::WipedString getKey(const WeakSessionManager&, int) override;
  void setKey(const WeakSessionManager&, int, const util::WipedString& key) override;
  std::vector<std::string> given() const;

  util::WipedString stored = "0a1b";
  std::function<void()> onGetKey;

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mGiven;
};

// A metadata store with what a test puts in it; writes are recorded as
// "user <name>", "password <text>" and "key <identity>".
class MetaData : public viewer::SessionMetaDataProvider {
 public:
  bool hasUsername(const WeakSessionManager&, int) override { return !username.empty(); }
  std::string getUsername(const WeakSessionManager&, int) override { return username; }
  void setUsername(const WeakSessionManager&, int, const std::string& name) override;
  bool hasPassword(const WeakSessionManager&, int) override { return !password.empty(); }
  util::WipedString getPassword(const WeakSessionManager&, int) override {
    return util::WipedString(password);
  }
  void setPassword(const WeakSessionManager&, int, const util::WipedString& text) override;
  bool hasSessionKey(const WeakSessionManager&, int) override { return hasKey; }
  std::string getSessionKey(const WeakSessionManager&, int) override { return sessionKey; }
  void setSessionKey(const WeakSessionManager&, int, const std::string& identity) override;
  bool hasServerIdentity(const WeakSessionManager&, int, const std::string& identity) override {
    return identity == knownIdentity;
  }
  std::vector<std::string> written() const;

  std::string username;
  std::string password;
  bool hasKey = false;
  std::string sessionKey;
  std::string knownIdentity;

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mWritten;
};

// Answers `level`; records each level it is told.
class Quality : public viewer::SessionQualityProvider {
 public:
  viewer::SessionQuality getQuality(const WeakSessionManager&, int) override { return level; }
  void setQuality(const WeakSessionManager&, int, viewer::SessionQuality told) override;
  std::vector<int> told() const;

  viewer::SessionQuality level = viewer::QualityAutomatic;

 private:
  mutable std::mutex mMutex;
  std::vector<int> mTold;
};

// A connection that reaches the server's initialisation over `major`, then
// ends with `end`.
inline support::Script initialised(int major, QovViewerError end) {
  return {ScriptStep::threadStarted(), ScriptStep::property(2, major),
          ScriptStep::serverInit(64, 48, "desk", format32()), ScriptStep::error(end)};
}
// A connection that ends before it.
inline support::Script failing(QovViewerError end) {
  return {ScriptStep::threadStarted(), ScriptStep::error(end)};
}
// A connection that stays until it is reset.
inline support::Script holding() {
  return {ScriptStep::threadStarted(), ScriptStep::hold()};
}

// How a rig is made.
struct Setup {
  Answers answers;
  bool answering = true;
  support::FakeEngine::Mode mode = support::FakeEngine::Mode::Faithful;
  bool realEngine = false;  // the engine's own table in place of the fake one
  bool wallClock = false;   // the monotonic clock in place of the rig's fake one
  int nativeContext = 0;    // given to every session unless 0

  // A page that only listens, on a fake engine that runs every entry at
  // once on the caller's thread.
  static Setup listening();
};

class Rig {
 public:
  explicit Rig(Setup setup);
  // The page answering `answers`; over the engine's own table and on the
  // wall clock when `realEngine`.
  explicit Rig(Answers answers = Answers(), bool realEngine = false, int nativeContext = 0);
  ~Rig();

  Rig(const Rig&) = delete;
  Rig& operator=(const Rig&) = delete;

  // Connections play `scripts` in order, then every later one holds.
  void play(const std::vector<support::Script>& scripts);

  // A new session with a 640x480 frame buffer, the page as its delegate of
  // every kind, `commands` and `keys` and, when asked for, `metaData` and
  // `quality` as its providers; not started. It becomes `handle`.
  SessionHandle open(bool withMetaData = false, bool withQuality = false);
  void start() { manager->start(handle); }

  // The session `h` (0: `handle`) on its own thread, once what is queued
  // before has run; nothing once the session has stopped.
  void on(const std::function<void(viewer::Session&)>& body, SessionHandle h = 0);
  // Runs what is queued on the session so far, and what that queues in
  // turn a few rounds deep.
  void settle(SessionHandle h = 0);
  // Queues `task` on the session as an engine callback would.
  void post(SessionHandle h, const std::shared_ptr<viewer::SessionTask>& task);

  // The session's state through the manager: once it has ended, its
  // zombie's (see waitForEnd).
  SessionState state() { return manager->getState(handle); }
  // Blocks until the session object has gone and the manager's stop has put
  // its zombie in place.
  void waitForZombie(SessionHandle h = 0);
  // Waits until the page heard the end, then for the zombie.
  bool waitForEnd();

  // Connects the session to a server announcing serverFormat() over an
  // unencrypted type and accepts the negotiated security, so it waits in
  // StatePreparingDesktop.
  void prepareDesktop(SessionHandle h = 0);

  // Connections started by the fake engine; waits until `n` were and the
  // session has handled what followed at once.
  size_t connects() const { return engine.callsOf("ProcessCommandString").size(); }
  bool waitForConnects(size_t n);
  // Waits until the fake engine reported `n` ends and the session handled
  // them.
  bool waitForErrors(size_t n);
  // The reconnect waits of the latest session still counting.
  size_t waitingReconnects();
  // Waits (bounded) until the latest session's one reconnect wait is
  // counting on the rig's clock (more than `waiters` timed waits on it), or
  // until `giveUp` holds; true only in the first case. A session that
  // reconnects without waiting never gets there.
  bool waitForCountingReconnect(int waiters, const std::function<bool()>& giveUp);
  // Waits as waitForCountingReconnect does, then moves the clock to 1 ms
  // short of the `waitMs` wait, runs `shortOfIt` (the test's check that
  // nothing connected yet) and moves the clock the last millisecond. False
  // when the wait was never counted (the clock is left alone) or when
  // `shortOfIt` failed fatally (the clock is left short of the wait).
  bool reconnectAfter(uint32_t waitMs, int waiters, const std::function<bool()>& giveUp,
                      const std::function<void()>& shortOfIt);

  std::shared_ptr<support::FakeClock> clock = support::FakeClock::create();
  support::FakeEngine engine;
  support::HeardRecord record;
  std::shared_ptr<Page> page;
  std::shared_ptr<viewer::ViewerNativeFrameBuffer> buffer;
  std::shared_ptr<CommandStrings> commands = std::make_shared<CommandStrings>();
  std::shared_ptr<Keys> keys = std::make_shared<Keys>();
  std::shared_ptr<MetaData> metaData = std::make_shared<MetaData>();
  std::shared_ptr<Quality> quality = std::make_shared<Quality>();
  // Last: goes first, ending its sessions while the engine is still there.
  std::shared_ptr<viewer::SessionManager> manager;
  SessionHandle handle = 0;  // the latest opened

 private:
  struct Made {
    std::weak_ptr<viewer::Session> session;
    std::weak_ptr<viewer::SessionTaskExecutor> executor;
  };
  Made made(SessionHandle h);

  std::mutex mMutex;
  std::vector<Made> mMade;  // by handle - 1
};

namespace detail {

// The values of the calls of kind `what` ("state 1 6" and "state 1 ! 6"
// give "6").
inline std::vector<std::string> valuesOf(const std::vector<std::string>& heard,
                                         const std::string& what) {
  std::vector<std::string> values;
  const std::string prefix = what + " ";
  for (const std::string& call : heard) {
    if (call.compare(0, prefix.size(), prefix) != 0) continue;
    size_t at = call.find(' ', prefix.size());  // past the handle
    if (at == std::string::npos) {
      values.push_back("");
      continue;
    }
    ++at;
    if (call.compare(at, 2, "! ") == 0 || call.compare(at, std::string::npos, "!") == 0) {
      at = std::min(call.size(), at + 2);
    }
    values.push_back(call.substr(at));
  }
  return values;
}

inline std::vector<SessionState> statesIn(const std::vector<std::string>& heard) {
  std::vector<SessionState> states;
  for (const std::string& value : valuesOf(heard, "state")) {
    states.push_back(static_cast<SessionState>(std::stoi(value)));
  }
  return states;
}

}  // namespace detail

inline Page::Page(support::HeardRecord& record, Answers answers)
    : support::RecordingSessionDelegate(record, SessionThread),
      answers(std::move(answers)),
      mRecord(record) {
  hook = [this](const std::string&) {
    std::lock_guard<std::mutex> lock(mMutex);
    mHeardMore.notify_all();
  };
}

inline void Page::onStateChanged(const WeakSessionManager& weak, int handle, SessionState state) {
  support::RecordingSessionDelegate::onStateChanged(weak, handle, state);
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

inline bool Page::waitUntil(const std::function<bool(const std::vector<std::string>&)>& done) {
  std::unique_lock<std::mutex> lock(mMutex);
  return mHeardMore.wait_for(lock, support::FakeEngine::kWaitLimit, [&] { return done(heard()); });
}

inline bool Page::waitFor(const std::string& call, int times) {
  return waitUntil([&](const std::vector<std::string>& heard) {
    return std::count(heard.begin(), heard.end(), call) >= times;
  });
}

inline std::vector<SessionState> Page::states() const {
  return detail::statesIn(heard());
}

inline int Page::count(SessionState state) const {
  const std::vector<SessionState> all = states();
  return static_cast<int>(std::count(all.begin(), all.end(), state));
}

inline bool Page::waitForState(SessionState state, int times) {
  return waitUntil([&](const std::vector<std::string>& heard) {
    const std::vector<SessionState> all = detail::statesIn(heard);
    return std::count(all.begin(), all.end(), state) >= times;
  });
}

inline int Page::stops() const {
  return static_cast<int>(detail::valuesOf(heard(), "stopped").size());
}

inline bool Page::waitForStop() {
  return waitUntil([](const std::vector<std::string>& heard) {
    return !detail::valuesOf(heard, "stopped").empty();
  });
}

inline int Page::regions() const {
  return static_cast<int>(detail::valuesOf(heard(), "region").size());
}

inline bool Page::waitForClipboard(const std::string& text) {
  return waitUntil([&](const std::vector<std::string>& heard) {
    const std::vector<std::string> texts = detail::valuesOf(heard, "clipboard");
    return !texts.empty() && texts.back() == text;
  });
}

inline util::WipedString Keys::getKey(const WeakSessionManager&, int) {
  if (onGetKey) onGetKey();
  return stored;
}

inline void Keys::setKey(const WeakSessionManager&, int, const util::WipedString& key) {
  std::lock_guard<std::mutex> lock(mMutex);
  mGiven.push_back(key.str());
}

inline std::vector<std::string> Keys::given() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mGiven;
}

inline void MetaData::setUsername(const WeakSessionManager&, int, const std::string& name) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWritten.push_back("user " + name);
}

inline void MetaData::setPassword(const WeakSessionManager&, int, const util::WipedString& text) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWritten.push_back("password " + text.str());
}

inline void MetaData::setSessionKey(const WeakSessionManager&, int, const std::string& identity) {
  std::lock_guard<std::mutex> lock(mMutex);
  mWritten.push_back("key " + identity);
}

inline std::vector<std::string> MetaData::written() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mWritten;
}

inline void Quality::setQuality(const WeakSessionManager&, int, viewer::SessionQuality told) {
  std::lock_guard<std::mutex> lock(mMutex);
  mTold.push_back(told);
}

inline std::vector<int> Quality::told() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mTold;
}

inline Setup Setup::listening() {
  Setup setup;
  setup.answering = false;
  setup.mode = support::FakeEngine::Mode::Direct;
  return setup;
}

inline Rig::Rig(Setup setup)
    : engine(setup.mode),
      page(std::make_shared<Page>(record, std::move(setup.answers))),
      buffer(std::make_shared<viewer::ViewerNativeFrameBuffer>(format32())) {
  page->answering = setup.answering;
  buffer->resize(640, 480);
  viewer::SessionManager::Options options;
  if (!setup.realEngine) options.initialize = &support::FakeEngine::initialize;
  if (!setup.wallClock) options.clock = support::FakeClock::clockOver(clock);
  const viewer::SessionManager::SessionFactory live = viewer::defaultSessionFactory();
  options.sessionFactory = [this, live](const viewer::SessionManager::SessionParts& parts) {
    auto session = live(parts);
    std::lock_guard<std::mutex> lock(mMutex);
    mMade.resize(std::max(mMade.size(), static_cast<size_t>(parts.handle)));
    mMade[parts.handle - 1] = {std::static_pointer_cast<viewer::Session>(session), parts.executor};
    return session;
  };
  manager = setup.nativeContext != 0 ? viewer::SessionManager::create(setup.nativeContext, options)
                                     : viewer::SessionManager::create(options);
}

inline Rig::Rig(Answers answers, bool realEngine, int nativeContext)
    : Rig([&] {
        Setup setup;
        setup.answers = std::move(answers);
        setup.realEngine = realEngine;
        setup.wallClock = realEngine;
        setup.nativeContext = nativeContext;
        return setup;
      }()) {}

inline Rig::~Rig() {
  manager.reset();
}

inline void Rig::play(const std::vector<support::Script>& scripts) {
  for (const auto& script : scripts) engine.addScript(script);
  engine.addScript(holding());
}

inline SessionHandle Rig::open(bool withMetaData, bool withQuality) {
  handle = manager->createSession();
  manager->addDelegate(std::weak_ptr<viewer::SessionLifecycleDelegate>(page), handle);
  manager->addDelegate(std::weak_ptr<viewer::SessionLogDelegate>(page), handle);
  manager->addDelegate(std::weak_ptr<viewer::SessionStateDelegate>(page), handle);
  manager->addDelegate(std::weak_ptr<viewer::SessionFrameBufferDelegate>(page), handle);
  manager->addDelegate(std::weak_ptr<viewer::SessionClipboardDelegate>(page), handle);
  manager->setFrameBuffer(buffer, handle);
  manager->setProvider(std::weak_ptr<viewer::SessionCommandStringProvider>(commands), handle);
  manager->setProvider(std::weak_ptr<viewer::SessionKeyProvider>(keys), handle);
  if (withMetaData) {
    manager->setProvider(std::weak_ptr<viewer::SessionMetaDataProvider>(metaData), handle);
  }
  if (withQuality) {
    manager->setProvider(std::weak_ptr<viewer::SessionQualityProvider>(quality), handle);
  }
  settle();
  return handle;
}

inline Rig::Made Rig::made(SessionHandle h) {
  if (h == 0) h = handle;
  std::lock_guard<std::mutex> lock(mMutex);
  if (h < 1 || static_cast<size_t>(h) > mMade.size()) return Made();
  return mMade[h - 1];
}

inline void Rig::on(const std::function<void(viewer::Session&)>& body, SessionHandle h) {
  const auto executor = made(h).executor.lock();
  if (!executor) return;
  try {
    executor->runTaskAndWait(
        support::BodyTask<viewer::SessionTaskArgument>([&](viewer::SessionTaskArgument& s) {
          if (s) body(static_cast<viewer::Session&>(*s));
        }));
  } catch (const thread::TaskExecutorStoppedException&) {
    // Stopped meanwhile: nothing more runs there.
  }
}

inline void Rig::settle(SessionHandle h) {
  for (int round = 0; round < 4; ++round) on([](viewer::Session&) {}, h);
}

inline void Rig::post(SessionHandle h, const std::shared_ptr<viewer::SessionTask>& task) {
  const auto executor = made(h).executor.lock();
  if (executor) executor->runTaskPtr(task, thread::kNoLimit);
}

inline void Rig::waitForZombie(SessionHandle h) {
  manager->waitForSessionToDisconnect(h == 0 ? handle : h);
  // The object goes while the manager's stop still runs: the zombie is in
  // place once that stop has returned.
  manager->drainManagerThread();
}

inline bool Rig::waitForEnd() {
  if (!page->waitForStop()) return false;
  waitForZombie();
  return true;
}

inline void Rig::prepareDesktop(SessionHandle h) {
  if (h == 0) h = handle;
  engine.setProperty(7, 1);  // "None": no server identity to check
  engine.setScript({ScriptStep::serverInit(640, 480, "desk", serverFormat())});
  manager->start(h);
  const std::string prefix = "state " + std::to_string(h) + " ";
  page->waitFor(prefix + "15");
  manager->setAcceptSecurity(true, h);
  page->waitFor(prefix + "16");
  settle(h);
}

inline bool Rig::waitForConnects(size_t n) {
  if (!engine.waitForCalls("ProcessCommandString", n)) return false;
  settle();
  return true;
}

inline bool Rig::waitForErrors(size_t n) {
  if (!engine.waitForReturns("error", n)) return false;
  settle();
  return true;
}

inline size_t Rig::waitingReconnects() {
  const auto session = made(0).session.lock();
  return session ? session->getWaitingReconnectCount() : 0;
}

inline bool Rig::waitForCountingReconnect(int waiters, const std::function<bool()>& giveUp) {
  const auto limit = std::chrono::steady_clock::now() + support::FakeEngine::kWaitLimit;
  for (;;) {
    if (giveUp()) return false;
    if (waitingReconnects() == 1 && clock->getWaiterCount() > waiters) return true;
    if (std::chrono::steady_clock::now() > limit) return false;
    std::this_thread::yield();
  }
}

inline bool Rig::reconnectAfter(uint32_t waitMs, int waiters, const std::function<bool()>& giveUp,
                                const std::function<void()>& shortOfIt) {
  if (!waitForCountingReconnect(waiters, giveUp)) return false;
  clock->advanceMs(waitMs - 1);
  shortOfIt();
  if (testing::Test::HasFatalFailure()) return false;
  clock->advanceMs(1);
  return true;
}

}  // namespace livetest

#endif  // SUPPORT_LIVE_LIVESESSIONRIG_H
