/*
 * Implements the session manager, which runs each session on its own task executor thread and
 * keeps one SessionContext per handle under mMutex. Commands go through broadcastTask: it first
 * tries the published TargetSnapshot without the lock (postWhileRoom, which reuses pooled input
 * tasks), then falls back to targetsOf under the lock, and postToTargets runs a command directly
 * on the zombie once a session has stopped. Getters go through dispatchTask and answer as future
 * tasks, asking again when the first answer was refused by a stopping session. stop puts a zombie
 * in the session's place and republishes the targets before posting the last StopTask, then joins
 * the thread. Settings given for all sessions are remembered and handed to each new session in
 * createRegisteredSession, while destroy moves the deletion to a thread of its own when it is
 * called on a worker thread.
 */
#include "manager/SessionManager.h"

#include <atomic>
#include <exception>
#include <string>
#include <thread>
#include <utility>

#include "manager/EndNotice.h"
#include "manager/GetPropertyTask.h"
#include "manager/ManagerTask.h"
#include "manager/SessionFinalizerStartTask.h"
#include "manager/SessionFinalizerTask.h"
#include "manager/SetupTask.h"
#include "session/PixelFormat.h"
#include "session/ZombieSession.h"
#include "thread/DefaultThreadLocalFactory.h"
#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/TaskExecutorStoppedException.h"
#include "thread/Thread.h"
#include "thread/ThreadLocal.h"
#include "thread/TimeoutException.h"
#include "thread/task/Event.h"
#include "thread/task/FutureCallableTask.h"
#include "util/Assertion.h"
#include "util/Exception.h"
#include "util/Log.h"

namespace viewer {

namespace {

// One "Error" line for a failure caught in `function`.
void logFailure(const char* function, const char* text) {
  // __FILE__ and __LINE__ always name this line, so the function argument is what tells the
  // callers apart in the log.
  util::writeLogLine(util::kTagSession, util::kLevelError, __FILE__, __LINE__, function, text);
}

// Runs one clean-up step of start; a util::Exception from it is written and
// the next step still runs.
template <class F>
void guardedStep(F step) {
  // Only util::Exception is caught. Any other exception leaves start at once, skipping the
  // remaining clean-up steps and start's own throw.
  try {
    step();
  } catch (const util::Exception& e) {
    logFailure("start", e.what());
  }
}

// Joins a thread that was started (a thread never started has nothing to
// join).
void joinIfStarted(thread::Thread& thread) {
  // A thread in any other state is left alone. An example is the manager's thread when start
  // failed before mExecutor->start().
  const thread::Thread::State state = thread.getState();
  if (state == thread::Thread::Running || state == thread::Thread::Joining) thread.join();
}

// Drops every holder of a handle that is going with its manager.
void releaseAll(util::IRefCounted& context) {
  try {
    // Released one count at a time until release returns 0, so every retain a caller made is
    // undone. A count of 3, for example, takes three calls, and the third returns 0.
    while (context.release() > 0) {
    }
  } catch (const util::Assertion&) {
    // Already at 0.
  }
}

// Drops from a remembered list `delegate` and every delegate gone.
template <class D>
void forgetDelegate(std::vector<std::weak_ptr<D>>& list, const std::weak_ptr<D>& delegate) {
  // Locked once so each entry can be compared by owner. When `delegate` has expired, target is
  // null and only expired entries are dropped.
  const std::shared_ptr<D> target = delegate.lock();
  // Compacted in place: kept marks the next slot to fill, and the erase below cuts off the tail.
  // Surviving entries keep their order.
  auto kept = list.begin();
  for (auto it = list.begin(); it != list.end(); ++it) {
    const std::shared_ptr<D> entry = it->lock();
    if (entry && entry != target) *kept++ = *it;
  }
  list.erase(kept, list.end());
}

// How long an input event waits for room in a full session queue.
constexpr std::uint32_t kInputLimitMs = 100;
// Most reused tasks per input event kind and session: as many as its queue
// holds, so a burst that fills the queue still allocates nothing.
constexpr std::size_t kInputTaskPoolLimit = thread::kSessionTaskQueueCapacity + 1;
// How long clipboard text waits for room in a full session queue, longer than an input event's
// kInputLimitMs.
constexpr std::uint32_t kClipboardLimitMs = 500;

// The last handle allocateSessionHandle refuses to hand out.
constexpr SessionHandle kHandleLimit = 0x7fffffff;

// release's disconnect: notes whether it reached the live session, so that
// stop can run it on the zombie when the session was stopping already.
class ReleaseDisconnectTask : public DisconnectTask {
 public:
  // The flag is shared with release's entry in mReleaseDisconnects, so stop can read it after this
  // task and the session's executor have gone.
  explicit ReleaseDisconnectTask(std::shared_ptr<std::atomic<bool>> delivered)
      : mDelivered(std::move(delivered)) {}
  void run(SessionTaskArgument& session) override {
    // The flag is set only when the runner still has a session, that is when the disconnect
    // reaches the live session. A run after tear-down leaves it false, and stop then runs the
    // disconnect on the zombie.
    if (session) mDelivered->store(true);
    DisconnectTask::run(session);
  }

 private:
  const std::shared_ptr<std::atomic<bool>> mDelivered;
};

// The session thread's thread-local object: the one the manager's factory
// makes, and the end notice, marked once the thread has left its loop.
class ThreadEndLocal : public thread::ThreadLocal {
 public:
  // Wraps the factory's own thread-local object together with the session thread's end notice.
  ThreadEndLocal(std::shared_ptr<thread::ThreadLocal> inner, std::shared_ptr<EndNotice> end)
      : mInner(std::move(inner)), mEnd(std::move(end)) {}
  ~ThreadEndLocal() override {
    // The inner object goes first, so by the time the notice is marked, the thread's own local
    // state has already been released.
    mInner.reset();
    try {
      // A failed mark is logged and not rethrown, because a destructor must not throw.
      mEnd->markEnded();
    } catch (const std::exception& e) {
      logFailure("~ThreadEndLocal", e.what());
    }
  }

 private:
  std::shared_ptr<thread::ThreadLocal> mInner;
  const std::shared_ptr<EndNotice> mEnd;
};

// Held by the session's executor as long as it lives; so is `keep` (the
// session's reused input-event tasks, which its queue holds unowned).
class ThreadEndFactory : public thread::ThreadLocalFactory {
 public:
  ThreadEndFactory(std::shared_ptr<thread::ThreadLocalFactory> inner,
                   std::shared_ptr<EndNotice> end, std::shared_ptr<const void> keep)
      : mInner(std::move(inner)), mEnd(std::move(end)), mKeep(std::move(keep)) {}
  // Each thread the session's executor starts gets the inner factory's object wrapped with the
  // same end notice, so the notice is marked when that thread's local object is destroyed.
  std::shared_ptr<thread::ThreadLocal> createThreadLocal() override {
    return std::make_shared<ThreadEndLocal>(mInner->createThreadLocal(), mEnd);
  }

