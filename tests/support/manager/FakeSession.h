// A session for tests of the session manager, its tasks and what sits on
// the manager: it writes down every command, setting and delegate it
// receives (one line each, in order), answers every getter with a value of
// its own, and can be told to throw from setup or from the calls the
// manager makes directly. Like a live session
// it makes its destruction future ready and reports its end when destroyed;
// its zombie (a snapshot, as a live session's) writes what it hears into a
// journal the test can read from any thread.
//
// The record is a plain vector on purpose: the manager's direct calls (main
// thread) and its tasks (session thread) must never overlap, and the thread
// sanitizer sees it if they do. Read it only once the session's queue has
// been drained (or the session has gone).
#ifndef SUPPORT_MANAGER_FAKESESSION_H
#define SUPPORT_MANAGER_FAKESESSION_H

#include <algorithm>
#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionManagerRef.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"
#include "session/SessionTask.h"
#include "session/ZombieSession.h"
#include "thread/task/Future.h"
#include "util/Exception.h"

namespace managertest {

// A 16-bit pixel format, and a bearer entry that makes no bearer: values the
// manager and its tasks only pass along.
inline QovPixelFormat format16() {
  QovPixelFormat f{};
  f.bitsPerPixel = 16;
  return f;
}
inline QovBearer* stubBearer(const char*, void*, QovBearerInterface*, size_t,
                             const QovBearerSupportingAPI*, size_t) {
  return nullptr;
}

// Lines written from any thread ("stop 2", "zombie 2 disconnect"), read in
// the order written.
class Journal {
 public:
  void add(std::string line) {
    std::lock_guard<std::mutex> hold(mMutex);
    mLines.push_back(std::move(line));
  }
  std::vector<std::string> lines() const {
    std::lock_guard<std::mutex> hold(mMutex);
    return mLines;
  }
  long count(const std::string& line) const {
    std::lock_guard<std::mutex> hold(mMutex);
    return std::count(mLines.begin(), mLines.end(), line);
  }

 private:
  mutable std::mutex mMutex;
  std::vector<std::string> mLines;
};

// A zombie that writes each disconnect and input event it hears into the
// journal ("zombie 2 sendKeyEvent 65 1").
class RecordingZombie : public viewer::ZombieSession {
 public:
  RecordingZombie(viewer::ISession& session, std::shared_ptr<Journal> journal)
      : viewer::ZombieSession(session), mJournal(std::move(journal)) {}
  void disconnect() override {
    write("disconnect");
    viewer::ZombieSession::disconnect();
  }
  void sendKeyEvent(unsigned int keysym, int flags) override {
    write("sendKeyEvent " + std::to_string(keysym) + " " + std::to_string(flags));
  }
  void sendCharacter(unsigned int character, int flags) override {
    write("sendCharacter " + std::to_string(character) + " " + std::to_string(flags));
  }
  void sendPointerEvent(int buttonMask, unsigned short x, unsigned short y) override {
    write("sendPointerEvent " + std::to_string(buttonMask) + " " + std::to_string(x) + " " +
          std::to_string(y));
  }

 private:
  void write(const std::string& call) {
    if (mJournal) mJournal->add("zombie " + std::to_string(getHandle()) + " " + call);
  }

  const std::shared_ptr<Journal> mJournal;
};

class FakeSession : public viewer::ZombieSession {
 public:
  explicit FakeSession(int handle = 5, viewer::SessionState state = viewer::StateIdle,
                       std::shared_ptr<std::atomic<int>> alive = nullptr)
      : mHandle(handle), mState(state), mAlive(std::move(alive)) {
    if (mAlive) ++*mAlive;
  }
  // Reports its end as a live session does.
  ~FakeSession() override {
    getDestructionEvent().raise(mHandle);
    if (destroyedFuture) destroyedFuture->setValue();
    if (mAlive) --*mAlive;
  }

  // Set by the test's factory: made ready by the destructor.
  std::shared_ptr<thread::Future<void>> destroyedFuture;
  // Where its zombie and its stop write; none: nowhere.
  std::shared_ptr<Journal> journal;
  // The manager that made it (for a test that ends it as a live one ends).
  viewer::WeakSessionManager manager;
  // Called on the session's thread after each recorded call, with its kind
  // ("disconnect", "stop" ...): a test makes the session act there.
  std::function<void(FakeSession&, const std::string& kind)> after;

  // Calls named here ("setup", "addDelegate", "setParameter") throw
  // util::Exception.
  std::set<std::string> failing;

  const std::vector<std::string>& calls() const { return mCalls; }

