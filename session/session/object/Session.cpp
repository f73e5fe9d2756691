/*
 * Runs one viewer session. Engine callbacks arrive on the viewer thread and are only queued as
 * tasks; those tasks run on the session thread and drive the state machine. A connection goes
 * start or beginConnection, commandStringConnection, processKeys and provideRSAKey,
 * completeCommandStringConnection, connect; the engine then reports the server identity,
 * credentials, serverInit, regions and errors, which the page answers through the setters. Every
 * state change is broadcast to delegates that are held weakly under mListMutex and called through
 * DelegateCall. sessionError chooses between an immediate retry, a reconnect after a budgeted wait
 * and a final state.
 */
#include "session/object/Session.h"

#include <cstdint>
#include <stdexcept>
#include <string>
#include <utility>

#include "sdk/Viewer.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "session/Cursor.h"
#include "session/DelayedConnectTask.h"
#include "session/DelegateCall.h"
#include "session/EncodingName.h"
#include "session/PixelFormat.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"
#include "session/ZombieSession.h"
#include "session/delegates/GenerateRSAKeyTask.h"
#include "session/delegates/SessionMetaDataStateDelegate.h"
#include "session/delegates/SessionQualityStateDelegate.h"
#include "session/delegates/SessionTimerStateDelegate.h"
#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/TimeoutException.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace viewer {

namespace {

// Sentinel for a security type of unknown strength and for a session without a viewer;
// securityCheck returns without moving the state when it sees it.
constexpr unsigned int kUnknownBits = 4294967295u;
constexpr QovViewerError kErrorNone = 0;
constexpr QovViewerError kErrorDnsFailure = 1;
constexpr QovViewerError kErrorAuthenticationFailure = 7;
constexpr QovViewerError kErrorIdentityRefused = 8;
constexpr QovViewerError kErrorReset = 11;
constexpr QovViewerError kErrorConnectionClosed = 12;
constexpr QovViewerError kErrorFailed = 27;

constexpr QovViewerProperty kPropertyMajorVersion = 2;
constexpr QovViewerProperty kPropertySecurityType = 7;
constexpr QovViewerProperty kPropertyEncoding = 8;
constexpr QovViewerProperty kPropertyServerIdentity = 19;
constexpr QovViewerProperty kPropertyCloseReason = 30;
constexpr QovViewerProperty kPropertyBearerError = 32;

// The file and line logged are this helper's own, so the function name passed in is what tells
// call sites apart.
void errorLine(const char* function, const char* text) {
  util::writeLogLine(util::kTagSession, util::kLevelError, __FILE__, __LINE__, function, text);
}

// Whether the server asked for the close itself: then reconnecting would
// only be refused again.
bool closedByServer(QovViewerError error, const std::string& reason) {
  // Only kErrorConnectionClosed with one of these exact reasons counts; any other reason leaves
  // sessionError to its version and serverInit checks.
  return error == kErrorConnectionClosed &&
         (reason == "Server stopped" || reason == "Session terminated by user" ||
          reason == "Idle timeout");
}

// Equal texts, compared in a time that depends on the lengths only.
bool sameSecret(const util::WipedString& a, const util::WipedString& b) {
  // Loops over the longer length so the work depends on the sizes alone; missing bytes count as 0
  // and a size mismatch starts the difference at 1. Example: "ab" against "ab" followed by a zero
  // byte gives false; "ab" against "ab" gives true.
  const std::size_t length = a.size() > b.size() ? a.size() : b.size();
  const unsigned char* pa = reinterpret_cast<const unsigned char*>(a.data());
  const unsigned char* pb = reinterpret_cast<const unsigned char*>(b.data());
  volatile unsigned int difference = a.size() != b.size() ? 1u : 0u;
  for (std::size_t i = 0; i < length; ++i) {
    const unsigned int ca = i < a.size() ? pa[i] : 0u;
    const unsigned int cb = i < b.size() ? pb[i] : 0u;
    difference = difference | (ca ^ cb);
  }
  return difference == 0;
}

bool sameDelegate(const std::weak_ptr<void>& a, const std::weak_ptr<void>& b) {
  // Compares ownership, not addresses: entries are equal when they came from the same owning
  // object, which still holds after an entry has expired.
  return !a.owner_before(b) && !b.owner_before(a);
}

}  // namespace

// The step that lets a connection's engine ask for the desktop, queued when
// the connection entered StatePreparingDesktop.
class Session::AllowDisplayUpdatesTask : public SessionTask {
 public:
  // The connection number lets allowDisplayUpdates drop a task queued for an earlier connection.
  explicit AllowDisplayUpdatesTask(uint32_t connection) : mConnection(connection) {}
  std::string getTypeName() const override { return "AllowDisplayUpdatesTask"; }
  void run(SessionTaskArgument& session) override {
    // Does nothing when the task argument is not a Session.
    if (auto* live = dynamic_cast<Session*>(session.get())) live->allowDisplayUpdates(mConnection);
  }

 private:
  const uint32_t mConnection;
};

const std::vector<int32_t>& Session::securityTypes() {
  // 129 RA2_256, 5 RA2_128, 13 RA2Rev, 130 RA2ne_256, 6 RA2ne_128,
  // 14 RA2Revne, 2 QovAuth, 1 None.
  static const std::vector<int32_t> types = {129, 5, 13, 130, 6, 14, 2, 1};
  return types;
}

// Bit strength for each type offered in securityTypes; any other type gives kUnknownBits.
unsigned int Session::encryptionBitsOf(int32_t securityType) {
  switch (securityType) {
    case 5:
    case 13:
      return 128;
    case 129:
      return 256;
    case 1:
    case 2:
    case 6:
    case 14:
    case 130:
      return 0;
    default:
      return kUnknownBits;
  }
}

