// viewer::Session: one remote-desktop session over one engine viewer. It
// remembers what the application told it (delegates, providers, the frame
// buffer, parameters, pixel format, bearers, credentials), answers the
// getters, forwards commands to the engine, turns engine callbacks into
// tasks on its own thread and those into delegate calls, and walks the
// connection's states. Three behaviours live in state delegates of its own,
// made at set-up and called at once on its thread: the connection timer,
// the quality policy and the metadata answers; at its end it drops them and
// asks its manager to finalise it.
//
// Ownership: owned by the manager's per-session record (shared pointer to
// ISession) and, while tasks run, by its executor's argument. Owns its
// Viewer (and through it the engine viewer), its state delegates, its
// delayed-task runner and its link to the manager (ISessionOwner);
// shares the frame buffer with the application; holds delegates, providers
// and the manager weakly; borrows the executor and the ViewerSDK, which
// outlive it.
//
// Threads:
//   - the main thread (the manager) runs the constructor, the set-up
//     operations and the first addDelegate / setParameter calls, before the
//     session thread runs any task: the delegate lists, the parameter map and
//     the bearer list are guarded by a small mutex of their own;
//   - the session thread runs every ISession operation and every handler;
//   - the engine's viewer thread runs the ViewerDelegate overrides, which
//     touch only the executor, the pending region box, the dropped-log count
//     and the Viewer they are given. They never wait for the session thread:
//     callbacks are posted past the queue's capacity (the session thread may
//     itself be waiting for the viewer thread), a region update still queued
//     absorbs the next one, a log line waits at most 100 ms for room and is
//     then dropped and counted, and every callback after the queue stopped is
//     dropped.
//
// Final states: StateDisconnected and StateError absorb every later state
// change; the lifecycle delegates hear onSessionStopped once. Once a
// disconnect was asked the session never connects again, and it ends in
// StateDisconnected whatever the engine reports.
//
// The page's answers act only in the state that asked for them (an answer
// at any other time is one line and nothing). The server's identity is
// trusted only after a verdict on that very identity; an empty identity is
// always asked about. A server's passphrase is asked of the page as a
// password, compared with its answer and forgotten.
//
// A util::Assertion leaving a handler on the session thread is caught there:
// one "Error" line, then the session fails with 27 instead of ending the
// process.
#ifndef SESSION_OBJECT_SESSION_H
#define SESSION_OBJECT_SESSION_H

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QovViewerSDK.h"
#include "sdk/ViewerDelegate.h"
#include "session/ISession.h"
#include "session/ISessionOwner.h"
#include "session/ReconnectBudget.h"
#include "session/object/RegionUpdateMerger.h"
#include "session/SessionManagerRef.h"
#include "session/SessionTask.h"
#include "thread/Clock.h"
#include "thread/Mutex.h"
#include "thread/TimePoint.h"
#include "thread/nacl/MainThreadDispatcher.h"
#include "thread/task/Future.h"
#include "thread/timer/DelayedTaskRunner.h"
#include "util/WipedString.h"

namespace viewer {

class SessionMetaDataStateDelegate;
class SessionQualityStateDelegate;
class SessionTimerStateDelegate;
class Viewer;
class ViewerSDK;

class Session : public ViewerDelegate, public ISession {
 public:
  // The security types offered to every engine viewer, most preferred first:
  // the encrypting ones, then the unencrypted key exchanges, then the
  // password challenge, "None" last.
  static const std::vector<int32_t>& securityTypes();
  // The encryption bits of a negotiated security type; 4294967295 for a type
  // outside the table.
  static unsigned int encryptionBitsOf(int32_t securityType);

  // An empty tear-down future, a null executor or a null ViewerSDK throws
  // util::Assertion ("Session"). `clock` paces the reconnect waits, measures
  // how long each connection showed its desktop, and runs the connection
  // timer.
  Session(int handle, SessionTaskExecutor* executor,
          std::shared_ptr<thread::Future<void>> tearDownFuture, ViewerSDK* viewerSDK,
          WeakSessionManager sessionManager,
          const thread::Clock& clock = thread::Clock::monotonic());
  static std::shared_ptr<Session> create(int handle, SessionTaskExecutor* executor,
                                         std::shared_ptr<thread::Future<void>> tearDownFuture,
                                         ViewerSDK* viewerSDK, WeakSessionManager sessionManager,
                                         const thread::Clock& clock = thread::Clock::monotonic());
  // Completes the tear-down future, raises the destruction event, stops the
  // reconnect waits, then resets and destroys the viewer before any other
  // member goes. Failures are written as "Error" lines ("~Session").
  ~Session() override;

  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  // Set-up, on the main thread before any task. A null context, or a second
  // one, throws util::Assertion ("setNativeContext"); the attempt setters
  // throw util::Assertion unless the state is StateIdle or StateIncomplete.
  void setNativeContext(void* context);
  // The manager side the session's own parts reach (its state delegates,
  // the key generator, the request to be finalised); without one they do
  // nothing. Given before set-up.
  void setOwner(std::shared_ptr<ISessionOwner> owner);
  void setConnectionAttempts(uint32_t attempts);
  void setAuthenticationAttempts(uint32_t attempts);

