/*
 * Implements one fake viewer: table entries reach it through dispatch, and processCommandString
 * starts a real viewer thread that plays a script step by step through the application's
 * callbacks. The engine's mutex guards the shared fields and its condition variable mChanged
 * carries every change, so dispatch callers, waitFor loops and answer methods all wake one
 * another. Questions are asked through callbacks and block in waitFor until takeAnswer records a
 * reply or an error is decided. The first decided error ends the run, is reported through the
 * error callback, and the handed-over queue is drained before running goes false.
 */
#include "support/sdk/FakeViewer.h"

#include <cstring>
#include <sstream>
#include <utility>

#include "support/sdk/FakeEngine.h"
#include "support/sdk/FakeSecurityTypes.h"

namespace support {

namespace {

// Formats as "(left, top, right, bottom)", e.g. {1, 2, 3, 4} gives "(1, 2, 3, 4)"; used for the
// recorded arguments of the rectangle callbacks.
std::string rectangleText(const QovRectangle& r) {
  std::ostringstream out;
  out << "(" << r.left << ", " << r.top << ", " << r.right << ", " << r.bottom << ")";
  return out.str();
}

}  // namespace

// Security types start as the whole table in its order; threadMain takes the first one as the
// default security type when the engine has none set.
FakeViewer::FakeViewer(FakeEngine& engine, const QovViewerCallbacks& callbacks,
                       const QovPixelFormat& frameBufferFormat)
    : mEngine(engine),
      mCallbacks(callbacks),
      mFrameBufferFormat(frameBufferFormat),
      mSecurityTypes(fakeSecurityTypes()) {}

FakeViewer::~FakeViewer() = default;

QovViewerCallbacks FakeViewer::callbacks() const {
  return mCallbacks;
}

// Each read-out takes the engine's lock because the viewer thread and other entry threads write
// these fields, and returns by value.
void* FakeViewer::context() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mContext;
}

void* FakeViewer::nativeContext() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mNativeContext;
}

std::map<std::string, std::string> FakeViewer::parameters() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mParameters;
}

std::vector<int32_t> FakeViewer::securityTypes() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mSecurityTypes;
}

std::map<std::string, QovBearerInitialize> FakeViewer::bearers() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mBearers;
}

bool FakeViewer::hasPixelFormat() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mHasPixelFormat;
}

QovPixelFormat FakeViewer::pixelFormat() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mPixelFormat;
}

std::string FakeViewer::commandString() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mCommandString;
}

FakeViewer::Answers FakeViewer::answers() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mAnswers;
}

int FakeViewer::runs() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mRuns;
}

bool FakeViewer::running() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mRunning;
}

std::vector<QovViewerError> FakeViewer::reportedErrors() const {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  return mReportedErrors;
}

// Releases accumulate, so a release made before a Hold is reached still lets it pass; each Hold
// takes one, and a new run resets the count to zero.
void FakeViewer::release() {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  ++mReleases;
  mEngine.mChanged.notify_all();
}

// mRunning goes false only at the very end of threadMain, after the handed-over queue is drained.
bool FakeViewer::waitUntilEnded() {
  return mEngine.waitFor([this] { return !mRunning; });
}

// Callers hold the engine's lock; mThreadId is compared only while running because it is cleared
// when the thread ends.
bool FakeViewer::onViewerThread() const {
  return mRunning && std::this_thread::get_id() == mThreadId;
}

bool FakeViewer::insideCallback() const {
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    if (!onViewerThread()) return false;
  }
  // Read without the lock: only the viewer thread changes the depth, and the check above proved
  // the caller is that thread.
  return mCallbackDepth > 0;  // read on the viewer thread only
}