Session::Session(int handle, SessionTaskExecutor* executor,
                 std::shared_ptr<thread::Future<void>> tearDownFuture, ViewerSDK* viewerSDK,
                 WeakSessionManager sessionManager, const thread::Clock& clock)
    : mHandle(handle),
      mExecutor(executor),
      mTearDownFuture(std::move(tearDownFuture)),
      mViewerSDK(viewerSDK),
      mSessionManager(std::move(sessionManager)),
      mPixelFormat(),
      mServerPixelFormat(),
      mClock(clock),
      mDelayedTaskRunner(clock),
      mRegionUpdates(RegionUpdateMerger::create()) {
  // Later code uses these three without checking them again, so a missing one fails here.
  UTIL_CHECK(mTearDownFuture);
  UTIL_CHECK(mExecutor);
  UTIL_CHECK(mViewerSDK);
  initPixelFormat(mPixelFormat);
  initPixelFormat(mServerPixelFormat);
}

std::shared_ptr<Session> Session::create(int handle, SessionTaskExecutor* executor,
                                         std::shared_ptr<thread::Future<void>> tearDownFuture,
                                         ViewerSDK* viewerSDK, WeakSessionManager sessionManager,
                                         const thread::Clock& clock) {
  return std::make_shared<Session>(handle, executor, std::move(tearDownFuture), viewerSDK,
                                   std::move(sessionManager), clock);
}

// Order matters: waiters on the teardown future and destruction subscribers are told first, then
// the delayed runner is stopped and, if setup started it, joined so no reconnect task runs later,
// and the viewer goes last. Errors become log lines instead of leaving the destructor.
Session::~Session() {
  try {
    mTearDownFuture->setValue();
    if (mDestructionEvent.hasSubscriber()) mDestructionEvent.raise(mHandle);
    mDelayedTaskRunner.stop();
    if (mDelayedTaskRunnerStarted) mDelayedTaskRunner.join();
    // The engine may call back until its viewer is destroyed: every member
    // those calls touch is still whole here.
    mViewer.reset();
  } catch (const std::exception& e) {
    errorLine("~Session", e.what());
  }
}

void Session::setNativeContext(void* context) {
  // A session takes one non-null context; a null one or a second call throws.
  if (!context || mNativeContext) throw util::Assertion(__FILE__, __LINE__, "setNativeContext");
  mNativeContext = context;
}

void Session::setOwner(std::shared_ptr<ISessionOwner> owner) { mOwner = std::move(owner); }

void Session::setConnectionAttempts(uint32_t attempts) {
  // Fixed before connecting starts; sessionError compares its retry counters against this value.
  UTIL_CHECK(mState == StateIdle || mState == StateIncomplete);
  mConnectionAttempts = attempts;
}

void Session::setAuthenticationAttempts(uint32_t attempts) {
  UTIL_CHECK(mState == StateIdle || mState == StateIncomplete);
  mAuthenticationAttempts = attempts;
}

// ---- Engine callbacks (viewer thread) ----

void Session::postCallbackTask(const std::shared_ptr<SessionTask>& task) {
  // Runs on the viewer thread: each engine callback below only queues a task, and the handlers
  // further down apply it on the session thread.
  try {
    mExecutor->postTaskPtr(task);
  } catch (const thread::TaskExecutorStoppedException&) {
    // The session is going: nobody would handle it.
  }
}

// The bearer error is read here, during the engine's callback, and travels with the task.
int32_t Session::error(Viewer& viewer, QovViewerError error) {
  const QovBearerError bearerError = viewer.getProperty(kPropertyBearerError);
  postCallbackTask(std::make_shared<SessionErrorTask>(error, bearerError));
  return 0;
}

void Session::credentials(Viewer&, bool userNameRequired, bool passwordRequired) {
  postCallbackTask(std::make_shared<CredentialsTask>(userNameRequired, passwordRequired));
}

void Session::log(Viewer&, const std::string& category, int32_t level,
                  const std::string& message) {
  // Unlike the other callbacks this one waits, up to kSessionTaskWaitMs, for the session thread; a
  // timeout only counts the line as dropped.
  const auto task =
      std::make_shared<SessionLogTask>(category, static_cast<unsigned int>(level), message);
  try {
    mExecutor->runTaskPtr(task, kSessionTaskWaitMs);
  } catch (const thread::TimeoutException&) {
    ++mDroppedLogs;
    return;
  } catch (const thread::TaskExecutorStoppedException&) {
    return;
  }
  // exchange reads and clears the count in one step, so lines dropped meanwhile wait for the next
  // report; three timeouts followed by a success log "3 log lines dropped".
  const uint32_t dropped = mDroppedLogs.exchange(0);
  if (dropped > 0) {
    const std::string text = std::to_string(dropped) + " log lines dropped";
    errorLine("log", text.c_str());
  }
}

void Session::serverInit(Viewer& viewer, uint16_t width, uint16_t height,
                         const std::string& desktopName, const QovPixelFormat& serverFormat) {
  // Read on the viewer thread and handed over atomically; the serverInit handler copies it into
  // mServerMajorVersion.
  mServerInitMajorVersion.store(viewer.getProperty(kPropertyMajorVersion));
  postCallbackTask(std::make_shared<ServerInitTask>(width, height, desktopName, serverFormat));
}

void Session::desktopResize(Viewer&, uint16_t width, uint16_t height) {
  postCallbackTask(std::make_shared<DesktopResizeTask>(width, height));
}

void Session::regionUpdateEnd(Viewer&, const QovRectangle& box) {
  // Boxes go through the merger; a task is posted only when merge returns true.
  if (mRegionUpdates->merge(box)) postCallbackTask(mRegionUpdates->newTask());
}

void Session::serverCutText(Viewer&, const std::string& text) {
  postCallbackTask(std::make_shared<ServerCutTextTask>(text));
}

void Session::asynchronousVerifyServerIdentity(Viewer&) {
  postCallbackTask(std::make_shared<VerifyServerIdentityTask>());
}

void Session::asynchronousValidatePassword(Viewer&, const util::WipedString& passphrase) {
  postCallbackTask(std::make_shared<ValidatePasswordTask>(passphrase));
}

void Session::cursorUpdate(Viewer&, const QovViewerCursor* cursor) {
  // A null cursor throws on the viewer thread before anything is queued.
  if (!cursor) throw util::Assertion(__FILE__, __LINE__, "cursorUpdate");
  postCallbackTask(std::make_shared<CursorUpdateTask>(Cursor::create(*cursor)));
}