  // ViewerDelegate: the engine's viewer thread.
  int32_t error(Viewer& viewer, QovViewerError error) override;
  void credentials(Viewer& viewer, bool userNameRequired, bool passwordRequired) override;
  void log(Viewer& viewer, const std::string& category, int32_t level,
           const std::string& message) override;
  void serverInit(Viewer& viewer, uint16_t width, uint16_t height, const std::string& desktopName,
                  const QovPixelFormat& serverFormat) override;
  void desktopResize(Viewer& viewer, uint16_t width, uint16_t height) override;
  // A negative corner or an inverted box throws util::Assertion
  // ("regionUpdateEnd"); nothing is queued.
  void regionUpdateEnd(Viewer& viewer, const QovRectangle& box) override;
  void serverCutText(Viewer& viewer, const std::string& text) override;
  void asynchronousVerifyServerIdentity(Viewer& viewer) override;
  void asynchronousValidatePassword(Viewer& viewer, const util::WipedString& passphrase) override;
  // A null record throws util::Assertion ("cursorUpdate"), a record the
  // cursor refuses its exception; nothing is queued.
  void cursorUpdate(Viewer& viewer, const QovViewerCursor* cursor) override;

  // ISession: the session thread.
  void setup() override;
  void start() override;
  void connect() override;
  void disconnect() override;
  void stop() override;