 private:
  const std::shared_ptr<thread::ThreadLocalFactory> mInner;
  const std::shared_ptr<EndNotice> mEnd;
  // Never read: holding the reference is its only job, and the const void type lets any owner be
  // kept.
  const std::shared_ptr<const void> mKeep;
};

}  // namespace

// ---------------------------------------------------------------- context

SessionManager::SessionTarget::SessionTarget(SessionHandle handle,
                                             std::shared_ptr<SessionTaskExecutor> executor,
                                             std::weak_ptr<ISession> zombie,
                                             std::shared_ptr<InputTaskPools> pools)
    : mHandle(handle),
      mExecutor(std::move(executor)),
      mZombie(std::move(zombie)),
      mPools(mExecutor ? std::move(pools) : nullptr) {}

template <class T>
TaskPool<T>* SessionManager::SessionTarget::getTaskPool() {
  // Task kinds without a pool get null, so postWhileRoom always allocates a new copy for them.
  return nullptr;
}

template <>
TaskPool<SendKeyEventTask>* SessionManager::SessionTarget::getTaskPool() {
  // A zombie's target has no pools, so it gets null here as well.
  return mPools ? &mPools->keyEvents : nullptr;
}

template <>
TaskPool<SendCharacterTask>* SessionManager::SessionTarget::getTaskPool() {
  return mPools ? &mPools->characters : nullptr;
}

template <>
TaskPool<SendPointerEventTask>* SessionManager::SessionTarget::getTaskPool() {
  return mPools ? &mPools->pointerEvents : nullptr;
}

// Starts a new reference count for the handle. When no pools are given, it makes pools of
// kInputTaskPoolLimit tasks, and the first target has no zombie.
SessionManager::SessionContext::SessionContext(
    SessionHandle handle, std::shared_ptr<SessionTaskExecutor> executor,
    std::shared_ptr<thread::Future<void>> destroyedFuture, std::shared_ptr<InputTaskPools> pools)
    : mRefCount(std::make_shared<util::RefCount>()),
      mHandle(handle),
      mTarget(std::make_shared<SessionTarget>(
          handle, std::move(executor), std::weak_ptr<ISession>(),
          pools ? std::move(pools) : std::make_shared<InputTaskPools>(kInputTaskPoolLimit))),
      mSession(),
      mDestroyedFuture(std::move(destroyedFuture)) {}

void SessionManager::SessionContext::sessionDidDestruct(int handle) {
  // Subscribers connected by release run as manager-thread tasks.
  mDestroyedEvent.raise(handle);
}

std::int32_t SessionManager::SessionContext::retain() {
  return mRefCount->retain();
}

std::int32_t SessionManager::SessionContext::release() {
  return mRefCount->release();
}

std::shared_ptr<SessionTaskExecutor> SessionManager::SessionContext::becomeZombie(
    std::shared_ptr<ISession> zombie) {
  // The executor is read before the target is replaced, because the new target has none.
  std::shared_ptr<SessionTaskExecutor> executor = mTarget->getExecutor();
  mSession = std::move(zombie);
  // The old target (and its pools) lives on while a poster still reads it.
  mTarget = std::make_shared<SessionTarget>(mHandle, nullptr, mSession, nullptr);
  // The caller posts the last StopTask to this executor and joins its thread.
  return executor;
}

// ---------------------------------------------------------------- creation

SessionManager::SessionManager(const Options& options)
    : mMutex(),
      mSelf(),
      mNativeContext(0),
      mClock(options.clock),
      mSessionFactory(options.sessionFactory ? options.sessionFactory : defaultSessionFactory()),
      mStepProbe(options.stepProbe),
      mEnd(std::make_shared<EndNotice>(options.clock)),
      mFutureMutex(),
      mFutureCondition(options.clock),
      mExecutor(
          std::make_shared<ManagerTaskExecutor>(thread::kManagerTaskQueueCapacity, options.clock)),
      mDelayedTaskRunner(options.clock),
      mViewerSDK(std::make_shared<ViewerSDK>(options.initialize)),
      mThreadLocalFactory(thread::DefaultThreadLocalFactory::create()),
      mPointerEventSender(std::make_unique<PeriodicPointerEventSender>(
          this, PeriodicPointerEventSender::kPeriodMs, options.clock)),
      mSessionContexts(),
      mTargets(std::make_unique<const TargetSnapshot>()),
      mPixelFormatSet(false),
      mPixelFormat(),
      mQualitySet(false),
      mQuality(QualityAutomatic),
      mNextHandle(1) {
  // Only the member gets its default here. mPixelFormatSet stays false, so new sessions receive no
  // format until one is remembered.
  initPixelFormat(mPixelFormat);
}

std::shared_ptr<SessionManager> SessionManager::make(const Options& options) {
  // destroy is the deleter, so the last reference to the manager runs destroy instead of a plain
  // delete.
  std::shared_ptr<SessionManager> manager(new SessionManager(options), &SessionManager::destroy);
  // A weak self-reference cannot be made inside the constructor, so it is set here, before start
  // hands it to the manager thread and to the lifecycle delegate list.
  manager->mSelf = manager;
  return manager;
}

std::shared_ptr<SessionManager> SessionManager::create(int nativeContext, const Options& options) {
  std::shared_ptr<SessionManager> manager = make(options);
  // Set before start, so every session created later sees the context.
  manager->setNativeContext(nativeContext);
  manager->start();
  return manager;
}

std::shared_ptr<SessionManager> SessionManager::create(const Options& options) {
  std::shared_ptr<SessionManager> manager = make(options);
  manager->start();
  return manager;
}

void SessionManager::destroy(SessionManager* manager) {
  // Copied out of the manager because finish deletes the manager and still needs the notice
  // afterwards.
  const std::shared_ptr<EndNotice> end = manager->mEnd;
  const auto finish = [manager, end] {
    delete manager;
    try {
      // Marked only after the delete, so whoever waits on the notice learns that the manager has
      // fully gone.
      end->markEnded();
    } catch (const std::exception& e) {
      logFailure("~SessionManager", e.what());
    }
  };
  if (!thread::Thread::isWorkerThread()) {
    // On a thread that is not a worker, such as the application's own, the deletion runs here and
    // now.
    finish();
    return;
  }
  // A thread the destruction joins (the manager's, a session's), or one a
  // session's end joins (its delayed-task thread): a thread of its own ends
  // the manager, so that every thread is joined and nothing still running
  // is freed under it.
  try {
    // Detached, so the worker thread that dropped the last reference returns at once and can be
    // joined by the destructor running on the new thread.
    std::thread(finish).detach();
  } catch (const std::exception& e) {
    // No thread to end it on: left as it is rather than freed under its
    // tasks.
    logFailure("~SessionManager", e.what());
  }
}

// The notice is shared, so a holder can wait on it after the manager is gone.
std::shared_ptr<EndNotice> SessionManager::getEndNotice() const { return mEnd; }

std::shared_ptr<SessionManager> SessionManager::create(int nativeContext) {
  return create(nativeContext, Options());
}

std::shared_ptr<SessionManager> SessionManager::create() {
  return create(Options());
}

SessionManager::~SessionManager() {
  // The pacing first: its flush posts to the sessions about to go.
  try {
    mPointerEventSender->stop();
  } catch (const std::exception& e) {
    logFailure("~SessionManager", e.what());
  }
  try {
    mPointerEventSender->join();
  } catch (const util::Exception&) {
    // Never started (a failed start): nothing to join.
  }
  // Copied out under the lock, so the posting and waiting below can run without holding it.
  struct Running {
    SessionHandle handle;
    std::shared_ptr<SessionTaskExecutor> executor;
    std::shared_ptr<EndNotice> end;
  };
  std::vector<Running> running;
  {
    thread::Lock lock(mMutex);
    for (const auto& context : mSessionContexts) {
      // A context without an executor belongs to a stopped session, whose thread stop has already
      // joined.
      if (!context->getExecutor()) continue;
      // The notice may be missing, because stop erases a handle's entry once it takes over the
      // join.
      const auto end = mThreadEnds.find(context->getHandle());
      running.push_back(Running{context->getHandle(), context->getExecutor(),
                                end != mThreadEnds.end() ? end->second : nullptr});
    }
  }
  // Disconnect and stop as stop does, without waiting for room: nothing
  // else is posted any more, and each session's own stop ends its loop.
  for (const Running& session : running) {
    try {
      session.executor->postTaskPtr(std::make_shared<DisconnectTask>());
      session.executor->postTaskPtr(std::make_shared<StopTask>());
    } catch (const thread::TaskExecutorStoppedException&) {
      // Stopping already (the manager thread is stopping it): it ends alone.
    } catch (const util::Exception& e) {
      logFailure("~SessionManager", e.what());
    }
  }
  // Every session thread is waited for, with no lock held: one still
  // running may be calling into this manager. One that takes long (a task
  // that does not return) is reported, then waited for: leaving it behind
  // would leave it running over a manager that has gone.
  for (const Running& session : running) {
    try {
      // awaitMs returns false on timeout. The session is then reported and still joined below.
      if (session.end && !session.end->awaitMs(kSessionThreadReportMs)) {
        const std::string text = "session " + std::to_string(session.handle) +
                                 " still running after " +
                                 std::to_string(kSessionThreadReportMs) + " ms; waiting for it";
        logFailure("~SessionManager", text.c_str());
      }
      joinIfStarted(session.executor->getThread());
    } catch (const util::Exception& e) {
      logFailure("~SessionManager", e.what());
    }
  }
  // The executor references are dropped here, before the records they came from are released.
  running.clear();
  SessionContexts contexts;
  {
    thread::Lock lock(mMutex);
    // Swapped out under the lock and released without it, because releasing a record may lead to
    // calls back into the manager.
    contexts.swap(mSessionContexts);
  }
  // Drops any retains callers never gave back, so each record's count reaches 0.
  for (const std::shared_ptr<SessionContext>& context : contexts) releaseAll(*context);
  contexts.clear();
  try {
    // The manager thread is stopped only after every session thread has been joined, so no session
    // is left to post finalizers or destruction reports to it.
    mExecutor->stop();
    joinIfStarted(mExecutor->getThread());
  } catch (const std::exception& e) {
    logFailure("~SessionManager", e.what());
  }
  try {
    // The delayed-task runner is stopped last, after the manager thread.
    mDelayedTaskRunner.stop();
  } catch (const std::exception& e) {
    logFailure("~SessionManager", e.what());
  }
}

std::string SessionManager::getTypeName() const {
  return "SessionManager";
}

void SessionManager::onDelegateAdded(const WeakSessionManager&, int) {}

SessionDelegate::CallbackThread SessionManager::getCallbackThread() {
  // The manager's own lifecycle callbacks run on the session's thread.
  return SessionThread;
}

void SessionManager::onSessionStarted(const WeakSessionManager&, int) {}

void SessionManager::setNativeContext(int nativeContext) {
  thread::Lock lock(mMutex);
  // Zero is refused because it is the constructor's value, so the native context can only be
  // replaced by a non-zero one.
  UTIL_CHECK(nativeContext != 0);
  mNativeContext = nativeContext;
}

void SessionManager::setThreadLocalFactory(std::shared_ptr<thread::ThreadLocalFactory> factory) {
  thread::Lock lock(mMutex);
  // Used only by sessions created afterwards. A null factory makes each later createSession throw.
  mThreadLocalFactory = std::move(factory);
}

void SessionManager::probe(const char* step) const {
  // A hook that receives step names. It does nothing when no probe was given in the options.
  if (mStepProbe) mStepProbe(step);
}

void SessionManager::start() {
  thread::Lock lock(mMutex);
  try {
    probe("startPointerSender");
    mPointerEventSender->start();
    probe("startDelayedTaskRunner");
    mDelayedTaskRunner.start();
    // The manager becomes its own lifecycle delegate, so handOverSettings gives it to every later
    // session and onSessionStopped reaches it.
    mLifecycleDelegates.push_back(mSelf);
    probe("startManagerThread");
    mExecutor->start();
    probe("runFinalizerStart");
    // Waited for, so the manager thread's argument is set before any other manager task can run.
    mExecutor->runTaskAndWait(SessionFinalizerStartTask(mSelf));
  } catch (const util::Exception&) {
    // Undone in the reverse order of the start steps, each one guarded so a failing step does not
    // skip the rest.
    guardedStep([this] {
      mExecutor->stop();
      joinIfStarted(mExecutor->getThread());
    });
    guardedStep([this] {
      mDelayedTaskRunner.stop();
      mDelayedTaskRunner.join();
    });
    guardedStep([this] {
      mPointerEventSender->stop();
      mPointerEventSender->join();
    });
    // A new util::Exception is thrown; the caught exception's text is not carried on.
    UTIL_THROW(util::Exception);
  }
}

// ---------------------------------------------------------------- sessions

SessionHandle SessionManager::allocateSessionHandle() {
  thread::Lock lock(mMutex);
  // Handles run from 1 to kHandleLimit - 1. After setNextHandle(0x7fffffff), for example, the next
  // allocation fails this check.
  UTIL_CHECK(mNextHandle < kHandleLimit);
  return mNextHandle++;
}

namespace {
// Marks its place in the manager queue.
class MarkerTask : public thread::Task<ManagerTaskArgument> {
 public:
  std::string getTypeName() const override { return "MarkerTask"; }
  void run(ManagerTaskArgument&) override {}
};
}  // namespace

// A no-op waited for behind everything already queued, so it returns once every earlier manager
// task has run.
void SessionManager::drainManagerThread() { mExecutor->runTaskAndWait(MarkerTask()); }

std::size_t SessionManager::getManagerQueuedCount() const { return mExecutor->getQueuedCount(); }

void SessionManager::setNextHandle(SessionHandle next) {
  thread::Lock lock(mMutex);
  // Not checked here; allocateSessionHandle checks the value at the next allocation.
  mNextHandle = next;
}

SessionHandle SessionManager::createSession() {
  // Filled in by createRegisteredSession as it goes, so the failure path knows whether there is a
  // thread to end and a session to tear down.
  std::shared_ptr<SessionTaskExecutor> executor;
  bool setUp = false;
  std::exception_ptr failure;
  std::string failureText;
  {
    thread::Lock lock(mMutex);
    const SessionHandle handle = allocateSessionHandle();
    try {
      // On success the handle is returned with the lock still held, after the targets have been
      // published.
      return createRegisteredSession(handle, executor, setUp);
    } catch (const util::Exception& e) {
      // The text of a util::Exception is kept for the log. Any other exception is kept whole and
      // rethrown below.
      failureText = e.what();
      // Undoes whatever was registered for the handle before the failure. The handle itself is not
      // reused.
      forgetSession(handle);
    } catch (...) {
      failure = std::current_exception();
      forgetSession(handle);
    }
  }
  // Joined without the lock: the session thread may be waiting for it.
  if (executor) discardExecutor(executor, setUp, "createSession");
  executor.reset();
  if (failure) std::rethrow_exception(failure);
  // The util::Exception case is logged and then replaced by a new util::Exception.
  logFailure("createSession", failureText.c_str());
  UTIL_THROW(util::Exception);
}

SessionHandle SessionManager::createRegisteredSession(
    SessionHandle handle, std::shared_ptr<SessionTaskExecutor>& executor, bool& setUp) {
  probe("startSessionThread");
  // A null factory is refused before any thread starts, so there is nothing to undo.
  if (!mThreadLocalFactory) UTIL_THROW(util::Exception);
  // Marked when the session thread's thread-local object is destroyed, through ThreadEndFactory.
  const auto threadEnd = std::make_shared<EndNotice>(mClock);
  const auto pools = std::make_shared<InputTaskPools>(kInputTaskPoolLimit);
  // The pools are kept alive by the executor's factory and are also shared with the context, so a
  // queued pooled task outlives every other owner.
  executor = std::make_shared<SessionTaskExecutor>(
      thread::kSessionTaskQueueCapacity,
      std::make_shared<ThreadEndFactory>(mThreadLocalFactory, threadEnd, pools), mClock);
  // The thread starts before the session is made, because the session's setup runs on it.
  executor->start();
  // Recorded before any later step can fail, so forgetSession erases it on every failure.
  mThreadEnds[handle] = threadEnd;
  auto destroyedFuture = std::make_shared<thread::Future<void>>(mFutureMutex, mFutureCondition);
  probe("createSession");
  std::shared_ptr<ISession> session = mSessionFactory(
      SessionParts{handle, executor, destroyedFuture, mViewerSDK, mSelf, mNativeContext, mClock});
  // A factory that returns null fails the creation, and the thread is stopped on the failure path.
  if (!session) UTIL_THROW(util::Exception);
  probe("subscribe");
  // The session's end is reported as a manager-thread task, not on the session's own thread.
  session->getDestructionEvent().connect(
      impl::makeTaskExecutorFunction(mExecutor, &SessionManager::sessionDidDestruct));
  probe("setup");
  // A setup that throws ends the session thread and fails this wait.
  executor->runTaskAndWait(SetupTask(session));
  // From here a failure queues the session's tear-down before its thread is stopped.
  setUp = true;
  probe("appendContext");
  // The context is added before the settings are handed over, but posters find it only at
  // publishTargets.
  mSessionContexts.push_back(
      std::make_shared<SessionContext>(handle, executor, destroyedFuture, pools));
  probe("handOverSettings");
  handOverSettings(*session, *executor);
  probe("addPointerQueue");
  // The pacing sender holds events for this handle from now on.
  mPointerEventSender->addSession(handle);
  probe("return");
  // Posters find the session only now, behind the settings handed over.
  publishTargets();
  return handle;
}

void SessionManager::forgetSession(SessionHandle handle) {
  // Each step checks for what was really added, so the cleanup works at whichever step creation
  // failed.
  mThreadEnds.erase(handle);
  for (auto it = mSessionContexts.begin(); it != mSessionContexts.end(); ++it) {
    if ((*it)->getHandle() == handle) {
      releaseAll(**it);  // the creator's count: nobody ever held the handle
      mSessionContexts.erase(it);
      // Republished so the snapshot no longer lists the handle.
      publishTargets();
      break;
    }
  }
  // Removed only if addSession ran, because creation can fail before it.
  if (mPointerEventSender->hasSession(handle)) mPointerEventSender->removeSession(handle);
}

void SessionManager::discardExecutor(const std::shared_ptr<SessionTaskExecutor>& executor,
                                     bool setUp, const char* function) {
  try {
    // A set-up session is released on its own thread, as a stopping one is.
    if (setUp) TearDownTask::queueWithStop(*executor);
  } catch (const util::Exception& e) {
    logFailure(function, e.what());
  }
  try {
    // Guarded apart from the tear-down, so the thread is still stopped and joined when queueing
    // the tear-down fails.
    executor->stop();
    joinIfStarted(executor->getThread());
  } catch (const util::Exception& e) {
    logFailure(function, e.what());
  }
}

void SessionManager::handOverSettings(ISession& session, SessionTaskExecutor& executor) {
  // Direct calls first, all of them: once a task is queued the session
  // thread may be running it.
  for (const auto& delegate : mLifecycleDelegates) session.addDelegate(delegate);
  for (const auto& delegate : mLogDelegates) session.addDelegate(delegate);
  for (const auto& delegate : mClipboardDelegates) session.addDelegate(delegate);
  for (const auto& delegate : mStateDelegates) session.addDelegate(delegate);
  for (const auto& delegate : mFrameBufferDelegates) session.addDelegate(delegate);
  for (const auto& parameter : mParameters) session.setParameter(parameter.first, parameter.second);

  std::vector<std::shared_ptr<SessionTask>> tasks;
  // Expired providers are skipped, and so are kinds never set.
  if (!mCommandStringProvider.expired()) {
    tasks.push_back(
        std::make_shared<SetProviderTask<SessionCommandStringProvider>>(mCommandStringProvider));
  }
  if (!mKeyProvider.expired()) {
    tasks.push_back(std::make_shared<SetProviderTask<SessionKeyProvider>>(mKeyProvider));
  }
  if (!mMetaDataProvider.expired()) {
    tasks.push_back(std::make_shared<SetProviderTask<SessionMetaDataProvider>>(mMetaDataProvider));
  }
  if (!mQualityProvider.expired()) {
    tasks.push_back(std::make_shared<SetProviderTask<SessionQualityProvider>>(mQualityProvider));
  }
  // Only values remembered through a call for all sessions are handed over; the defaults are not.
  if (mPixelFormatSet) tasks.push_back(std::make_shared<SetPixelFormatTask>(mPixelFormat));
  if (mQualitySet) tasks.push_back(std::make_shared<SetQualityTask>(mQuality));
  // Queued in list order without a time limit, so the providers arrive before the format and the
  // quality.
  for (const auto& task : tasks) executor.runTaskPtr(task, thread::kNoLimit);
}

void SessionManager::publishTargets() {
  // A new snapshot in mSessionContexts order. Readers that still hold the old snapshot keep it
  // until they let it go.
  auto targets = std::make_unique<TargetSnapshot>();
  targets->reserve(mSessionContexts.size());
  for (const auto& context : mSessionContexts) targets->push_back(context->getTarget());
  mTargets.publish(std::move(targets));
}

SessionManager::SessionContextRange SessionManager::filterSessionContexts(SessionHandle handle) {
  // kAllSessions yields every context, and a single handle yields a range of one.
  if (handle == kAllSessions) return {mSessionContexts.begin(), mSessionContexts.end()};
  for (auto it = mSessionContexts.begin(); it != mSessionContexts.end(); ++it) {
    if ((*it)->getHandle() == handle) return {it, it + 1};
  }
  // An unknown handle fails the check.
  UTIL_CHECK(false);
  return {mSessionContexts.end(), mSessionContexts.end()};
}

void SessionManager::sendPointerEvent(int buttonMask, unsigned short x, unsigned short y,
                                      SessionHandle handle) {
  thread::Lock lock(mMutex);
  // Handed to the pacing sender under the lock instead of being posted to a session here.
  mPointerEventSender->addPointerEvent(PointerEvent(buttonMask, x, y), handle);
}

std::string SessionManager::getParameter(const std::string&, SessionHandle) {
  UTIL_CHECK(false);
  return std::string();
}

void SessionManager::removeDelegate(const std::weak_ptr<SessionDelegate>&, SessionHandle) {
  UTIL_CHECK(false);
}

std::vector<SessionHandle> SessionManager::getSessionHandles() {
  thread::Lock lock(mMutex);
  std::vector<SessionHandle> handles;
  // Listed in creation order. A stopped session stays in the list as long as its record remains.
  for (const auto& context : mSessionContexts) handles.push_back(context->getHandle());
  return handles;
}

bool SessionManager::hasPointerQueue(SessionHandle handle) {
  thread::Lock lock(mMutex);
  return mPointerEventSender->hasSession(handle);
}

// ---------------------------------------------------------------- settings

void SessionManager::rememberDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate) {
  thread::Lock lock(mMutex);
  // Only remembered for sessions created later; nothing is posted now.
  mLifecycleDelegates.push_back(delegate);
}