// Three routes: on the viewer thread the action runs at once, except that a non-Read action inside
// a callback is deferred (false); in direct mode or with no thread running it runs at once on the
// caller; otherwise it is queued for the viewer thread, which runs it in waitFor or at the end of
// threadMain.
bool FakeViewer::dispatch(Kind kind, const std::function<void()>& action) {
  std::unique_lock<std::mutex> lock(mEngine.mMutex);
  if (onViewerThread()) {
    lock.unlock();
    if (kind != Kind::Read && mCallbackDepth > 0) {
      mDeferred.push_back(action);
      return false;
    }
    action();
    return true;
  }
  if (mEngine.mMode == FakeEngine::Mode::Direct || !mRunning) {
    lock.unlock();
    action();
    return true;
  }
  // Shared ownership lets the caller keep waiting on done while the viewer thread pops, runs and
  // marks the same message.
  auto message = std::make_shared<Message>();
  message->action = action;
  mHandedOver.push_back(message);
  mEngine.mChanged.notify_all();
  // A NoWait caller returns as soon as the message is queued; its action runs later on the viewer
  // thread.
  if (kind == Kind::NoWait) return true;
  // No time limit: the viewer thread runs every handed-over entry before it
  // ends, and a caller must not return while its entry can still run.
  mEngine.mChanged.wait(lock, [&message] { return message->done; });
  return true;
}

// Accepts only text starting with "qovcmd:" that has a ';'-separated field "t=" with a value, e.g.
// "qovcmd:h=x;t=1" passes while "qovcmd:t=" and text without the prefix fail. It then ends and
// joins any previous run before starting a new one.
QovViewerError FakeViewer::processCommandString(const std::string& text) {
  static const char kPrefix[] = "qovcmd:";
  bool hasType = false;
  // sizeof counts the terminating null, so minus one compares exactly the seven prefix characters.
  if (text.compare(0, sizeof kPrefix - 1, kPrefix) == 0) {
    std::istringstream fields(text.substr(sizeof kPrefix - 1));
    std::string field;
    while (std::getline(fields, field, ';')) {
      hasType = hasType || (field.compare(0, 2, "t=") == 0 && field.size() > 2);
    }
  }
  if (!hasType) return QovViewerErrorInvalidCommandString;
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    if (onViewerThread()) return QovViewerErrorFailed;  // it would join itself
  }
  // Joined without the lock, since the ending thread needs the lock to finish threadMain.
  resetAndJoin();
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  mCommandString = text;
  ++mRuns;
  mRunning = true;
  // Only per-run state is cleared; mAnswers, mReportedErrors and mRuns keep counting across runs.
  mErrorDecided = false;
  mError = QovViewerErrorNone;
  mReleases = 0;
  mQuestion = Question::None;
  mProperties.clear();
  // The new thread first takes the lock to record its id, so it cannot proceed until this method
  // releases it.
  mThread = std::thread(&FakeViewer::threadMain, this, mEngine.nextScript());
  mEngine.mChanged.notify_all();
  return QovViewerErrorNone;
}

void FakeViewer::reset() {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  // Does nothing when idle; when running it only decides Reset if no error was decided first.
  if (mRunning) decideError(QovViewerErrorReset);
}

void FakeViewer::resetAndJoin() {
  reset();
  std::thread thread;
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    // Swapping the thread out under the lock means two concurrent callers never join the same
    // thread; the second finds nothing joinable.
    thread.swap(mThread);
  }
  if (thread.joinable()) thread.join();
}

void FakeViewer::decideError(QovViewerError error) {
  // The first decided error wins; later ones are dropped. The notification wakes every waitFor,
  // which then returns false.
  if (mErrorDecided) return;
  mErrorDecided = true;
  mError = error;
  mEngine.mChanged.notify_all();
}

void FakeViewer::takeAnswer(Question question, const std::function<void()>& record) {
  std::lock_guard<std::mutex> lock(mEngine.mMutex);
  // Kept only when this exact question is pending and not yet answered; a second answer to the
  // same question, or an answer of the wrong kind, only raises ignored.
  if (mQuestion == question && !mAnswered) {
    mAnswered = true;
    record();
  } else {
    ++mAnswers.ignored;
  }
  mEngine.mChanged.notify_all();
}

void FakeViewer::answerIdentity(int32_t accepted) {
  takeAnswer(Question::Identity, [&] {
    ++mAnswers.identityAnswers;
    mAnswers.identityAccepted = accepted;
  });
}