// ---- Delegate calls ----

template <class F>
void Session::guarded(const char* operation, F&& body) {
  // Nested guarded calls run their body bare, so only the outermost one catches. An assertion is
  // logged and fails the session with kErrorFailed; an assertion raised during that failure is
  // only logged, and any other exception passes on with the depth restored. Example: provideRSAKey
  // leads into connect, whose own guarded adds no second handler.
  if (mGuardDepth > 0) {  // the outermost guarded operation decides
    body();
    return;
  }
  ++mGuardDepth;
  try {
    body();
  } catch (const util::Assertion& e) {
    errorLine(operation, e.what());
    try {
      fail(kErrorFailed);
    } catch (const util::Assertion& again) {
      errorLine(operation, again.what());
    } catch (...) {
      --mGuardDepth;
      throw;
    }
  } catch (...) {
    --mGuardDepth;
    throw;
  }
  --mGuardDepth;
}

template <class D>
void Session::appendDelegate(DelegateList<D>& list, const std::weak_ptr<D>& delegate) {
  // No check for duplicates: a caller that needs a single entry removes the delegate first, as the
  // metadata provider setter does.
  thread::Lock lock(mListMutex);
  list.push_back(delegate);
}

template <class D>
void Session::eraseDelegate(DelegateList<D>& list, const std::weak_ptr<D>& delegate) {
  thread::Lock lock(mListMutex);
  // Rebuilt rather than erased in place: expired entries are dropped on the way, and every copy of
  // the delegate goes, not only the first.
  DelegateList<D> kept;
  for (const std::weak_ptr<D>& entry : list) {
    if (entry.expired() || sameDelegate(entry, delegate)) continue;
    kept.push_back(entry);
  }
  list.swap(kept);
}

template <class D>
Session::DelegateList<D> Session::copyOf(const DelegateList<D>& list) const {
  // Returned by value, so tellAll walks a snapshot and a delegate that adds or removes delegates
  // during its call leaves the loop undisturbed.
  thread::Lock lock(mListMutex);
  return list;
}

template <class D, class MakeCall>
void Session::tellAll(const DelegateList<D>& list, MakeCall makeCall) {
  for (const std::weak_ptr<D>& delegate : copyOf(list)) {
    DelegateCall::runTask(delegate, makeCall(delegate), mMainThreadDispatcher);
  }
}

template <class D>
void Session::announceAdded(const std::weak_ptr<D>& delegate) {
  DelegateCall::runTask(delegate, DelegateCall::delegateAdded(delegate, mSessionManager, mHandle),
                        mMainThreadDispatcher);
}

// ---- Set-up and registration ----

void Session::setup() {
  // Only the timer listens from the start; the quality delegate joins in start and the metadata
  // delegate when a provider is set. The started flag tells the destructor there is a thread to
  // join.
  mMetaDataStateDelegate = SessionMetaDataStateDelegate::create(mOwner);
  mTimerStateDelegate = SessionTimerStateDelegate::create(mClock);
  mQualityStateDelegate = SessionQualityStateDelegate::create(mOwner);
  addDelegate(std::weak_ptr<SessionStateDelegate>(mTimerStateDelegate));
  mDelayedTaskRunner.start();
  mDelayedTaskRunnerStarted = true;
}

void Session::addDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) {
  appendDelegate(mLifecycleDelegates, delegate);
  announceAdded(delegate);
}
void Session::removeDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) {
  eraseDelegate(mLifecycleDelegates, delegate);
}
void Session::addDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) {
  appendDelegate(mLogDelegates, delegate);
  announceAdded(delegate);
}
void Session::removeDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) {
  eraseDelegate(mLogDelegates, delegate);
}

void Session::addDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) {
  appendDelegate(mStateDelegates, delegate);
  announceAdded(delegate);
  // The current state reaches the new delegate after what is queued already.
  try {
    // A stopped executor means the session is ending; the new delegate then hears no state.
    mExecutor->postTaskPtr(std::make_shared<StateChangedTask>(delegate, mState));
  } catch (const thread::TaskExecutorStoppedException&) {
  }
}
void Session::removeDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) {
  eraseDelegate(mStateDelegates, delegate);
}

void Session::addDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) {
  appendDelegate(mFrameBufferDelegates, delegate);
  announceAdded(delegate);
  // With no frame buffer yet, no size is sent now.
  if (!mFrameBuffer) return;
  uint32_t width = 0;
  uint32_t height = 0;
  {
    // Width and height are read under one read lock so they belong to the same size.
    thread::Lock lock(mFrameBuffer->getReadLockable());
    width = mFrameBuffer->getWidth();
    height = mFrameBuffer->getHeight();
  }
  DelegateCall::runTask(
      delegate, DelegateCall::sizeChange(delegate, mSessionManager, mHandle, width, height),
      mMainThreadDispatcher);
}
void Session::removeDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) {
  eraseDelegate(mFrameBufferDelegates, delegate);
}

void Session::addDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) {
  appendDelegate(mClipboardDelegates, delegate);
  announceAdded(delegate);
}
void Session::removeDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) {
  eraseDelegate(mClipboardDelegates, delegate);
}
void Session::addDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) {
  appendDelegate(mCursorDelegates, delegate);
  announceAdded(delegate);
}
void Session::removeDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) {
  eraseDelegate(mCursorDelegates, delegate);
}

void Session::setProvider(const std::weak_ptr<SessionCommandStringProvider>& provider) {
  mCommandStringProvider = provider;
  // The provider may be the last missing piece: beginConnection goes ahead once the session is
  // started and also has a frame buffer.
  guarded("setProvider", [this] { beginConnection(); });
}

void Session::setProvider(const std::weak_ptr<SessionKeyProvider>& provider) {
  mKeyProvider = provider;
}