void SessionManager::rememberDelegate(const std::weak_ptr<SessionLogDelegate>& delegate) {
  thread::Lock lock(mMutex);
  mLogDelegates.push_back(delegate);
}

void SessionManager::rememberDelegate(const std::weak_ptr<SessionStateDelegate>& delegate) {
  thread::Lock lock(mMutex);
  mStateDelegates.push_back(delegate);
}

void SessionManager::rememberDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate) {
  thread::Lock lock(mMutex);
  mClipboardDelegates.push_back(delegate);
}

void SessionManager::rememberDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate) {
  thread::Lock lock(mMutex);
  mCursorDelegates.push_back(delegate);
}

void SessionManager::rememberDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate) {
  thread::Lock lock(mMutex);
  mFrameBufferDelegates.push_back(delegate);
}

void SessionManager::rememberProvider(const std::weak_ptr<SessionCommandStringProvider>& provider) {
  thread::Lock lock(mMutex);
  // A single provider per kind: a new one replaces the last.
  mCommandStringProvider = provider;
}

void SessionManager::rememberProvider(const std::weak_ptr<SessionKeyProvider>& provider) {
  thread::Lock lock(mMutex);
  mKeyProvider = provider;
}

void SessionManager::rememberProvider(const std::weak_ptr<SessionMetaDataProvider>& provider) {
  thread::Lock lock(mMutex);
  mMetaDataProvider = provider;
}