  void addDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) override;
  void addDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) override;
  void removeDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) override;
  void setProvider(const std::weak_ptr<SessionCommandStringProvider>& provider) override;
  void setProvider(const std::weak_ptr<SessionKeyProvider>& provider) override;
  void setProvider(const std::weak_ptr<SessionMetaDataProvider>& provider) override;
  void setProvider(const std::weak_ptr<SessionQualityProvider>& provider) override;

  SessionState getState() override;
  void setState(SessionState state) override;
  std::shared_ptr<ViewerFrameBuffer> getFrameBuffer() override;
  void setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer) override;
  std::string getName() override;
  void setName(const std::string& name) override;

  // Without an engine viewer: 0, "", 4294967295 and "" (encoding).
  int getProperty(QovViewerProperty property) override;
  std::string getPropertyString(QovViewerProperty property) override;
  unsigned int getEncryptionBits() override;
  std::string getEncoding() override;
  bool getRequiresUsername() override;
  bool getRequiresPassword() override;
  std::string getUsername() override;
  util::WipedString getPassword() override;
  bool hasUsername() override;
  bool hasPassword() override;
  QovViewerError getError() override;
  QovBearerError getBearerError() override;
  unsigned int getConnectionTime() override;
  std::string getInfo() override;

  // Commands: without an engine viewer they do nothing (setParameter and
  // setPixelFormat keep their value for the viewer to come).
  void setParameter(const std::string& name, const std::string& value) override;
  // Off at once; on only once the connection is past its security question
  // (until then the wish is kept, and applied once what entering
  // StatePreparingDesktop queued, such as the quality's encoding and format,
  // has run). Each connection starts with updates off.
  void enableDisplayUpdates(bool enable) override;
  QovPixelFormat getPixelFormat() override;
  void setPixelFormat(const QovPixelFormat& format) override;
  void setQuality(SessionQuality quality) override;
  SessionQuality getQuality() override;
  QovPixelFormat getServerPixelFormat() const override;
  // The page's answer to a credentials question: acts only in
  // StateAuthenticationReadStore and StateAuthenticationQuery, otherwise one
  // line and nothing. While the server's passphrase is asked about, only the
  // password counts: it is compared with the passphrase (an empty one on
  // either side never matches) and the verdict goes to the engine; nothing
  // of it is kept.
  void setCredentials(const std::string& username, const util::WipedString& password,
                      bool storeUsername, bool storePassword) override;
  // Acts only in StateSecurityNegotiated.
  void setAcceptSecurity(bool accept) override;
  // Acts only in the identity states (7 to 10); the verdict is on the
  // identity read when the question was asked.
  void setAcceptServer(bool accept) override;
  void sendClipboardText(const std::string& text) override;
  void sendPointerEvent(int buttonMask, unsigned short x, unsigned short y) override;
  void sendKeyEvent(unsigned int keysym, int flags) override;
  // A character without keysym sends nothing.
  void sendCharacter(unsigned int character, int flags) override;
  void registerBearer(const std::string& name, QovBearerInitialize initialize) override;
  int getHandle() override;

  // Handlers, run by the session's tasks.
  void commandStringConnection() override;
  void sessionLog(const std::string& category, unsigned int level,
                  const std::string& text) override;
  void sessionError(QovViewerError error, QovBearerError bearerError) override;
  void serverInit(unsigned short width, unsigned short height, const std::string& name,
                  const QovPixelFormat& format) override;
  void regionUpdate(short x, short y, short width, short height) override;
  void credentials(bool requiresUsername, bool requiresPassword) override;
  void desktopResize(unsigned short width, unsigned short height) override;
  void verifyServerIdentity() override;
  // Enters StateAuthenticationQuery asking for a password only.
  void validatePassword(const util::WipedString& passphrase) override;
  void serverCutText(const std::string& text) override;
  void postCursorUpdate(const std::shared_ptr<Cursor>& cursor) override;
  void provideRSAKey(const util::WipedString& key) override;
  void stateChanged(const std::weak_ptr<SessionStateDelegate>& delegate,
                    SessionState state) override;

  std::shared_ptr<ISession> createZombie() override;
  DestructionEvent& getDestructionEvent() override;

  // Log lines dropped because the queue stayed full (viewer thread's count,
  // not yet reported).
  uint32_t getDroppedLogCount() const { return mDroppedLogs.load(); }
  // Reconnect attempts still waiting for their time (any thread).
  std::size_t getWaitingReconnectCount() const { return mDelayedTaskRunner.getWaitingCount(); }

 private:
  class AllowDisplayUpdatesTask;

  template <class D>
  using DelegateList = std::vector<std::weak_ptr<D>>;

  // Registration common to the six kinds.
  template <class D>
  void appendDelegate(DelegateList<D>& list, const std::weak_ptr<D>& delegate);
  template <class D>
  void eraseDelegate(DelegateList<D>& list, const std::weak_ptr<D>& delegate);
  template <class D>
  DelegateList<D> copyOf(const DelegateList<D>& list) const;
  // Calls every delegate of `list` (a copy taken under the mutex), in order,
  // with the call makeCall builds for it.
  template <class D, class MakeCall>
  void tellAll(const DelegateList<D>& list, MakeCall makeCall);
  // onDelegateAdded for a delegate just added.
  template <class D>
  void announceAdded(const std::weak_ptr<D>& delegate);

  // Posts a callback's task from the viewer thread without waiting; after
  // the queue stopped the task is dropped.
  void postCallbackTask(const std::shared_ptr<SessionTask>& task);
  // Runs `body`; a util::Assertion leaving it is written as one line naming
  // `operation`, then the session fails with 27.
  template <class F>
  void guarded(const char* operation, F&& body);

  // The connection sequence.
  void beginConnection();
  void processKeys();
  void completeCommandStringConnection();
  void finish(SessionState finalState);
  void end();
  void fail(QovViewerError error);
  void securityCheck();
  // The verdict on the identity last asked about, to the engine.
  void answerServer(bool accept);
  // The page's answer to the server's passphrase.
  void answerPassphrase(const util::WipedString& answer);
  // After a loss: a reconnect after the budget's next wait, or the end. A
  // connection whose desktop showed long enough starts the waits again.
  void scheduleReconnect();
  // The engine of the connection numbered `connection` may ask for the
  // desktop, if that connection still runs and the page wants it.
  void allowDisplayUpdates(uint32_t connection);
  // Milliseconds on the session's clock since `then`.
  uint32_t msSince(const thread::TimePoint& then) const;
  // Stores the credentials and hands them to the engine, in any state: the
  // page's answer once checked, or the session's own reuse.
  void giveCredentials(const std::string& username, const util::WipedString& password,
                       bool storeUsername, bool storePassword);
  bool isFinal() const { return mState == StateDisconnected || mState == StateError; }

  uint32_t mConnectionAttempts = 3;
  uint32_t mAuthenticationAttempts = 2;
  uint32_t mConnectionRetries = 0;
  uint32_t mAuthenticationRetries = 0;
  const int mHandle;
  SessionState mState = StateIdle;
  std::shared_ptr<Viewer> mViewer;
  std::shared_ptr<ViewerFrameBuffer> mFrameBuffer;
  SessionTaskExecutor* const mExecutor;
  const std::shared_ptr<thread::Future<void>> mTearDownFuture;
  void* mNativeContext = nullptr;
  util::WipedString mRSAKey;

  mutable thread::Mutex mListMutex;  // the lists, the map and the bearers below
  DelegateList<SessionLifecycleDelegate> mLifecycleDelegates;
  DelegateList<SessionLogDelegate> mLogDelegates;
  DelegateList<SessionStateDelegate> mStateDelegates;
  DelegateList<SessionFrameBufferDelegate> mFrameBufferDelegates;
  DelegateList<SessionClipboardDelegate> mClipboardDelegates;
  DelegateList<SessionCursorDelegate> mCursorDelegates;

  std::weak_ptr<SessionCommandStringProvider> mCommandStringProvider;
  std::weak_ptr<SessionKeyProvider> mKeyProvider;
  std::weak_ptr<SessionMetaDataProvider> mMetaDataProvider;
  thread::MainThreadDispatcher mMainThreadDispatcher;
  std::shared_ptr<ISessionOwner> mOwner;
  // Created by setup.
  std::shared_ptr<SessionMetaDataStateDelegate> mMetaDataStateDelegate;
  std::shared_ptr<SessionTimerStateDelegate> mTimerStateDelegate;
  std::shared_ptr<SessionQualityStateDelegate> mQualityStateDelegate;

  std::string mName;
  util::WipedString mCommandString;
  bool mCredentialsGiven = false;
  std::string mUsername;
  util::WipedString mPassword;
  bool mStoreUsername = false;
  bool mStorePassword = false;
  bool mRequiresUsername = false;
  bool mRequiresPassword = false;
  // No identity is trusted before a verdict on it.
  bool mAcceptServer = false;
  bool mServerVerdictGiven = false;
  bool mIdentityAccepted = false;
  std::string mAcceptedServerIdentity;
  std::string mAskedServerIdentity;  // read when the question came
  // The server's passphrase while the page is asked about it.
  bool mPassphraseAsked = false;
  util::WipedString mPassphrase;
  QovViewerError mError = 0;
  QovBearerError mBearerError = 0;
  bool mStarted = false;
  bool mServerInitReached = false;
  bool mReconnecting = false;
  bool mEnded = false;  // the lifecycle delegates heard onSessionStopped
  ViewerSDK* const mViewerSDK;
  const WeakSessionManager mSessionManager;
  std::map<std::string, std::string> mParameters;
  bool mPixelFormatSet = false;
  QovPixelFormat mPixelFormat;
  QovPixelFormat mServerPixelFormat;
  std::vector<std::pair<std::string, QovBearerInitialize>> mBearers;
  DestructionEvent mDestructionEvent;
  // Re-entered harmlessly by an early setAcceptSecurity(true).
  SessionState mPendingState = StateSecurityNegotiated;
  bool mSecurityAccepted = false;
  const thread::Clock mClock;
  thread::DelayedTaskRunner mDelayedTaskRunner;
  bool mDelayedTaskRunnerStarted = false;
  ReconnectBudget mReconnectBudget;
  // The current connection showed its desktop (its first framebuffer
  // update), at that time on mClock.
  bool mDesktopShown = false;
  thread::TimePoint mDesktopShownAt;
  bool mDisconnectRequested = false;
  // An engine connection runs: from a started connect to its error.
  bool mEngineRunning = false;
  int mServerMajorVersion = 0;
  uint32_t mLastEncryptionBits = 4294967295u;
  int32_t mAcceptedSecurityType = -1;  // property 7 when the page accepted it
  // Connections started so far (the current one is the last); whether it
  // went past its security question (state 16), and whether its engine was
  // then let ask for updates; the page's "enableDisplayUpdates" wish.
  uint32_t mConnections = 0;
  bool mSecurityPassed = false;
  bool mDisplayUpdatesAllowed = false;
  bool mDisplayUpdatesWanted = true;
  int mGuardDepth = 0;             // guarded operations running (session thread)

  // Viewer thread and session thread.
  const std::shared_ptr<RegionUpdateMerger> mRegionUpdates;
  std::atomic<uint32_t> mDroppedLogs{0};
  // The connection's major version, read on the viewer thread when the
  // server initialised it: by the time the session's thread handles the
  // initialisation the connection may have gone, and the engine then
  // answers 0.
  std::atomic<int> mServerInitMajorVersion{0};
};

}  // namespace viewer

#endif  // SESSION_OBJECT_SESSION_H