void Session::setProvider(const std::weak_ptr<SessionMetaDataProvider>& provider) {
  mMetaDataProvider = provider;
  // Before setup there is no delegate to pass it to; the provider is still stored for the
  // credential getters.
  if (!mMetaDataStateDelegate) return;
  mMetaDataStateDelegate->setProvider(provider);
  const std::weak_ptr<SessionStateDelegate> delegate(mMetaDataStateDelegate);
  // Listed once however often a provider is set: a second entry would
  // answer every question twice.
  removeDelegate(delegate);
  // An expired provider leaves the delegate unlisted, so clearing the provider also stops its
  // answers.
  if (!provider.expired()) addDelegate(delegate);
}

void Session::setProvider(const std::weak_ptr<SessionQualityProvider>& provider) {
  if (!mQualityStateDelegate) return;
  // Guarded because a provider that answers at once can make the delegate configure the engine.
  guarded("setProvider", [&] { mQualityStateDelegate->setProvider(provider); });
}

// ---- State ----

SessionState Session::getState() { return mState; }

void Session::setState(SessionState state) {
  // This also makes finish and fail do nothing after the first final state.
  if (isFinal()) return;  // a final state is never left
  // Log delegates hear the old and new names before mState moves and before the state delegates
  // are told.
  const std::string text = sessionStateName(mState) + " -> " + sessionStateName(state);
  tellAll(mLogDelegates, [&](const std::weak_ptr<SessionLogDelegate>& d) {
    return DelegateCall::log(d, mSessionManager, mHandle, "Session State Change", 0, text);
  });
  mState = state;
  tellAll(mStateDelegates, [&](const std::weak_ptr<SessionStateDelegate>& d) {
    return DelegateCall::stateChanged(d, mSessionManager, mHandle, state);
  });
  // Every way past the security question of a connection leads here: the
  // desktop may be asked for once what the state delegates have just queued
  // (the quality's encoding and format) has reached the engine, so that the
  // first frame comes in them.
  if (state == StatePreparingDesktop && !mSecurityPassed) {
    mSecurityPassed = true;
    postCallbackTask(std::make_shared<AllowDisplayUpdatesTask>(mConnections));
  }
}

void Session::allowDisplayUpdates(uint32_t connection) {
  // Lets through only the connection the task was queued for, while its engine runs and the
  // session is not final; updates start only if the page already wants them, otherwise
  // enableDisplayUpdates starts them later.
  if (connection != mConnections || !mEngineRunning || isFinal()) return;  // gone meanwhile
  mDisplayUpdatesAllowed = true;
  if (mDisplayUpdatesWanted) mViewer->enableDisplayUpdates(true);
}

void Session::finish(SessionState finalState) {
  if (isFinal()) return;
  setState(finalState);
  end();
}

void Session::end() {
  // Runs once: lifecycle delegates hear sessionStopped, the internal delegates are unlisted, and
  // the owner finalizes the handle only while the manager is still alive.
  if (mEnded) return;
  mEnded = true;
  tellAll(mLifecycleDelegates, [&](const std::weak_ptr<SessionLifecycleDelegate>& d) {
    return DelegateCall::sessionStopped(d, mSessionManager, mHandle);
  });
  // The internal delegates hear nothing more; the session keeps them for the
  // getters its zombie copies.
  if (mMetaDataStateDelegate) {
    removeDelegate(std::weak_ptr<SessionStateDelegate>(mMetaDataStateDelegate));
  }
  if (mTimerStateDelegate) {
    removeDelegate(std::weak_ptr<SessionStateDelegate>(mTimerStateDelegate));
  }
  if (mQualityStateDelegate) {
    removeDelegate(std::weak_ptr<SessionStateDelegate>(mQualityStateDelegate));
    removeDelegate(std::weak_ptr<SessionFrameBufferDelegate>(mQualityStateDelegate));
  }
  if (mOwner && !mSessionManager.expired()) mOwner->finalize(mHandle);
}

void Session::fail(QovViewerError error) {
  if (isFinal()) return;
  // Stored before finish, so getError returns it from the moment StateError is announced.
  mError = error;
  finish(StateError);
}

std::shared_ptr<ViewerFrameBuffer> Session::getFrameBuffer() { return mFrameBuffer; }

void Session::setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer) {
  mFrameBuffer = frameBuffer;
  guarded("setFrameBuffer", [this] { beginConnection(); });
}

std::string Session::getName() { return mName; }
void Session::setName(const std::string& name) { mName = name; }

// ---- Getters ----

int Session::getProperty(QovViewerProperty property) {
  // Without a viewer these getters give neutral values: 0, an empty string, or kUnknownBits for
  // the encryption strength.
  return mViewer ? mViewer->getProperty(property) : 0;
}

std::string Session::getPropertyString(QovViewerProperty property) {
  return mViewer ? mViewer->getPropertyString(property) : std::string();
}

unsigned int Session::getEncryptionBits() {
  return mViewer ? encryptionBitsOf(getProperty(kPropertySecurityType)) : kUnknownBits;
}

std::string Session::getEncoding() {
  return mViewer ? encodingName(getProperty(kPropertyEncoding)) : std::string();
}

bool Session::getRequiresUsername() { return mRequiresUsername; }
bool Session::getRequiresPassword() { return mRequiresPassword; }

std::string Session::getUsername() {
  // Until the page gives credentials, the metadata provider's stored ones are returned; afterwards
  // the given ones, even when a provider exists.
  if (!mCredentialsGiven) {
    if (const auto provider = mMetaDataProvider.lock()) {
      return provider->getUsername(mSessionManager, mHandle);
    }
  }
  return mUsername;
}

util::WipedString Session::getPassword() {
  if (!mCredentialsGiven) {
    if (const auto provider = mMetaDataProvider.lock()) {
      return provider->getPassword(mSessionManager, mHandle);
    }
  }
  return mPassword;
}

bool Session::hasUsername() { return mStoreUsername; }
bool Session::hasPassword() { return mStorePassword; }
QovViewerError Session::getError() { return mError; }
QovBearerError Session::getBearerError() { return mBearerError; }

unsigned int Session::getConnectionTime() {
  return mTimerStateDelegate ? mTimerStateDelegate->getConnectionTime() : 0;
}