void SessionManager::rememberProvider(const std::weak_ptr<SessionQualityProvider>& provider) {
  thread::Lock lock(mMutex);
  mQualityProvider = provider;
}

void SessionManager::rememberParameter(const std::string& name, const std::string& value) {
  thread::Lock lock(mMutex);
  // A later value for the same name replaces the earlier one.
  mParameters[name] = value;
}

void SessionManager::rememberPixelFormat(const QovPixelFormat& format) {
  thread::Lock lock(mMutex);
  // Copied, so the caller's struct may change or go afterwards.
  mPixelFormat = copyPixelFormat(&format);
  mPixelFormatSet = true;
}

void SessionManager::rememberQuality(SessionQuality quality) {
  thread::Lock lock(mMutex);
  mQuality = quality;
  mQualitySet = true;
}

// ---------------------------------------------------------------- session end

void SessionManager::onSessionStopped(const WeakSessionManager&, int handle) {
  try {
    // Posts the removal of every remembered delegate to the stopped session or its zombie.
    removeDelegatesFromSession(handle);
  } catch (const util::Assertion&) {
    // Its record has gone already: nothing is left to clean.
  }
}

std::shared_ptr<SessionManager::SessionContext> SessionManager::contextOf(SessionHandle handle) {
  // The caller holds mMutex and passes a single handle. An unknown one fails the check in
  // filterSessionContexts.
  return *filterSessionContexts(handle).first;
}

