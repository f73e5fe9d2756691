// Live sessions under the real session manager: every session is a
// viewer::Session on the fake engine, the manager waits on a fake clock and
// the stand-in platform plays the browser's main thread. The test reaches a
// session through the manager (commands, getters) or by queuing the tasks
// the engine's callbacks would queue on its executor, and hears it through a
// recording delegate that answers on the session thread.
#ifndef TESTS_SESSION_DELEGATES_LIVESESSIONS_H
#define TESTS_SESSION_DELEGATES_LIVESESSIONS_H

#include <condition_variable>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "RecordingSessionDelegate.h"
#include "manager/SessionManager.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQualityProvider.h"
#include "support/pp/PluginHost.h"
#include "support/sdk/FakeEngine.h"
#include "support/thread/FakeClock.h"
#include "util/WipedString.h"

namespace livetest {

using viewer::SessionHandle;
using viewer::WeakSessionManager;

extern const QovPixelFormat kFormat32;
extern const QovPixelFormat kServerFormat;  // 32-bit blue-green-red, from prepareDesktop
extern const char kCommandString[];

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

class LiveSessions {
 public:
  explicit LiveSessions(support::FakeEngine::Mode mode = support::FakeEngine::Mode::Direct);
  ~LiveSessions();

  // A new session with a 640x480 frame buffer and the recording delegate
  // (lifecycle, log and state), not started; `commandStrings`, `keys` and,
  // when asked for, `metaData` and `quality` as its providers.
  SessionHandle open(bool withMetaData = false, bool withQuality = false);

  // Runs every task queued on the session so far (and what those queue on
  // it in turn, a few rounds deep); nothing once the session has stopped.
  void drain(SessionHandle handle);
  // Queues `task` on the session as an engine callback would.
  void post(SessionHandle handle, const std::shared_ptr<viewer::SessionTask>& task);
  // Waits (bounded) until the delegate has heard `call` (e.g. "state 1 6")
  // `times` times.
  bool waitFor(const std::string& call, int times = 1);
  // Blocks until the session object has gone and the manager's stop has put
  // its zombie in place.
  void waitForZombie(SessionHandle handle) {
    manager->waitForSessionToDisconnect(handle);
    manager->drainManagerThread();
  }
  // Connects the session to a server announcing kServerFormat over an
  // unencrypted type and accepts the negotiated security, so it waits in
  // StatePreparingDesktop.
  void prepareDesktop(SessionHandle handle);
  std::vector<std::string> heard() const { return support::heardCalls(record); }
  // The executor the manager made for the session; empty once it has gone.
  std::shared_ptr<viewer::SessionTaskExecutor> executorOf(SessionHandle handle);

  support::PluginHost host;
  support::FakeEngine engine;
  std::shared_ptr<support::FakeClock> clock = support::FakeClock::create();
  support::HeardRecord record;
  std::shared_ptr<support::RecordingSessionDelegate> delegate;
  std::shared_ptr<viewer::ViewerNativeFrameBuffer> buffer;
  std::shared_ptr<CommandStrings> commandStrings = std::make_shared<CommandStrings>();
  std::shared_ptr<Keys> keys = std::make_shared<Keys>();
  std::shared_ptr<MetaData> metaData = std::make_shared<MetaData>();
  std::shared_ptr<Quality> quality = std::make_shared<Quality>();
  std::shared_ptr<viewer::SessionManager> manager;

 private:
  std::mutex mMutex;
  std::condition_variable mHeardMore;
  std::vector<std::weak_ptr<viewer::SessionTaskExecutor>> mExecutors;  // by handle - 1
};

}  // namespace livetest

#endif  // TESTS_SESSION_DELEGATES_LIVESESSIONS_H