std::string Session::getInfo() { return std::string(); }

QovPixelFormat Session::getPixelFormat() {
  // The page's format once it set one, otherwise the format the server announced in serverInit.
  return mPixelFormatSet ? mPixelFormat : mServerPixelFormat;
}

QovPixelFormat Session::getServerPixelFormat() const { return mServerPixelFormat; }

SessionQuality Session::getQuality() {
  return mQualityStateDelegate ? mQualityStateDelegate->getQuality() : QualityAutomatic;
}

int Session::getHandle() { return mHandle; }

// ---- Commands ----

void Session::setParameter(const std::string& name, const std::string& value) {
  // With a viewer the value goes straight to the engine; before that it is kept, a later value for
  // the same name replacing the earlier one, and beginConnection replays it.
  if (mViewer) {
    mViewer->setParameter(name, value);
    return;
  }
  thread::Lock lock(mListMutex);
  mParameters[name] = value;
}

void Session::registerBearer(const std::string& name, QovBearerInitialize initialize) {
  thread::Lock lock(mListMutex);
  // Kept in call order and registered with the engine when beginConnection creates the viewer.
  mBearers.emplace_back(name, initialize);
}

void Session::enableDisplayUpdates(bool enable) {
  // The wish is kept even when it cannot act yet, and allowDisplayUpdates reads it once this
  // connection's security has passed; turning updates off reaches an existing viewer at once.
  mDisplayUpdatesWanted = enable;
  // Turning them on waits until the page has accepted this connection's
  // security: before that the engine requests nothing.
  if (mViewer && (!enable || mDisplayUpdatesAllowed)) mViewer->enableDisplayUpdates(enable);
}

void Session::setPixelFormat(const QovPixelFormat& format) {
  mPixelFormatSet = true;
  mPixelFormat = format;
  if (!mViewer) return;
  // A connected server with fewer bits per pixel keeps its own format.
  if (mState == StateConnected && mServerPixelFormat.bitsPerPixel < format.bitsPerPixel) {
    // Example: the server uses 16 bits per pixel and the page asks for 32 while connected; the
    // engine gets the server format, while mPixelFormat and getPixelFormat keep the 32-bit
    // request.
    mViewer->setPixelFormat(mServerPixelFormat);
  } else {
    mViewer->setPixelFormat(format);
  }
}

void Session::setQuality(SessionQuality quality) {
  if (!mQualityStateDelegate) return;
  guarded("setQuality", [&] { mQualityStateDelegate->setQuality(quality); });
}

void Session::sendClipboardText(const std::string& text) {
  if (mViewer) mViewer->sendClientCutText(text);
}

void Session::sendPointerEvent(int buttonMask, unsigned short x, unsigned short y) {
  if (mViewer) mViewer->sendPointerEvent(buttonMask, x, y);
}

void Session::sendKeyEvent(unsigned int keysym, int flags) {
  if (!mViewer) return;
  // Bit 1 sends a press and bit 2 a release, in that order: flags 3 types the key once, flags 0
  // sends nothing.
  if (flags & 1) mViewer->sendKeyEvent(true, keysym);
  if (flags & 2) mViewer->sendKeyEvent(false, keysym);
}

void Session::sendCharacter(unsigned int character, int flags) {
  // The SDK maps the character to a keysym, which is then sent as a key with the same flags.
  const int32_t keysym = mViewerSDK->unicodeToKeysym(static_cast<int32_t>(character));
  if (keysym == -1) return;  // no key types it
  sendKeyEvent(static_cast<unsigned int>(keysym), flags);
}

// ---- The connection sequence ----

void Session::start() {
  guarded("start", [this] {
    // A second start does nothing. The quality delegate is listed in both roles before the
    // lifecycle delegates hear sessionStarted, so it sees every state and frame from the first
    // connection on.
    if (mStarted) return;
    mStarted = true;
    if (mQualityStateDelegate) {
      addDelegate(std::weak_ptr<SessionStateDelegate>(mQualityStateDelegate));
      addDelegate(std::weak_ptr<SessionFrameBufferDelegate>(mQualityStateDelegate));
    }
    tellAll(mLifecycleDelegates, [&](const std::weak_ptr<SessionLifecycleDelegate>& d) {
      return DelegateCall::sessionStarted(d, mSessionManager, mHandle);
    });
    beginConnection();
  });
}

void Session::beginConnection() {
  if (!mStarted) return;
  // Once connecting began, a later frame buffer or provider changes nothing.
  if (mState != StateIdle && mState != StateIncomplete) return;
  // Needs a live command-string provider and a frame buffer; the first time either is missing the
  // state becomes StateIncomplete, and the setter that supplies it calls back in here.
  if (!mCommandStringProvider.lock() || !mFrameBuffer) {
    if (mState == StateIdle) setState(StateIncomplete);
    return;
  }
  try {
    // What was stored before the viewer existed is now applied in order: native context,
    // parameters, pixel format, offered security types, bearers.
    mViewer = mViewerSDK->viewerCreate(mFrameBuffer, this);
    if (mNativeContext) {
      const QovViewerError result = mViewer->setNativeContext(mNativeContext);
      if (result != kErrorNone) {
        fail(result);
        return;
      }
    }
    // Copied under the lock and sent to the engine after it is released.
    std::map<std::string, std::string> parameters;
    std::vector<std::pair<std::string, QovBearerInitialize>> bearers;
    {
      thread::Lock lock(mListMutex);
      parameters = mParameters;
      bearers = mBearers;
    }
    for (const auto& parameter : parameters) {
      mViewer->setParameter(parameter.first, parameter.second);
    }
    if (mPixelFormatSet) mViewer->setPixelFormat(mPixelFormat);
    mViewer->setSecurityTypes(securityTypes());
    for (const auto& bearer : bearers) mViewer->registerBearer(bearer.first, bearer.second);
  } catch (const util::Exception& e) {
    errorLine("beginConnection", e.what());
    fail(kErrorFailed);
    return;
  }
  try {
    // Continues on the session thread, waiting up to kSessionTaskWaitMs; a false result fails the
    // session, while a stopping executor drops the connection without a state change.
    if (!runSessionTask(*mExecutor, std::make_shared<CommandStringConnectionTask>(),
                        kSessionTaskWaitMs)) {
      fail(kErrorFailed);
    }
  } catch (const thread::TaskExecutorStoppedException&) {
    // Stopping: the connection will not be made.
  }
}