std::int32_t SessionManager::retain(SessionHandle handle) {
  UTIL_CHECK(handle != kAllSessions);
  thread::Lock lock(mMutex);
  // Under the lock, so the count cannot change between finding the record and retaining it.
  return contextOf(handle)->retain();
}

std::int32_t SessionManager::release(SessionHandle handle) {
  UTIL_CHECK(handle != kAllSessions);
  Targets targets;
  std::shared_ptr<std::atomic<bool>> delivered;
  {
    thread::Lock lock(mMutex);
    const std::shared_ptr<SessionContext> context = contextOf(handle);
    // Only the release that brings the count to 0 goes on to disconnect. For example, after one
    // retain, the first release returns 1 and does nothing else.
    const std::int32_t left = context->release();
    if (left != 0) return left;
    // Subscribed before the disconnect is posted: however the session's
    // end races this release, its report finds the subscriber.
    context->getDestroyedEvent().connect(
        impl::makeTaskExecutorFunction(mExecutor, &SessionManager::removeSessionContext));
    targets = targetsOf(handle);
    // Only a running session gets a delivery flag; a stopped one has only its zombie.
    if (context->getExecutor()) {
      delivered = std::make_shared<std::atomic<bool>>(false);
      mReleaseDisconnects[handle] = delivered;
    }
  }
  if (!delivered) {
    // For a stopped session the disconnect runs on the zombie, in the calling thread.
    postToTargets(DisconnectTask(), targets, thread::kNoLimit);  // the zombie, at once
    return 0;
  }
  try {
    // Waits for room without a limit, so the disconnect is never dropped for a full queue.
    targets[0].executor->runTaskPtr(std::make_shared<ReleaseDisconnectTask>(delivered),
                                         thread::kNoLimit);
  } catch (const thread::TaskExecutorStoppedException&) {
    // The session is stopping: stop runs the disconnect on its zombie.
  }
  return 0;
}

void SessionManager::finalize(SessionHandle handle) {
  UTIL_CHECK(handle != kAllSessions);
  // Posted and not waited for. The manager thread calls stop, so a session thread that calls
  // finalize never joins itself.
  mExecutor->runTaskPtr(std::make_shared<SessionFinalizerTask>(handle), thread::kNoLimit);
}

void SessionManager::scheduleDelayed(const std::shared_ptr<thread::Runnable>& runnable,
                                     std::uint32_t delayMs) {
  // Runs the runnable on the delayed-task runner's thread after delayMs.
  mDelayedTaskRunner.schedule(runnable, delayMs);
}

void SessionManager::stop(SessionHandle handle) {
  UTIL_CHECK(handle != kAllSessions);
  {
    thread::Lock lock(mMutex);
    // The pacing queue goes first, so no more paced events are posted to the stopping session.
    if (mPointerEventSender->hasSession(handle)) mPointerEventSender->removeSession(handle);
  }
  const std::shared_ptr<ISession> fallback = ZombieSession::create();
  // The live session makes its own zombie. When it cannot be asked (no target) or returns null,
  // the plain fallback is used.
  std::shared_ptr<ISession> zombie = answer(
      GetPropertyTask0Arg<std::shared_ptr<ISession>, std::shared_ptr<ISession> (ISession::*)()>(
          &ISession::createZombie),
      handle, fallback);
  if (!zombie) zombie = fallback;
  // The zombie's end is reported too, so sessionDidDestruct may run twice for one handle.
  zombie->getDestructionEvent().connect(
      impl::makeTaskExecutorFunction(mExecutor, &SessionManager::sessionDidDestruct));
  // The zombie takes the session's place before the session is told to
  // stop: a getter or command then finds either the live session, ahead of
  // its stop, or the zombie, never a session that has stopped taking tasks
  // (whose getters would answer their defaults: "getError" 0 after an error).
  std::shared_ptr<SessionTaskExecutor> executor;
  std::shared_ptr<std::atomic<bool>> released;
  {
    thread::Lock lock(mMutex);
    executor = contextOf(handle)->becomeZombie(zombie);
    // A second stop for the same handle fails here, because the first stop's becomeZombie left the
    // target without an executor.
    UTIL_CHECK(executor);
    // From here on a release finds the zombie; one before posted to the
    // session, which may have been stopping already.
    const auto it = mReleaseDisconnects.find(handle);
    if (it != mReleaseDisconnects.end()) {
      released = it->second;
      mReleaseDisconnects.erase(it);
    }
    // From here the destructor no longer waits on this thread's notice: the join below takes its
    // place.
    mThreadEnds.erase(handle);
    // Posters reading the targets from now on find the zombie; one that
    // read them before either posted ahead of the stop or is refused by the
    // sealed queue and hands its command to the zombie.
    publishTargets();
    try {
      // The last task: the queue is sealed behind it, so later posts are refused and go to the
      // zombie.
      executor->postLastTaskPtr(std::make_shared<StopTask>());
    } catch (const thread::TaskExecutorStoppedException& e) {
      // Its thread has ended already.
      logFailure("broadcastTask", e.what());
    }
  }
  probe("becomeZombie");
  // Joined without the lock, because the session thread may call into the manager while it ends.
  joinIfStarted(executor->getThread());
  // The thread has ended: a release's disconnect that never reached the
  // session never will (it was refused, or abandoned behind the session's
  // end), and the zombie takes it, so the record still goes.
  if (released && !released->load()) {
    DisconnectTask disconnect;
    SessionTaskArgument argument = zombie;
    // Runs on this thread with the zombie as the runner's argument, so the zombie's disconnect can
    // still lead to the record being removed.
    disconnect.run(argument);
  }
}