void FakeViewer::answerCredentials(int32_t cancel, const char* userName, const char* password) {
  takeAnswer(Question::Credentials, [&] {
    ++mAnswers.credentialsAnswers;
    mAnswers.credentialsCancelled = cancel;
    // A null name or password is stored as an empty string.
    mAnswers.userName = userName ? userName : "";
    mAnswers.password = password ? password : "";
  });
}

void FakeViewer::answerPassphrase(int32_t valid) {
  takeAnswer(Question::Passphrase, [&] {
    ++mAnswers.passphraseAnswers;
    mAnswers.passphraseValid = valid;
  });
}

// Caller holds the lock. A per-run value set by the script or threadMain wins over the engine-wide
// setting; a key in neither reads as 0.
int32_t FakeViewer::property(QovViewerProperty key) const {
  const auto own = mProperties.find(key);
  if (own != mProperties.end()) return own->second;
  const auto set = mEngine.mProperties.find(key);
  return set != mEngine.mProperties.end() ? set->second : 0;
}

void FakeViewer::threadMain(Script script) {
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    mThreadId = std::this_thread::get_id();
    const auto set = mEngine.mProperties.find(QovViewerPropertySecurityType);
    // Engine-wide security type if set, else the first listed type, else 0; an Identity step later
    // reads this.
    mProperties[QovViewerPropertySecurityType] =
        set != mEngine.mProperties.end() ? set->second
                                         : (mSecurityTypes.empty() ? 0 : mSecurityTypes.front());
  }
  for (const ScriptStep& step : script) {
    if (!play(step)) break;
  }
  // waitFor returns only once an error is decided, while still running handed-over entries in the
  // meantime.
  waitFor([] { return false; });  // connected until reset, if no error came first
  QovViewerError error;
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    error = mError;
    mReportedErrors.push_back(error);
  }
  // Called without the lock so the application may call entries from inside it; those are deferred
  // until it returns.
  callback("error", std::to_string(error), mCallbacks.errorCallback, error,
           static_cast<void*>(nullptr));
  // Entries handed over until now still run here, so no caller is left
  // waiting; later ones act at once on their callers' threads.
  std::unique_lock<std::mutex> lock(mEngine.mMutex);
  // mRunning is still true here, so other threads keep queuing rather than acting directly; each
  // entry runs without the lock and then gets done set, which wakes its waiting caller.
  while (!mHandedOver.empty()) {
    const auto message = mHandedOver.front();
    mHandedOver.pop_front();
    lock.unlock();
    message->action();
    lock.lock();
    message->done = true;
    mEngine.mChanged.notify_all();
  }
  mRunning = false;
  // Cleared so onViewerThread is false from now on, even if the thread id is reused.
  mThreadId = std::thread::id();
  mEngine.mChanged.notify_all();
}

bool FakeViewer::waitFor(const std::function<bool()>& ready) {
  std::unique_lock<std::mutex> lock(mEngine.mMutex);
  for (;;) {
    // Checked before ready, so a decided error ends the wait even when the condition already
    // holds.
    if (mErrorDecided) return false;
    if (!mHandedOver.empty()) {
      const auto message = mHandedOver.front();
      mHandedOver.pop_front();
      lock.unlock();
      message->action();
      lock.lock();
      message->done = true;
      mEngine.mChanged.notify_all();
      continue;
    }
    // Evaluated under the lock, so conditions may read guarded fields such as mAnswered or
    // mReleases.
    if (ready()) return true;
    mEngine.mChanged.wait(lock);
  }
}

void FakeViewer::ask(Question question, const std::function<void()>& call) {
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    // Set before the callback runs, so an answer given synchronously from inside the callback
    // still matches.
    mQuestion = question;
    mAnswered = false;
  }
  call();
}

// Context is read under the lock but the call is made without it. The depth counter makes dispatch
// defer entries called from inside, and they run only when the outermost callback returns. Both
// the call and its return are recorded with the calling thread's id.
template <class Call>
void FakeViewer::callInto(const char* name, const std::string& args, Call call) {
  void* context;
  {
    std::lock_guard<std::mutex> lock(mEngine.mMutex);
    context = mContext;
  }
  const std::thread::id self = std::this_thread::get_id();
  mEngine.record(EngineCall::Callback, name, args, handle(), self);
  ++mCallbackDepth;
  call(context);
  --mCallbackDepth;
  mEngine.record(EngineCall::CallbackReturn, name, "", handle(), self);
  if (mCallbackDepth == 0) runDeferred();
}