void Session::commandStringConnection() {
  guarded("commandStringConnection", [this] {
    // provideRSAKey checks for StatePreparingSecurity, so a key arriving after the session moved
    // on is ignored.
    setState(StatePreparingSecurity);
    processKeys();
  });
}

void Session::processKeys() {
  try {
    // A key from an earlier attempt is cleared before choosing between the stored key and a new
    // one.
    mRSAKey = util::WipedString();
    const auto keys = mKeyProvider.lock();
    if (keys && keys->hasKey(mSessionManager, mHandle)) {
      provideRSAKey(keys->getKey(mSessionManager, mHandle));
    } else {
      // Made on the manager's delayed-task thread; back through provideRSAKey.
      GenerateRSAKeyTask::launch(mOwner, mHandle);
    }
  } catch (const util::Exception& e) {
    errorLine("processKeys", e.what());
    fail(kErrorFailed);
  }
}

void Session::provideRSAKey(const util::WipedString& key) {
  guarded("provideRSAKey", [&] {
    // A key that arrives after a disconnect or a failure does nothing.
    if (mState != StatePreparingSecurity) return;
    if (key.empty()) {
      // The generator made none: nothing to store or hand to the engine.
      errorLine("provideRSAKey", "no RSA key");
      fail(kErrorFailed);
      return;
    }
    try {
      mRSAKey = key;
      const auto keys = mKeyProvider.lock();
      // A key already stored is never overwritten; only a newly generated one is saved.
      if (keys && !keys->hasKey(mSessionManager, mHandle)) {
        keys->setKey(mSessionManager, mHandle, key);
      }
      if (mViewer) mViewer->setSecretParameter("RSAKeys", key);
    } catch (const util::Exception& e) {
      errorLine("provideRSAKey", e.what());
      fail(kErrorFailed);
      return;
    }
    completeCommandStringConnection();
  });
}

void Session::completeCommandStringConnection() {
  try {
    // Preflight and Resolving follow each other at once; delegates still hear both.
    setState(StatePreflight);
    setState(StateResolving);
    const auto provider = mCommandStringProvider.lock();
    if (!provider) {
      // The provider went while the key was made: the session cannot connect.
      errorLine("completeCommandStringConnection", "no command-string provider");
      fail(kErrorFailed);
      return;
    }
    // Kept in a wiped string for connect and for every reconnect.
    mCommandString = util::WipedString(provider->getCommandString(mHandle));
    setState(StateResolved);
    connect();
  } catch (const util::Exception& e) {
    errorLine("completeCommandStringConnection", e.what());
    fail(kErrorFailed);
  }
}

void Session::connect() {
  guarded("connect", [this] {
    // A final state, no viewer or a requested disconnect stops each attempt, including a retry or
    // a delayed reconnect arriving late.
    if (isFinal() || !mViewer || mDisconnectRequested) return;
    setState(mReconnecting ? StateReconnecting : StateConnecting);
    // Numbers the connections so tasks queued for an earlier one can be told apart.
    ++mConnections;
    mDesktopShown = false;
    // The engine would ask for the desktop as soon as the server initialises
    // it, and a server without a credentials question gets there before the
    // page has seen the security: each connection starts with updates off.
    mSecurityPassed = false;
    mDisplayUpdatesAllowed = false;
    mViewer->enableDisplayUpdates(false);
    const QovViewerError result = mViewer->processCommandString(mCommandString.str());
    // Only a started engine reports its end through sessionError; disconnect uses this flag to
    // know whether it must finish the session itself.
    mEngineRunning = result == kErrorNone;
    if (result != kErrorNone) fail(result);
  });
}

void Session::disconnect() {
  guarded("disconnect", [this] {
    // Also stops a pending reconnect in connect and turns any later engine error into
    // StateDisconnected.
    mDisconnectRequested = true;
    if (!mEngineRunning) {
      // Nothing will report an end: not connecting yet, between the steps
      // before the engine starts, or waiting to reconnect.
      finish(StateDisconnected);
    } else if (mState == StateReconnecting) {
      finish(StateDisconnected);
    } else if (mState == StatePreparingDesktop || mState == StateConnected) {
      // In the other running states the state stays as it is until the engine's report ends the
      // session.
      setState(StateDisconnecting);
    }
    // The engine ends a running connection with 11, which ends the session.
    if (mViewer) mViewer->reset();
  });
}

void Session::setCredentials(const std::string& username, const util::WipedString& password,
                             bool storeUsername, bool storePassword) {
  guarded("setCredentials", [&] {
    // Outside the two credential states the call is only logged, with the current state's number.
    if (mState != StateAuthenticationReadStore && mState != StateAuthenticationQuery) {
      util::writeLogLine(util::kTagSession, util::kLevelLog, __FILE__, __LINE__,
                         "setCredentials", static_cast<int>(mState));
      return;
    }
    // While a passphrase question is open, the password answers it; the user name and store flags
    // go unused.
    if (mPassphraseAsked) {
      answerPassphrase(password);
      return;
    }
    giveCredentials(username, password, storeUsername, storePassword);
  });
}

void Session::giveCredentials(const std::string& username, const util::WipedString& password,
                              bool storeUsername, bool storePassword) {
  // From here the getters stop consulting the provider, and a reconnection may reuse these values.
  mCredentialsGiven = true;
  mUsername = username;
  mPassword = password;
  mStoreUsername = storeUsername;
  mStorePassword = storePassword;
  setState(StateAuthenticating);
  if (mViewer) mViewer->asynchronousCredentialsResult(false, mUsername, mPassword);
}