void SessionManager::sessionDidDestruct(int handle) {
  UTIL_CHECK(handle != kAllSessions);
  std::shared_ptr<SessionContext> context;
  {
    thread::Lock lock(mMutex);
    // Looked up under the lock but raised without it. The event's subscribers post manager tasks.
    for (const auto& candidate : mSessionContexts) {
      if (candidate->getHandle() == handle) context = candidate;
    }
  }
  // Both the session and its zombie report their end; the second may find
  // the record gone.
  if (context) context->sessionDidDestruct(handle);
}

void SessionManager::removeSessionContext(SessionHandle handle) {
  UTIL_CHECK(handle != kAllSessions);
  SessionContexts gone;  // dropped without the lock: a zombie reports its end
  {
    thread::Lock lock(mMutex);
    auto kept = mSessionContexts.begin();
    // Every record with the handle is removed and dropped after the lock is let go, because
    // dropping one may make its zombie report its end.
    for (auto it = mSessionContexts.begin(); it != mSessionContexts.end(); ++it) {
      if ((*it)->getHandle() == handle) {
        gone.push_back(*it);
      } else {
        *kept++ = *it;
      }
    }
    mSessionContexts.erase(kept, mSessionContexts.end());
    // A report that finds nothing, such as the second of two, leaves the snapshot as it is.
    if (!gone.empty()) publishTargets();
  }
}

void SessionManager::waitForSessionToDisconnect(SessionHandle handle) {
  // Nothing is waited for when the handle is kAllSessions.
  if (handle == kAllSessions) return;
  std::shared_ptr<thread::Future<void>> future;
  {
    thread::Lock lock(mMutex);
    future = contextOf(handle)->getDestroyedFuture();
  }
  UTIL_CHECK(future);
  // Blocks without mMutex, so the session's end can still reach the manager while this waits.
  future->wait();
}

void SessionManager::removeDelegatesFromSession(SessionHandle handle) {
  Targets targets;
  std::vector<std::weak_ptr<SessionLifecycleDelegate>> lifecycle;
  std::vector<std::weak_ptr<SessionLogDelegate>> log;
  std::vector<std::weak_ptr<SessionClipboardDelegate>> clipboard;
  std::vector<std::weak_ptr<SessionStateDelegate>> state;
  std::vector<std::weak_ptr<SessionFrameBufferDelegate>> frameBuffer;
  {
    thread::Lock lock(mMutex);
    // The lists are copied under the lock and posted without it, one task per delegate and kind.
    targets = targetsOf(handle);
    lifecycle = mLifecycleDelegates;
    log = mLogDelegates;
    clipboard = mClipboardDelegates;
    state = mStateDelegates;
    frameBuffer = mFrameBufferDelegates;
  }
  for (const auto& d : lifecycle)
    postToTargets(RemoveDelegateTask<SessionLifecycleDelegate>(d), targets, thread::kNoLimit);
  for (const auto& d : log)
    postToTargets(RemoveDelegateTask<SessionLogDelegate>(d), targets, thread::kNoLimit);
  for (const auto& d : clipboard)
    postToTargets(RemoveDelegateTask<SessionClipboardDelegate>(d), targets, thread::kNoLimit);
  for (const auto& d : state)
    postToTargets(RemoveDelegateTask<SessionStateDelegate>(d), targets, thread::kNoLimit);
  for (const auto& d : frameBuffer)
    postToTargets(RemoveDelegateTask<SessionFrameBufferDelegate>(d), targets, thread::kNoLimit);
}

}  // namespace viewer