  void setup() override {
    setupThread = std::this_thread::get_id();
    hear("setup", "setup");
  }
  // The thread that ran setup.
  std::thread::id setupThread;
  void start() override { hear("start", "start"); }
  void connect() override { hear("connect", "connect"); }
  void disconnect() override { hear("disconnect", "disconnect"); }
  // Ends its thread's loop as a live session does, when it was given its
  // executor.
  void stop() override {
    if (journal) journal->add("stop " + std::to_string(mHandle));
    if (const auto own = executor.lock()) viewer::TearDownTask::queueWithStop(*own);
    hear("stop", "stop");
  }
  // Its snapshot, as a live session's, but one that writes to the journal.
  std::shared_ptr<viewer::ISession> createZombie() override {
    return std::make_shared<RecordingZombie>(*this, journal);
  }
  std::weak_ptr<viewer::SessionTaskExecutor> executor;

  void addDelegate(const std::weak_ptr<viewer::SessionLifecycleDelegate>& d) override {
    hear("addDelegate", "addDelegate lifecycle " + nameOf(d));
  }
  void removeDelegate(const std::weak_ptr<viewer::SessionLifecycleDelegate>& d) override {
    hear("removeDelegate", "removeDelegate lifecycle " + nameOf(d));
  }
  void addDelegate(const std::weak_ptr<viewer::SessionLogDelegate>& d) override {
    hear("addDelegate", "addDelegate log " + nameOf(d));
  }
  void removeDelegate(const std::weak_ptr<viewer::SessionLogDelegate>& d) override {
    hear("removeDelegate", "removeDelegate log " + nameOf(d));
  }
  void addDelegate(const std::weak_ptr<viewer::SessionStateDelegate>& d) override {
    hear("addDelegate", "addDelegate state " + nameOf(d));
  }
  void removeDelegate(const std::weak_ptr<viewer::SessionStateDelegate>& d) override {
    hear("removeDelegate", "removeDelegate state " + nameOf(d));
  }
  void addDelegate(const std::weak_ptr<viewer::SessionFrameBufferDelegate>& d) override {
    hear("addDelegate", "addDelegate frameBuffer " + nameOf(d));
  }
  void removeDelegate(const std::weak_ptr<viewer::SessionFrameBufferDelegate>& d) override {
    hear("removeDelegate", "removeDelegate frameBuffer " + nameOf(d));
  }
  void addDelegate(const std::weak_ptr<viewer::SessionClipboardDelegate>& d) override {
    hear("addDelegate", "addDelegate clipboard " + nameOf(d));
  }
  void removeDelegate(const std::weak_ptr<viewer::SessionClipboardDelegate>& d) override {
    hear("removeDelegate", "removeDelegate clipboard " + nameOf(d));
  }
  void addDelegate(const std::weak_ptr<viewer::SessionCursorDelegate>& d) override {
    hear("addDelegate", "addDelegate cursor " + nameOf(d));
  }
  void removeDelegate(const std::weak_ptr<viewer::SessionCursorDelegate>& d) override {
    hear("removeDelegate", "removeDelegate cursor " + nameOf(d));
  }
  void setProvider(const std::weak_ptr<viewer::SessionCommandStringProvider>& p) override {
    hear("setProvider", "setProvider commandString" + goneOf(p));
  }
  void setProvider(const std::weak_ptr<viewer::SessionKeyProvider>& p) override {
    hear("setProvider", "setProvider key" + goneOf(p));
  }
  void setProvider(const std::weak_ptr<viewer::SessionMetaDataProvider>& p) override {
    hear("setProvider", "setProvider metaData" + goneOf(p));
  }
  void setProvider(const std::weak_ptr<viewer::SessionQualityProvider>& p) override {
    hear("setProvider", "setProvider quality" + goneOf(p));
  }

  viewer::SessionState getState() override { return mState; }
  void setState(viewer::SessionState state) override {
    hear("setState", "setState " + std::to_string(state));
    mState = state;
  }
  std::shared_ptr<viewer::ViewerFrameBuffer> getFrameBuffer() override { return mFrameBuffer; }
  void setFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer) override {
    hear("setFrameBuffer", frameBuffer ? "setFrameBuffer set" : "setFrameBuffer none");
    mFrameBuffer = frameBuffer;
  }
  // Throws util::Exception when "getName" is in `failing`.
  std::string getName() override {
    if (failing.count("getName") != 0) UTIL_THROW(util::Exception);
    return "desk";
  }
  void setName(const std::string& name) override { hear("setName", "setName " + name); }