void Session::answerPassphrase(const util::WipedString& answer) {
  // An empty stored passphrase or an empty answer is never valid; the stored passphrase is cleared
  // whatever the outcome.
  const bool valid = !mPassphrase.empty() && !answer.empty() && sameSecret(answer, mPassphrase);
  mPassphraseAsked = false;
  mPassphrase.clear();
  setState(StateAuthenticating);
  if (mViewer) mViewer->asynchronousValidatePasswordResult(valid);
}

void Session::setAcceptSecurity(bool accept) {
  guarded("setAcceptSecurity", [&] {
    // Answers only the StateSecurityNegotiated question; a refusal takes the same path as a
    // disconnect from the page.
    if (mState != StateSecurityNegotiated) {
      util::writeLogLine(util::kTagSession, util::kLevelLog, __FILE__, __LINE__,
                         "setAcceptSecurity", static_cast<int>(mState));
      return;
    }
    if (!accept) {
      disconnect();
      return;
    }
    mSecurityAccepted = true;
    // The accepted type lets a reconnection over the same type pass unasked; the session then goes
    // on to the state held in mPendingState.
    mAcceptedSecurityType = getProperty(kPropertySecurityType);
    setState(mPendingState);
  });
}

void Session::setAcceptServer(bool accept) {
  guarded("setAcceptServer", [&] {
    // Relies on the server-credentials states being consecutive in the enum, from ReadStore to
    // QueryExists.
    if (mState < StateServerCredentialsReadStore || mState > StateServerCredentialsQueryExists) {
      util::writeLogLine(util::kTagSession, util::kLevelLog, __FILE__, __LINE__,
                         "setAcceptServer", static_cast<int>(mState));
      return;
    }
    answerServer(accept);
  });
}

void Session::answerServer(bool accept) {
  // sessionError reads the verdict to end a refused identity as StateDisconnected; an accepted
  // identity is kept for the next verification. The engine is answered before
  // StateServerCredentialsAccept is announced.
  mServerVerdictGiven = true;
  mAcceptServer = accept;
  if (accept) {
    mAcceptedServerIdentity = mAskedServerIdentity;
    mIdentityAccepted = true;
  }
  if (mViewer) mViewer->asynchronousVerifyServerIdentityResult(accept);
  setState(StateServerCredentialsAccept);
}

// ---- Handlers ----

void Session::verifyServerIdentity() {
  guarded("verifyServerIdentity", [this] {
    // Example: a server accepted earlier that presents the same non-empty identity again is
    // accepted without a question; a different identity goes to StateServerCredentialsReadStore,
    // and with no metadata provider straight on to StateServerCredentialsQuery.
    mAskedServerIdentity = getPropertyString(kPropertyServerIdentity);
    // An empty identity is never taken for the one accepted before.
    if (mIdentityAccepted && !mAskedServerIdentity.empty() &&
        mAskedServerIdentity == mAcceptedServerIdentity) {
      answerServer(true);
      return;
    }
    setState(StateServerCredentialsReadStore);
    if (!mMetaDataProvider.lock()) setState(StateServerCredentialsQuery);
  });
}

void Session::credentials(bool requiresUsername, bool requiresPassword) {
  guarded("credentials", [&] {
    mRequiresUsername = requiresUsername;
    mRequiresPassword = requiresPassword;
    // A reconnection gives the earlier credentials again only over the
    // security type the page accepted, and never ones that just failed.
    const int32_t type = getProperty(kPropertySecurityType);
    // Reuse needs a reconnection with no retry counted, credentials given before and the same
    // accepted security type; they are handed over without being stored again.
    if (mReconnecting && mConnectionRetries == 0 && mAuthenticationRetries == 0 &&
        mCredentialsGiven && type == mAcceptedSecurityType) {
      mLastEncryptionBits = getEncryptionBits();
      const std::string username = mUsername;
      const util::WipedString password = mPassword;
      giveCredentials(username, password, false, false);
      return;
    }
    // The store is read only with a provider and no authentication retry counted; after a failure
    // the page is asked instead of the stored credentials being offered again.
    mPendingState = mMetaDataProvider.lock() && mAuthenticationRetries == 0
                        ? StateAuthenticationReadStore
                        : StateAuthenticationQuery;
    // Once the page has accepted the security, later credential questions before serverInit go
    // straight on.
    if (mSecurityAccepted) {
      setState(mPendingState);
    } else {
      securityCheck();
    }
  });
}

void Session::securityCheck() {
  // Unknown bits leave both the state and mLastEncryptionBits untouched.
  const unsigned int bits = getEncryptionBits();
  if (bits == kUnknownBits) return;
  const int32_t type = getProperty(kPropertySecurityType);
  // A reconnection passes unasked only over the type the page accepted: a
  // server cannot drop its identity check unseen behind equal bits.
  if (!mReconnecting || type != mAcceptedSecurityType) {
    // Example: a first connection always asks; a reconnection over type 129 after 129 was accepted
    // goes on to mPendingState unasked, while one over type 5 asks again.
    setState(StateSecurityNegotiated);
  } else {
    setState(mPendingState);
  }
  mLastEncryptionBits = bits;
}

void Session::serverInit(unsigned short, unsigned short, const std::string&,
                         const QovPixelFormat& format) {
  guarded("serverInit", [&] {
    // Reaching serverInit makes later errors eligible for a reconnect. After the state change the
    // retry counters and the accepted-security flag start over, so each later connection is judged
    // afresh.
    mServerInitReached = true;
    mServerPixelFormat = format;
    mPendingState = StatePreparingDesktop;
    if (mSecurityAccepted) {
      setState(StatePreparingDesktop);
    } else {
      securityCheck();
    }
    mAuthenticationRetries = 0;
    mConnectionRetries = 0;
    mSecurityAccepted = false;
    mServerMajorVersion = mServerInitMajorVersion.load();
  });
}