namespace viewer {

// ---------------------------------------------------------------- commands

void SessionManager::addTarget(const SessionTarget& target, Targets& targets) {
  // The executor is preferred. Without one the zombie is used, and a target with neither adds
  // nothing.
  if (target.getExecutor()) {
    targets.add(Target{target.getExecutor(), nullptr, target.getHandle()});
  } else if (std::shared_ptr<ISession> zombie = target.getZombie()) {
    targets.add(Target{nullptr, std::move(zombie), target.getHandle()});
  }
}

void SessionManager::addTarget(const SessionContext& context, Targets& targets) {
  // Works as the SessionTarget overload does, but reads the record itself, so it needs mMutex.
  if (context.getExecutor()) {
    targets.add(Target{context.getExecutor(), nullptr, context.getHandle()});
  } else if (context.getSession()) {
    targets.add(Target{nullptr, context.getSession(), context.getHandle()});
  }
}

SessionManager::Targets SessionManager::targetsOf(SessionHandle handle) {
  Targets targets;
  // The caller holds mMutex. An unknown single handle fails the check.
  const SessionContextRange range = filterSessionContexts(handle);
  for (auto it = range.first; it != range.second; ++it) addTarget(**it, targets);
  return targets;
}

std::shared_ptr<ISession> SessionManager::zombieOf(SessionHandle handle) {
  // Takes the lock itself, because postToTargets calls it without the lock.
  thread::Lock lock(mMutex);
  for (const auto& context : mSessionContexts) {
    if (context->getHandle() == handle) return context->getSession();
  }
  return nullptr;
}

template <class T>
bool SessionManager::postWhileRoom(const T& task, SessionHandle handle, Targets& rest) {
  // The reader keeps the snapshot alive until this call returns, even if a newer one is published
  // meanwhile.
  const thread::SnapshotCell<TargetSnapshot>::Reader reader(mTargets);
  const TargetSnapshot* const snapshot = reader.get();
  // A false return means nothing was posted and the caller decides under the lock; a true return
  // means the posting began here and `rest` lists the targets left.
  if (!snapshot) return false;
  auto first = snapshot->begin();
  auto last = snapshot->end();
  if (handle != kAllSessions) {
    while (first != last && (*first)->getHandle() != handle) ++first;
    // Unknown, not published yet or gone meanwhile: the lock decides.
    if (first == last || ((*first)->isStopped() && !(*first)->getZombie())) return false;
    last = first + 1;
  }
  auto it = first;
  for (; it != last; ++it) {
    SessionTarget& target = **it;
    const std::shared_ptr<SessionTaskExecutor>& executor = target.getExecutor();
    if (!executor) break;  // its zombie runs the task once the snapshot is let go
    // Null for task kinds without a pool and for targets without pools.
    TaskPool<T>* const pool = target.template getTaskPool<T>();
    bool queued = false;
    try {
      // The pool is guarded by the queue's lock, and takes its tasks in
      // queue order (so the oldest is the next to come free).
      queued = executor->tryRunMadeTask([&task, pool]() -> SessionTaskExecutor::TaskPtr {
        // A reused task when the pool has a free one, otherwise a new copy.
        SessionTaskExecutor::TaskPtr copy = pool ? pool->take(task) : nullptr;
        if (!copy) copy = std::make_shared<T>(task);
        return copy;
      });
    } catch (const thread::TaskExecutorStoppedException&) {
      // Refused again, and handled, by postToTargets.
    }
    // The first session that is full, or whose queue refuses the task, ends the fast path. For
    // example, with three sessions and the second full, the first is posted here and the second
    // and third go to postToTargets with its time limit.
    if (!queued) break;
  }
  for (; it != last; ++it) addTarget(**it, rest);
  return true;
}

template <class T>
void SessionManager::postToTargets(const T& task, const Targets& targets,
                                   std::uint32_t limitMs) {
  for (std::size_t i = 0; i < targets.size(); ++i) {
    const Target& target = targets[i];
    std::shared_ptr<ISession> zombie = target.zombie;
    if (target.executor) {
      try {
        // Waits up to limitMs for room in the session's queue.
        target.executor->runTaskPtr(std::make_shared<T>(task), limitMs);
        continue;
      } catch (const thread::TimeoutException& e) {
        // A session too busy to take an input event: the event is dropped
        // for it and the sessions after it.
        logFailure("broadcastTask", e.what());
        return;
      } catch (const thread::TaskExecutorStoppedException& e) {
        // Chosen while the session ran, refused as its zombie took its
        // place: the zombie takes it. A session whose thread has ended
        // otherwise takes no more tasks; the others do.
        zombie = zombieOf(target.handle);
        if (!zombie) {
          logFailure("broadcastTask", e.what());
          continue;
        }
      }
    }
    // The copy runs on this thread with the zombie as the runner's argument.
    T copy(task);
    SessionTaskArgument argument = zombie;
    copy.run(argument);
  }
}

template <class T>
void SessionManager::broadcastTask(const T& task, SessionHandle handle, std::uint32_t limitMs) {
  Targets rest;
  // The lock is taken only when the snapshot cannot settle the targets.
  if (!postWhileRoom(task, handle, rest)) {
    thread::Lock lock(mMutex);
    rest = targetsOf(handle);  // util::Assertion for a handle without a record
  }
  // Targets posted on the fast path are not in `rest`, so no session gets the task twice.
  if (!rest.empty()) postToTargets(task, rest, limitMs);
}

void SessionManager::broadcastPointerEvent(const PointerEvent& event, SessionHandle handle) {
  // Paced pointer events wait at most kInputLimitMs per session.
  broadcastTask(SendPointerEventTask(event), handle, kInputLimitMs);
}

void SessionManager::connect(SessionHandle handle) {
  broadcastTask(ConnectTask(), handle, thread::kNoLimit);
}

void SessionManager::start(SessionHandle handle) {
  broadcastTask(StartTask(), handle, thread::kNoLimit);
}

void SessionManager::disconnect(SessionHandle handle) {
  broadcastTask(DisconnectTask(), handle, thread::kNoLimit);
}

void SessionManager::sendKeyEvent(unsigned int keysym, int flags, SessionHandle handle) {
  // Key events wait at most kInputLimitMs and may be dropped for a busy session.
  broadcastTask(SendKeyEventTask(keysym, flags), handle, kInputLimitMs);
}

void SessionManager::sendCharacter(unsigned int character, int flags, SessionHandle handle) {
  // Stored in the task's order, flags first.
  broadcastTask(SendCharacterTask(flags, character), handle, kInputLimitMs);
}

void SessionManager::sendClipboardText(const std::string& text, SessionHandle handle) {
  broadcastTask(SendClipboardTextTask(text), handle, kClipboardLimitMs);
}

void SessionManager::registerBearer(const std::string& name, QovBearerInitialize initialize,
                                    SessionHandle handle) {
  // An empty name or a null entry fails the check before anything is posted.
  UTIL_CHECK(!name.empty() && initialize != nullptr);
  broadcastTask(RegisterBearerTask(name, initialize), handle, thread::kNoLimit);
}

void SessionManager::provideRSAKey(const util::WipedString& key, SessionHandle handle) {
  // Always chosen under the lock, with a new task for each post; this command never takes the fast
  // path or a pool.
  Targets targets;
  {
    thread::Lock lock(mMutex);
    if (handle != kAllSessions) {
      bool found = false;
      for (const auto& context : mSessionContexts) found = found || context->getHandle() == handle;
      // An unknown single handle returns silently here, while most other commands fail the check
      // for it.
      if (!found) return;
    }
    targets = targetsOf(handle);
  }
  postToTargets(ProvideRSAKeyTask(key), targets, thread::kNoLimit);
}

void SessionManager::setParameter(const std::string& name, const std::string& value,
                                  SessionHandle handle) {
  Targets targets;
  {
    thread::Lock lock(mMutex);
    targets = targetsOf(handle);
    // Only a value for all sessions is remembered for later sessions; a value for one handle goes
    // to that session alone.
    if (handle == kAllSessions) mParameters[name] = value;
  }
  postToTargets(SetParameterTask(name, value), targets, thread::kNoLimit);
}

void SessionManager::setPixelFormat(const QovPixelFormat& format, SessionHandle handle) {
  Targets targets;
  {
    thread::Lock lock(mMutex);
    targets = targetsOf(handle);
    // rememberPixelFormat takes mMutex again while this function holds it.
    if (handle == kAllSessions) rememberPixelFormat(format);
  }
  postToTargets(SetPixelFormatTask(format), targets, thread::kNoLimit);
}

void SessionManager::setQuality(SessionQuality quality, SessionHandle handle) {
  Targets targets;
  {
    thread::Lock lock(mMutex);
    targets = targetsOf(handle);
    // Only a quality for all sessions is remembered and handed to new sessions.
    if (handle == kAllSessions) rememberQuality(quality);
  }
  postToTargets(SetQualityTask(quality), targets, thread::kNoLimit);
}

void SessionManager::enableDisplayUpdates(bool enable, SessionHandle handle) {
  broadcastTask(EnableDisplayUpdatesTask(enable), handle, thread::kNoLimit);
}

void SessionManager::setCredentials(const std::string& username, const util::WipedString& password,
                                    bool storeUsername, bool storePassword, SessionHandle handle) {
  // The user name is copied into a wiped string, so the queued task's copy is zeroed when it is
  // freed.
  broadcastTask(SetCredentialsTask(util::WipedString(username.data(), username.size()), password,
                                   storeUsername, storePassword),
                handle, thread::kNoLimit);
}

void SessionManager::setAcceptSecurity(bool accept, SessionHandle handle) {
  broadcastTask(SetAcceptSecurityTask(accept), handle, thread::kNoLimit);
}

void SessionManager::setAcceptServer(bool accept, SessionHandle handle) {
  broadcastTask(SetAcceptServer(accept), handle, thread::kNoLimit);
}

void SessionManager::setServerCredentialsQuery(int kind, SessionHandle handle) {
  // The kind is checked only when the task runs on the session thread.
  broadcastTask(SetServerCredentialsQueryTask(kind), handle, thread::kNoLimit);
}

void SessionManager::setCredentialsUnknown(SessionHandle handle) {
  broadcastTask(SetCredentialsUnknownTask(), handle, thread::kNoLimit);
}

void SessionManager::setName(const std::string& name, SessionHandle handle) {
  broadcastTask(SetNameTask(name), handle, thread::kNoLimit);
}

void SessionManager::setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer,
                                    SessionHandle handle) {
  broadcastTask(SetFrameBufferTask(frameBuffer), handle, thread::kNoLimit);
}

// One addDelegate, removeDelegate and setProvider per kind: the settings
// change under the lock with the choice of targets.
#define MANAGER_DELEGATE_COMMANDS(Kind, list)                                                      \
  void SessionManager::addDelegate(const std::weak_ptr<Kind>& delegate, SessionHandle handle) {    \
    Targets targets;                                                                   \
    {                                                                                              \
      thread::Lock lock(mMutex);                                                                   \
      targets = targetsOf(handle);                                                                 \
      if (handle == kAllSessions) list.push_back(delegate);                                        \
    }                                                                                              \
    postToTargets(AddDelegateTask<Kind>(delegate), targets, thread::kNoLimit);                     \
  }                                                                                                \
  void SessionManager::removeDelegate(const std::weak_ptr<Kind>& delegate, SessionHandle handle) { \
    Targets targets;                                                                   \
    {                                                                                              \
      thread::Lock lock(mMutex);                                                                   \
      forgetDelegate(list, delegate);                                                              \
      targets = targetsOf(handle);                                                                 \
    }                                                                                              \
    postToTargets(RemoveDelegateTask<Kind>(delegate), targets, thread::kNoLimit);                  \
  }