template <class Slot, class... Args>
void FakeViewer::callback(const char* name, const std::string& args, Slot slot, Args... values) {
  // A null slot is neither called nor recorded.
  if (slot == nullptr) return;
  QovViewer self = handle();
  callInto(name, args, [&](void* context) { slot(self, context, values...); });
}

void FakeViewer::runDeferred() {
  // Swapping first lets actions queued while these run land in a fresh list that the next pass
  // picks up.
  while (!mDeferred.empty()) {
    std::vector<std::function<void()>> deferred;
    deferred.swap(mDeferred);
    for (const auto& action : deferred) action();
  }
}

bool FakeViewer::play(const ScriptStep& step) {
  // Serves handed-over entries before each step and stops the script if an error was already
  // decided.
  if (!waitFor([] { return true; })) return false;
  switch (step.type) {
    case ScriptStep::ThreadStarted:
      callback("threadStarted", "", mCallbacks.threadStartedCallback);
      break;
    case ScriptStep::Identity: {
      int32_t type;
      {
        std::lock_guard<std::mutex> lock(mEngine.mMutex);
        type = property(QovViewerPropertySecurityType);
      }
      // Unkeyed types skip the identity question entirely.
      if (!isKeyedSecurityType(type)) break;
      const auto slot = mCallbacks.asynchronousVerifyServerIdentityCallback;
      if (slot == nullptr) {  // nobody to ask: refused
        std::lock_guard<std::mutex> lock(mEngine.mMutex);
        decideError(QovViewerErrorServerIdentityVerificationFailed);
        return false;
      }
      ask(Question::Identity, [&] { callback("asynchronousVerifyServerIdentity", "", slot); });
      // False when an error, such as a reset, is decided while the answer is awaited.
      if (!waitFor([this] { return mAnswered; })) return false;
      std::lock_guard<std::mutex> lock(mEngine.mMutex);
      mQuestion = Question::None;
      // Zero from the application refuses the server.
      if (!mAnswers.identityAccepted) {
        decideError(QovViewerErrorServerIdentityVerificationFailed);
        return false;
      }
      break;
    }
    case ScriptStep::Credentials: {
      const auto slot = mCallbacks.credentialsCallback;
      if (slot != nullptr) {
        ask(Question::Credentials, [&] {
          callback("credentials", std::to_string(step.a) + ", " + std::to_string(step.b), slot,
                   step.a, step.b);
        });
        if (!waitFor([this] { return mAnswered; })) return false;
      }
      std::lock_guard<std::mutex> lock(mEngine.mMutex);
      mQuestion = Question::None;
      // Only a missing slot or a cancel fails; the user name and password are kept but never
      // checked.
      if (slot == nullptr || mAnswers.credentialsCancelled) {
        decideError(QovViewerErrorAuthenticationFailure);
        return false;
      }
      break;
    }
    case ScriptStep::Passphrase: {
      const auto slot = mCallbacks.asynchronousValidatePasswordCallback;
      if (slot != nullptr) {
        ask(Question::Passphrase,
            [&] { callback("asynchronousValidatePassword", step.text, slot, step.text.c_str()); });
        if (!waitFor([this] { return mAnswered; })) return false;
      }
      std::lock_guard<std::mutex> lock(mEngine.mMutex);
      mQuestion = Question::None;
      if (slot == nullptr || !mAnswers.passphraseValid) {
        decideError(QovViewerErrorAuthenticationFailure);
        return false;
      }
      break;
    }
    case ScriptStep::ServerInit: {
      std::ostringstream args;
      args << step.a << ", " << step.b << ", " << step.text;
      callback("serverInit", args.str(), mCallbacks.serverInitCallback,
               static_cast<uint16_t>(step.a), static_cast<uint16_t>(step.b), step.text.c_str(),
               &step.format);
      break;
    }
    case ScriptStep::DesktopResize:
      callback("desktopResize", std::to_string(step.a) + ", " + std::to_string(step.b),
               mCallbacks.desktopResizeCallback, static_cast<uint16_t>(step.a),
               static_cast<uint16_t>(step.b));
      break;
    case ScriptStep::Rectangle:
      drawRectangle(step);
      break;
    case ScriptStep::UpdateEnd: {
      std::string args;
      for (const QovRectangle& r : step.rectangles)
        args += (args.empty() ? "" : " ") + rectangleText(r);
      callback("frameBufferUpdateEnd", args, mCallbacks.frameBufferUpdateEndCallback,
               step.rectangles.empty() ? nullptr : step.rectangles.data(),
               static_cast<int32_t>(step.rectangles.size()));
      break;
    }
    case ScriptStep::Log:
      callback("log", step.category + ", " + std::to_string(step.a) + ", " + step.text,
               mCallbacks.logCallback, step.category.c_str(), step.a, step.text.c_str());
      break;
    case ScriptStep::CutText:
      callback("serverCutText", step.text, mCallbacks.serverCutTextCallback, step.text.c_str(),
               static_cast<int32_t>(step.text.size()));
      break;
    case ScriptStep::Cursor: {
      QovViewerCursor record = step.cursorRecord;
      // Points into the step's own vector; the pointer is valid only during the callback.
      record.pixels = step.pixels.empty() ? nullptr : step.pixels.data();
      std::ostringstream args;
      args << record.width << "x" << record.height << ", stride " << record.stride << ", hot spot "
           << record.hotSpotX << ", " << record.hotSpotY;
      callback("cursorUpdate", args.str(), mCallbacks.cursorUpdateCallback,
               static_cast<const QovViewerCursor*>(&record));
      break;
    }
    case ScriptStep::Property: {
      std::lock_guard<std::mutex> lock(mEngine.mMutex);
      // Overrides the value for the rest of this run only, e.g. the security type a later Identity
      // step checks.
      mProperties[step.a] = step.b;
      break;
    }
    case ScriptStep::Hold:
      // Blocks until the test calls release, then consumes one release.
      if (!waitFor([this] { return mReleases > 0; })) return false;
      {
        std::lock_guard<std::mutex> lock(mEngine.mMutex);
        --mReleases;
      }
      break;
    case ScriptStep::Error: {
      std::lock_guard<std::mutex> lock(mEngine.mMutex);
      // If a reset already decided an error, that one stays and this code is dropped.
      decideError(step.a);
      return false;
    }
  }
  return true;
}