void Session::sessionError(QovViewerError error, QovBearerError bearerError) {
  guarded("sessionError", [&] {
    // The checks run in order and the first match decides. Example with mConnectionAttempts 2: two
    // DNS failures reconnect at once, the third falls through, and in a session that never reached
    // serverInit it ends in StateError.
    if (isFinal()) return;
    mError = error;
    mBearerError = bearerError;
    mEngineRunning = false;
    mPassphraseAsked = false;  // the question went with the connection
    mPassphrase.clear();
    if (mDisconnectRequested) {
      finish(StateDisconnected);
      return;
    }
    // Only a refusal the page gave ends quietly; a refused identity without that verdict goes on
    // to the checks below.
    if (error == kErrorIdentityRefused && mServerVerdictGiven && !mAcceptServer) {
      finish(StateDisconnected);
      return;
    }
    if (error == kErrorDnsFailure && mConnectionRetries < mConnectionAttempts) {
      ++mConnectionRetries;
      connect();
      return;
    }
    if (error == kErrorAuthenticationFailure && mAuthenticationRetries < mAuthenticationAttempts) {
      ++mAuthenticationRetries;
      connect();
      return;
    }
    // Credentials refused past their attempts are not tried again.
    if (error == kErrorAuthenticationFailure) {
      finish(StateError);
      return;
    }
    // Read for every remaining error, but only kErrorConnectionClosed can match.
    const bool serverClosed = closedByServer(error, getPropertyString(kPropertyCloseReason));
    if (error == kErrorNone || error == kErrorReset) {
      finish(StateDisconnected);
      return;
    }
    // Reconnecting needs a server above major version 3 that reached serverInit and did not close
    // the connection itself.
    if (serverClosed || mServerMajorVersion <= 3 || !mServerInitReached) {
      finish(StateError);
      return;
    }
    scheduleReconnect();
  });
}

void Session::scheduleReconnect() {
  mReconnecting = true;
  // How long the desktop was shown is reported to the budget before it picks the next wait.
  if (mDesktopShown) mReconnectBudget.desktopLost(msSince(mDesktopShownAt));
  uint32_t wait = 0;
  // The budget fills in the wait; when it refuses, the session ends in StateError instead.
  if (!mReconnectBudget.nextAttempt(wait)) {
    finish(StateError);
    return;
  }
  // The state stays until the wait ends and the owner queues connect; held
  // weakly, so a wait outliving the owner ends in nothing.
  mDelayedTaskRunner.schedule(
      std::make_shared<DelayedConnectTask>(std::weak_ptr<ISessionManager>(mOwner), mHandle), wait);
}

uint32_t Session::msSince(const thread::TimePoint& then) const {
  try {
    // An elapsed time too large for the calculation throws overflow_error and is taken as the
    // largest value.
    return then.calculateElapsedTimeMs(mClock.getCurrentTime());
  } catch (const std::overflow_error&) {
    return UINT32_MAX;  // weeks: longer than anything compared with it
  }
}

void Session::regionUpdate(short x, short y, short width, short height) {
  guarded("regionUpdate", [&] {
    // The first region after the desktop is prepared marks the session connected and starts the
    // shown-time clock that the reconnect budget reads.
    if (mState == StatePreparingDesktop) {
      mDesktopShown = true;
      mDesktopShownAt = mClock.getCurrentTime();
      setState(StateConnected);
    }
    // Frame-buffer delegates, the quality delegate among them, hear every region, the first
    // included.
    tellAll(mFrameBufferDelegates, [&](const std::weak_ptr<SessionFrameBufferDelegate>& d) {
      return DelegateCall::regionUpdate(d, mSessionManager, mHandle, x, y, width, height);
    });
  });
}

void Session::desktopResize(unsigned short width, unsigned short height) {
  guarded("desktopResize", [&] {
    tellAll(mFrameBufferDelegates, [&](const std::weak_ptr<SessionFrameBufferDelegate>& d) {
      return DelegateCall::sizeChange(d, mSessionManager, mHandle, width, height);
    });
  });
}

void Session::sessionLog(const std::string& category, unsigned int level,
                         const std::string& text) {
  guarded("sessionLog", [&] {
    tellAll(mLogDelegates, [&](const std::weak_ptr<SessionLogDelegate>& d) {
      return DelegateCall::log(d, mSessionManager, mHandle, category, static_cast<int>(level),
                               text);
    });
  });
}

void Session::validatePassword(const util::WipedString& passphrase) {
  guarded("validatePassword", [&] {
    // A question from an engine no longer running, or one arriving after the end, is ignored.
    if (isFinal() || !mEngineRunning) return;
    mPassphrase = passphrase;
    mPassphraseAsked = true;
    mRequiresUsername = false;
    mRequiresPassword = true;
    // The page is asked through the ordinary credentials query with only a password required;
    // setCredentials sees mPassphraseAsked and answers the engine's check.
    setState(StateAuthenticationQuery);
  });
}

void Session::serverCutText(const std::string& text) {
  guarded("serverCutText", [&] {
    // Clipboard, cursor, log and frame messages each go to a snapshot of their list, so delegates
    // may change registrations while being called.
    tellAll(mClipboardDelegates, [&](const std::weak_ptr<SessionClipboardDelegate>& d) {
      return DelegateCall::serverClipboardChange(d, mSessionManager, mHandle, text);
    });
  });
}

void Session::postCursorUpdate(const std::shared_ptr<Cursor>& cursor) {
  guarded("postCursorUpdate", [&] {
    tellAll(mCursorDelegates, [&](const std::weak_ptr<SessionCursorDelegate>& d) {
      return DelegateCall::cursorUpdate(d, mSessionManager, mHandle, cursor);
    });
  });
}

void Session::stateChanged(const std::weak_ptr<SessionStateDelegate>& delegate,
                           SessionState state) {
  // Tells a single delegate: this is the task addDelegate queues so a new state delegate hears the
  // state current when it joined.
  guarded("stateChanged", [&] {
    DelegateCall::runTask(delegate,
                          DelegateCall::stateChanged(delegate, mSessionManager, mHandle, state),
                          mMainThreadDispatcher);
  });
}

// ---- The end ----

void Session::stop() { TearDownTask::queueWithStop(*mExecutor); }

std::shared_ptr<ISession> Session::createZombie() { return ZombieSession::create(*this); }

ISession::DestructionEvent& Session::getDestructionEvent() { return mDestructionEvent; }

}  // namespace viewer