// Each expansion defines addDelegate and removeDelegate for one kind. addDelegate remembers the
// delegate only for kAllSessions, while removeDelegate drops it from the remembered list for any
// handle.
MANAGER_DELEGATE_COMMANDS(SessionLifecycleDelegate, mLifecycleDelegates)
MANAGER_DELEGATE_COMMANDS(SessionLogDelegate, mLogDelegates)
MANAGER_DELEGATE_COMMANDS(SessionStateDelegate, mStateDelegates)
MANAGER_DELEGATE_COMMANDS(SessionClipboardDelegate, mClipboardDelegates)
MANAGER_DELEGATE_COMMANDS(SessionCursorDelegate, mCursorDelegates)
MANAGER_DELEGATE_COMMANDS(SessionFrameBufferDelegate, mFrameBufferDelegates)

#undef MANAGER_DELEGATE_COMMANDS

#define MANAGER_PROVIDER_COMMAND(Kind, member)                                                  \
  void SessionManager::setProvider(const std::weak_ptr<Kind>& provider, SessionHandle handle) { \
    Targets targets;                                                                \
    {                                                                                           \
      thread::Lock lock(mMutex);                                                                \
      targets = targetsOf(handle);                                                              \
      member = provider;                                                                        \
    }                                                                                           \
    postToTargets(SetProviderTask<Kind>(provider), targets, thread::kNoLimit);                  \
  }

MANAGER_PROVIDER_COMMAND(SessionCommandStringProvider, mCommandStringProvider)
MANAGER_PROVIDER_COMMAND(SessionKeyProvider, mKeyProvider)
MANAGER_PROVIDER_COMMAND(SessionMetaDataProvider, mMetaDataProvider)
MANAGER_PROVIDER_COMMAND(SessionQualityProvider, mQualityProvider)

#undef MANAGER_PROVIDER_COMMAND

// ---------------------------------------------------------------- getters

template <class R, class C>
std::shared_ptr<thread::Future<R>> SessionManager::dispatchTask(const C& getter,
                                                                SessionHandle handle, bool& asked,
                                                                bool reportRefusal) {
  // The future shares the manager's mutex and condition, so all getter futures wait on them.
  auto future = std::make_shared<thread::Future<R>>(mFutureMutex, mFutureCondition);
  Targets targets;
  {
    thread::Lock lock(mMutex);
    const SessionContextRange range = filterSessionContexts(handle);
    // Refused before anything is asked: one answer could not stand for all.
    if (range.second - range.first > 1) UTIL_THROW(util::Exception);
    targets = targetsOf(handle);
  }
  probe("getterTargetsChosen");
  // There is no target when kAllSessions finds no session, or when a record has neither an
  // executor nor a zombie; the future is then cancelled.
  asked = !targets.empty();
  if (!asked) {
    future->cancel();
    return future;
  }
  const Target& target = targets[0];
  using Task = thread::FutureCallableTask<SessionTaskArgument, R, C>;
  const auto task = std::make_shared<Task>(getter, future);
  if (target.executor) {
    try {
      // The task fills the future when it runs on the session thread.
      target.executor->callTaskPtr(std::shared_ptr<SessionTask>(task), future);
    } catch (const thread::TaskExecutorStoppedException& e) {
      // answer passes false on its first try, because a refusal there is followed by a second try.
      if (reportRefusal) logFailure("dispatchTask", e.what());
      future->cancel();
    }
  } else {
    SessionTaskArgument zombie = target.zombie;
    try {
      // A zombie is asked on this thread, and the future holds its answer before this function
      // returns.
      task->run(zombie);
    } catch (const std::exception&) {
      // The future has failed and gives the default with the reason.
    }
  }
  return future;
}

template <class R, class C>
R SessionManager::answer(const C& getter, SessionHandle handle, const R& defaultValue) {
  bool asked = false;
  std::shared_ptr<thread::Future<R>> future =
      dispatchTask<R>(getter, handle, asked, /*reportRefusal=*/false);
  // With no target, a value-initialised R is returned rather than defaultValue.
  if (!asked) return R();
  R value;
  // A false return means the future was cancelled; otherwise value holds the answer or the
  // default.
  if (future->getValueUnlessCancelled(defaultValue, &value)) return value;
  // Chosen while the session still ran, the task came behind its stop: the
  // stop put the zombie in place before it was posted, so asking again
  // reaches the zombie (or finds the record gone).
  future = dispatchTask<R>(getter, handle, asked);
  if (!asked) return R();
  return future->getValue(defaultValue);
}

template <class R>
R SessionManager::ask(R (ISession::*getter)(), SessionHandle handle, const R& defaultValue) {
  // A shorthand for getters that take no argument.
  return answer(GetPropertyTask0Arg<R, R (ISession::*)()>(getter), handle, defaultValue);
}

SessionState SessionManager::getState(SessionHandle handle) {
  // StateError is returned when the session cannot answer.
  return ask(&ISession::getState, handle, StateError);
}

std::shared_ptr<ViewerFrameBuffer> SessionManager::getFrameBuffer(SessionHandle handle) {
  return ask(&ISession::getFrameBuffer, handle, std::shared_ptr<ViewerFrameBuffer>());
}

std::string SessionManager::getName(SessionHandle handle) {
  return ask(&ISession::getName, handle, std::string());
}

int SessionManager::getProperty(QovViewerProperty property, SessionHandle handle) {
  // The property is stored in the getter task and passed to the session's getProperty.
  return answer(GetPropertyTask1Arg<int, PropertyGetter>(&ISession::getProperty, property), handle,
                0);
}

std::string SessionManager::getPropertyString(QovViewerProperty property, SessionHandle handle) {
  return answer(GetPropertyTask1Arg<std::string, PropertyStringGetter>(&ISession::getPropertyString,
                                                                       property),
                handle, std::string());
}

unsigned int SessionManager::getEncryptionBits(SessionHandle handle) {
  return ask(&ISession::getEncryptionBits, handle, 0u);
}

std::string SessionManager::getEncoding(SessionHandle handle) {
  // The encoding defaults to "JRLE" when the session cannot answer.
  return ask(&ISession::getEncoding, handle, std::string("JRLE"));
}

bool SessionManager::getRequiresUsername(SessionHandle handle) {
  // Both requirement getters default to true when the session cannot answer.
  return ask(&ISession::getRequiresUsername, handle, true);
}

bool SessionManager::getRequiresPassword(SessionHandle handle) {
  return ask(&ISession::getRequiresPassword, handle, true);
}

std::string SessionManager::getUsername(SessionHandle handle) {
  return ask(&ISession::getUsername, handle, std::string());
}

util::WipedString SessionManager::getPassword(SessionHandle handle) {
  return ask(&ISession::getPassword, handle, util::WipedString());
}

bool SessionManager::getStoreUsername(SessionHandle handle) {
  // Reported from the session's hasUsername; getStorePassword reads hasPassword the same way.
  return ask(&ISession::hasUsername, handle, false);
}

bool SessionManager::getStorePassword(SessionHandle handle) {
  return ask(&ISession::hasPassword, handle, false);
}

QovViewerError SessionManager::getError(SessionHandle handle) {
  return ask(&ISession::getError, handle, QovViewerError());
}

QovBearerError SessionManager::getBearerError(SessionHandle handle) {
  return ask(&ISession::getBearerError, handle, QovBearerError());
}

unsigned int SessionManager::getConnectionTime(SessionHandle handle) {
  return ask(&ISession::getConnectionTime, handle, 0u);
}

QovPixelFormat SessionManager::getPixelFormat(SessionHandle handle) {
  return ask(&ISession::getPixelFormat, handle, QovPixelFormat());
}

QovPixelFormat SessionManager::getServerPixelFormat(SessionHandle handle) {
  // Uses answer directly, with the server format's own getter type.
  return answer(
      GetPropertyTask0Arg<QovPixelFormat, ServerPixelFormatGetter>(&ISession::getServerPixelFormat),
      handle, QovPixelFormat());
}

SessionQuality SessionManager::getQuality(SessionHandle handle) {
  return ask(&ISession::getQuality, handle, SessionQuality());
}

}  // namespace viewer