// Asks the application for a pixel pointer and stride, fills each row of the area with the fill
// byte, then hands the area back through the unlock callback. Example: area (0, 0, 4, 2) at 32
// bits per pixel fills two rows of 16 bytes, at offsets 0 and stride. With no lock slot nothing
// happens, and a null pointer skips the unlock as well.
void FakeViewer::drawRectangle(const ScriptStep& step) {
  const auto lockSlot = mCallbacks.lockRectangleExCallback;
  if (lockSlot == nullptr) return;
  const QovRectangle area = step.rectangles.front();
  const QovViewerLockRectangleReason reason = step.a;
  const std::string args = rectangleText(area) + ", " + std::to_string(reason);
  int32_t stride = 0;
  void* pixels = nullptr;
  const QovViewer self = handle();
  callInto("lockRectangleEx", args,
           [&](void* context) { pixels = lockSlot(self, context, &area, &stride, reason); });
  if (pixels == nullptr) return;
  const int width = area.right - area.left;
  const int height = area.bottom - area.top;
  // Uses the buffer format fixed when the viewer was created, not the format the server announces.
  const int bytesPerPixel = mFrameBufferFormat.bitsPerPixel / 8;
  for (int row = 0; row < height && width > 0; ++row) {
    std::memset(static_cast<uint8_t*>(pixels) + static_cast<std::ptrdiff_t>(row) * stride, step.b,
                static_cast<size_t>(width) * bytesPerPixel);
  }
  callback("unlockRectangleEx", args, mCallbacks.unlockRectangleExCallback, &area, pixels, reason);
}

}  // namespace support