  int getProperty(QovViewerProperty property) override { return 10 * property; }
  std::string getPropertyString(QovViewerProperty property) override {
    return "property" + std::to_string(property);
  }
  unsigned int getEncryptionBits() override { return 128; }
  std::string getEncoding() override { return "ZRLE"; }
  bool getRequiresUsername() override { return false; }
  bool getRequiresPassword() override { return false; }
  std::string getUsername() override { return "ann"; }
  util::WipedString getPassword() override { return util::WipedString("pw"); }
  bool hasUsername() override { return true; }
  bool hasPassword() override { return true; }
  QovViewerError getError() override { return 5; }
  QovBearerError getBearerError() override { return 7; }
  unsigned int getConnectionTime() override { return 42; }

  void setParameter(const std::string& name, const std::string& value) override {
    hear("setParameter", "setParameter " + name + "=" + value);
  }
  void enableDisplayUpdates(bool enable) override {
    hear("enableDisplayUpdates", "enableDisplayUpdates " + std::to_string(enable));
  }
  // What getPixelFormat answers (a test may change it before asking).
  QovPixelFormat pixelFormat = format(32);
  QovPixelFormat getPixelFormat() override { return pixelFormat; }
  void setPixelFormat(const QovPixelFormat& f) override {
    hear("setPixelFormat", "setPixelFormat " + std::to_string(f.bitsPerPixel));
  }
  void setQuality(viewer::SessionQuality quality) override {
    hear("setQuality", "setQuality " + std::to_string(quality));
  }
  viewer::SessionQuality getQuality() override { return viewer::QualityJrle32; }
  QovPixelFormat getServerPixelFormat() const override { return format(16); }
  void setCredentials(const std::string& username, const util::WipedString& password,
                      bool storeUsername, bool storePassword) override {
    hear("setCredentials", "setCredentials " + username + " " + password.str() + " " +
                               std::to_string(storeUsername) + " " +
                               std::to_string(storePassword));
  }
  void setAcceptSecurity(bool accept) override {
    hear("setAcceptSecurity", "setAcceptSecurity " + std::to_string(accept));
  }
  void setAcceptServer(bool accept) override {
    hear("setAcceptServer", "setAcceptServer " + std::to_string(accept));
  }
  void sendClipboardText(const std::string& text) override {
    hear("sendClipboardText", "sendClipboardText " + text);
  }
  void sendPointerEvent(int buttonMask, unsigned short x, unsigned short y) override {
    hear("sendPointerEvent", "sendPointerEvent " + std::to_string(buttonMask) + " " +
                                 std::to_string(x) + " " + std::to_string(y));
  }
  void sendKeyEvent(unsigned int keysym, int flags) override {
    hear("sendKeyEvent", "sendKeyEvent " + std::to_string(keysym) + " " + std::to_string(flags));
  }
  void sendCharacter(unsigned int character, int flags) override {
    hear("sendCharacter",
         "sendCharacter " + std::to_string(character) + " " + std::to_string(flags));
  }
  void registerBearer(const std::string& name, QovBearerInitialize initialize) override {
    hear("registerBearer",
         "registerBearer " + name + (initialize != nullptr ? " entry" : " none"));
  }
  void provideRSAKey(const util::WipedString& key) override {
    hear("provideRSAKey", "provideRSAKey " + key.str());
  }
  int getHandle() override { return mHandle; }

 private:
  static QovPixelFormat format(uint8_t bitsPerPixel) {
    QovPixelFormat f{};
    f.bitsPerPixel = bitsPerPixel;
    f.depth = 24;
    f.trueColour = 1;
    return f;
  }
  template <class D>
  static std::string nameOf(const std::weak_ptr<D>& delegate) {
    const auto alive = delegate.lock();
    return alive ? alive->getTypeName() : "gone";
  }
  template <class P>
  static std::string goneOf(const std::weak_ptr<P>& provider) {
    return provider.expired() ? " gone" : "";
  }
  void hear(const char* kind, std::string call) {
    if (failing.count(kind) != 0) UTIL_THROW(util::Exception);
    mCalls.push_back(std::move(call));
    if (after) after(*this, kind);
  }

  const int mHandle;
  viewer::SessionState mState;
  std::shared_ptr<viewer::ViewerFrameBuffer> mFrameBuffer;
  std::vector<std::string> mCalls;
  const std::shared_ptr<std::atomic<int>> mAlive;
};

}  // namespace managertest

#endif  // SUPPORT_MANAGER_FAKESESSION_H
