// viewer::SessionManager owns the sessions of one browser instance under
// integer handles and drives each through its own thread and bounded task
// queue (ManagerTask.h). It keeps one manager thread (for the finalisation of
// ended sessions), one delayed-task thread shared by its sessions, the one
// engine function table (ViewerSDK) and the pointer pacing; and it remembers
// the delegates, providers, parameters, pixel format and quality given for
// all sessions, to hand them to every session it creates later.
//
// Made by create (a shared pointer; the manager keeps a weak pointer to
// itself for its sessions, tasks and events). Creation takes three seams: the
// factory of session objects, the engine's initialise entry and the clock
// every executor, future and session waits on.
//
// Thread rule: every public method takes the manager's recursive lock
// (finalize excepted, and commands that find their session among the
// published targets); the lock is never held while another thread is
// joined, nor while a post waits for room in a session's queue. Commands
// read the targets published under the lock (SessionTarget) without taking
// it; a stop seals the session's queue as its zombie takes its place, so a
// command either lands ahead of the stop or reaches the zombie. Lock order:
// the manager's lock, then the pointer sender's, then its timer's; the
// manager's lock, then a session queue's. createSession holds the lock
// while the new session's set-up task runs, so setup must not call back
// into the manager.
#ifndef MANAGER_SESSIONMANAGER_H
#define MANAGER_SESSIONMANAGER_H

#include <atomic>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "QovViewerSDK.h"
#include "manager/EndNotice.h"
#include "manager/ManagerTask.h"
#include "manager/ManagerTaskArgument.h"
#include "manager/TaskPool.h"
#include "pointerevent/PeriodicPointerEventSender.h"
#include "sdk/ViewerSDK.h"
#include "session/ISession.h"
#include "session/ISessionManager.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionCursorDelegate.h"
#include "session/SessionDestructionDelegate.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionHandle.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLifecycleDelegate.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQuality.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"
#include "session/SessionTask.h"
#include "thread/Clock.h"
#include "thread/ConditionVariable.h"
#include "thread/Mutex.h"
#include "thread/SnapshotCell.h"
#include "thread/ThreadLocalFactory.h"
#include "thread/task/Future.h"
#include "thread/timer/DelayedTaskRunner.h"
#include "util/IRefCounted.h"
#include "util/RefCount.h"
#include "util/WipedString.h"

namespace viewer {

class SessionManager : public SessionLifecycleDelegate,
                       public SessionDestructionDelegate,
                       public ISessionManager {
 public:
  // What a new session is made of.
  struct SessionParts {
    SessionHandle handle;
    // The session's executor, its thread started; the session keeps it to
    // queue its own tasks.
    std::shared_ptr<SessionTaskExecutor> executor;
    // To be made ready by the session's destructor.
    std::shared_ptr<thread::Future<void>> destroyedFuture;
    std::shared_ptr<ViewerSDK> viewerSDK;
    WeakSessionManager manager;
    // The browser instance handle; 0 when none has been given.
    int nativeContext;
    thread::Clock clock;
  };
  // Makes a session from its parts (on the main thread, with the manager's
  // lock held; it must not call back into the manager). A util::Exception
  // fails createSession cleanly.
  using SessionFactory = std::function<std::shared_ptr<ISession>(const SessionParts& parts)>;

  // Named points of start and createSession at which a test probe may throw,
  // to fail that step, and of stop ("becomeZombie", without the lock, once
  // the session has been told to stop) at which a test probe may wait.
  using StepProbe = std::function<void(const char* step)>;

  struct Options {
    SessionFactory sessionFactory;  // empty: the live session (viewer::Session)
    ViewerSDK::Initialize initialize = &QovViewerSDKInitialize;
    // Monotonic: a session's connection time never runs backwards.
    thread::Clock clock = thread::Clock::monotonic();
    StepProbe stepProbe;  // empty: none
  };

  // The input-event tasks reused for one running session: kept alive by
  // its executor (whose queue holds them) and by its targets.
  struct InputTaskPools {
    explicit InputTaskPools(std::size_t limit)
        : keyEvents(limit), characters(limit), pointerEvents(limit) {}
    TaskPool<SendKeyEventTask> keyEvents;
    TaskPool<SendCharacterTask> characters;
    TaskPool<SendPointerEventTask> pointerEvents;
  };

  // Where the commands for one record go, as posters read it without the
  // lock: the running session's executor with the input-event tasks reused
  // for it, or the stopped session's zombie. Never changed once published
  // (a stop publishes a new one with the zombie), but for its pools, which
  // only a post holding the executor's queue lock touches. The zombie is
  // owned by the record alone: a target freed late (under the lock) never
  // ends a zombie, whose end reports to the manager thread.
  class SessionTarget {
   public:
    SessionTarget(SessionHandle handle, std::shared_ptr<SessionTaskExecutor> executor,
                  std::weak_ptr<ISession> zombie, std::shared_ptr<InputTaskPools> pools);
    SessionTarget(const SessionTarget&) = delete;
    SessionTarget& operator=(const SessionTarget&) = delete;

    SessionHandle getHandle() const { return mHandle; }
    // Empty once the session has stopped.
    const std::shared_ptr<SessionTaskExecutor>& getExecutor() const { return mExecutor; }
    // Empty while the session runs, and once the record has gone; its
    // zombie afterwards.
    std::shared_ptr<ISession> getZombie() const { return mZombie.lock(); }
    // The session has stopped: the target of its zombie.
    bool isStopped() const { return !mExecutor; }
    // The reused tasks of the input events of type T; null for other tasks
    // and for a zombie. Used only under the executor's queue lock.
    template <class T>
    TaskPool<T>* getTaskPool();

   private:
    const SessionHandle mHandle;
    const std::shared_ptr<SessionTaskExecutor> mExecutor;
    const std::weak_ptr<ISession> mZombie;
    const std::shared_ptr<InputTaskPools> mPools;  // none for a zombie
  };
  // The targets of every record, in list order.
  using TargetSnapshot = std::vector<std::shared_ptr<SessionTarget>>;

  // A live handle's record: its reference count, its current target (the
  // session's executor with its reused input-event tasks while it runs, its
  // zombie once it has stopped), the zombie itself, the future the
  // session's destructor makes ready, and the event raised when the session
  // object (or the zombie standing for it) reports its end.
  // Changed only under the manager's lock.
  class SessionContext : public SessionDestructionDelegate, public util::IRefCounted {
   public:
    // `pools` must live as long as `executor` (made afresh when none).
    SessionContext(SessionHandle handle, std::shared_ptr<SessionTaskExecutor> executor,
                   std::shared_ptr<thread::Future<void>> destroyedFuture,
                   std::shared_ptr<InputTaskPools> pools = nullptr);

    // Raises the destroyed event with the handle, if it has a subscriber.
    void sessionDidDestruct(int handle) override;
    std::int32_t retain() override;
    std::int32_t release() override;

    SessionHandle getHandle() const { return mHandle; }
    Event<impl::Args1<int>>& getDestroyedEvent() { return mDestroyedEvent; }
    std::shared_ptr<thread::Future<void>> getDestroyedFuture() const { return mDestroyedFuture; }
    // Empty once the session has stopped.
    const std::shared_ptr<SessionTaskExecutor>& getExecutor() const {
      return mTarget->getExecutor();
    }
    // Empty while the session runs; its zombie afterwards.
    const std::shared_ptr<ISession>& getSession() const { return mSession; }
    const std::shared_ptr<SessionTarget>& getTarget() const { return mTarget; }
    // Puts `zombie` in place of the session (a new target) and hands back
    // the executor.
    std::shared_ptr<SessionTaskExecutor> becomeZombie(std::shared_ptr<ISession> zombie);

   private:
    std::shared_ptr<util::RefCount> mRefCount;
    const SessionHandle mHandle;
    std::shared_ptr<SessionTarget> mTarget;
    std::shared_ptr<ISession> mSession;
    const std::shared_ptr<thread::Future<void>> mDestroyedFuture;
    Event<impl::Args1<int>> mDestroyedEvent;
  };

  using SessionContexts = std::vector<std::shared_ptr<SessionContext>>;
  using SessionContextRange = std::pair<SessionContexts::iterator, SessionContexts::iterator>;

  // Builds the manager, sets its native context (first form) and starts it.
  // Throws what the engine table's creation (util::Exception "ViewerSDK"),
  // setNativeContext and start throw.
  static std::shared_ptr<SessionManager> create(int nativeContext, const Options& options);
  static std::shared_ptr<SessionManager> create(const Options& options);
  // The same with the default seams.
  static std::shared_ptr<SessionManager> create(int nativeContext);
  static std::shared_ptr<SessionManager> create();

  // How long the destructor waits for a session thread before it reports
  // that thread as still running (and goes on waiting for it).
  static constexpr std::uint32_t kSessionThreadReportMs = 5000;

  // Disconnects every session, stops each running one and joins its thread
  // (a thread still running after kSessionThreadReportMs is reported with one
  // line and waited for, never left behind), then the manager thread, the
  // delayed-task thread and the pointer pacing; all without the lock.
  // Nothing escapes it. It runs on the thread that lets the last reference
  // go, unless that is a worker thread (thread::Thread: a session's thread,
  // the manager thread, a delayed-task or timer thread), which it would have
  // to join or which a session's end joins: then on a thread started for it
  // alone, and the release returns at once. getEndNotice tells when it has
  // returned.
  ~SessionManager() override;

  // Marked once the destructor has returned, on whichever thread ran it: an
  // owner that must not outlive the sessions' threads takes it before
  // letting go of the manager, then waits on it.
  std::shared_ptr<EndNotice> getEndNotice() const;

  SessionManager(const SessionManager&) = delete;
  SessionManager& operator=(const SessionManager&) = delete;

  // "SessionManager".
  std::string getTypeName() const override;
  // Nothing.
  void onDelegateAdded(const WeakSessionManager& manager, int handle) override;
  // SessionThread: sessions call the manager's lifecycle operations at once.
  CallbackThread getCallbackThread() override;
  // Nothing.
  void onSessionStarted(const WeakSessionManager& manager, int handle) override;
  // A session has ended: the delegates given for it alone are dropped.
  void onSessionStopped(const WeakSessionManager& manager, int handle) override;
  // A session object has been destroyed (on the manager thread); a report
  // for a record already gone changes nothing.
  void sessionDidDestruct(int handle) override;

  // The browser instance handle given to every new session; 0 is refused
  // with util::Assertion and the previous one kept.
  void setNativeContext(int nativeContext);
  // The thread-local factory of executors created later.
  void setThreadLocalFactory(std::shared_ptr<thread::ThreadLocalFactory> factory);

  // Starts the pointer pacing, the delayed-task thread and the manager
  // thread, and installs the manager's weak pointer on the manager thread.
  // A util::Exception from any step stops and joins all three (each step
  // guarded on its own, a failure written as one line) and is thrown as
  // util::Exception ("start").
  void start();

  // The next handle: 1, 2, 3 ... never reused. util::Assertion once the
  // counter has reached 0x7fffffff, so the largest handle is 0x7ffffffe.
  SessionHandle allocateSessionHandle();

  // A new session on a thread of its own, set up and registered under a new
  // handle, with the remembered settings handed to it; returns the handle.
  // The remembered delegates and parameters are given by direct calls, all
  // before any task is queued for it; then the remembered providers that
  // still exist, the pixel format and the quality as tasks. A
  // util::Exception at any step (setup included) leaves no record, no
  // pointer queue and no thread of the session (the handle stays spent) and
  // is thrown as util::Exception ("createSession"); a util::Assertion cleans
  // up the same way and passes on unchanged (allocateSessionHandle's comes
  // before anything was started).
  SessionHandle createSession();

  // The contexts a handle addresses: all of them for 0 (possibly none),
  // otherwise the first whose handle matches, alone; a handle without one
  // is util::Assertion ("filterSessionContexts"). Takes no lock: callers
  // hold it and use the range under it.
  SessionContextRange filterSessionContexts(SessionHandle handle);

  // Queues the event for the handle's pointer pacing, which sends it with
  // the others of its period.
  void sendPointerEvent(int buttonMask, unsigned short x, unsigned short y,
                        SessionHandle handle);

  // Parameters cannot be read back: always util::Assertion.
  std::string getParameter(const std::string& name, SessionHandle handle);
  // Delegates are removed by kind: always util::Assertion.
  void removeDelegate(const std::weak_ptr<SessionDelegate>& delegate, SessionHandle handle);

  // Commands. Each queues its task on the session of `handle`, or on every
  // session for 0 (none: nothing happens), and returns once it is queued; a
  // stopped session runs it at once on the caller's thread against its
  // zombie. Input events give up after a while when a queue stays full (the
  // rest of that broadcast skipped, one error line); every other command
  // waits for room. A handle without a record is util::Assertion.
  void broadcastPointerEvent(const PointerEvent& event, SessionHandle handle) override;
  void connect(SessionHandle handle) override;
  void start(SessionHandle handle);
  void disconnect(SessionHandle handle);
  void sendKeyEvent(unsigned int keysym, int flags, SessionHandle handle);
  void sendCharacter(unsigned int character, int flags, SessionHandle handle);
  void sendClipboardText(const std::string& text, SessionHandle handle);
  // An empty name or entry is util::Assertion, nothing queued.
  void registerBearer(const std::string& name, QovBearerInitialize initialize,
                      SessionHandle handle);
  // A handle whose session has gone meanwhile is ignored: keys are made on
  // the delayed-task thread and may outlive their session.
  void provideRSAKey(const util::WipedString& key, SessionHandle handle);
  // With handle 0 the value is also remembered for sessions created later.
  void setParameter(const std::string& name, const std::string& value, SessionHandle handle);
  void setPixelFormat(const QovPixelFormat& format, SessionHandle handle);
  void setQuality(SessionQuality quality, SessionHandle handle);
  void enableDisplayUpdates(bool enable, SessionHandle handle);
  void setCredentials(const std::string& username, const util::WipedString& password,
                      bool storeUsername, bool storePassword, SessionHandle handle);
  void setAcceptSecurity(bool accept, SessionHandle handle);
  void setAcceptServer(bool accept, SessionHandle handle);
  void setServerCredentialsQuery(int kind, SessionHandle handle);
  void setCredentialsUnknown(SessionHandle handle);
  void setName(const std::string& name, SessionHandle handle);
  void setFrameBuffer(const std::shared_ptr<ViewerFrameBuffer>& frameBuffer,
                      SessionHandle handle);
  // With handle 0 the delegate is also remembered for sessions created later
  // (cursor delegates excepted, which are remembered but never handed over).
  void addDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate, SessionHandle handle);
  void addDelegate(const std::weak_ptr<SessionLogDelegate>& delegate, SessionHandle handle);
  void addDelegate(const std::weak_ptr<SessionStateDelegate>& delegate, SessionHandle handle);
  void addDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate, SessionHandle handle);
  void addDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate, SessionHandle handle);
  void addDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate,
                   SessionHandle handle);
  // For any handle, the remembered list of the kind first loses this
  // delegate and every delegate that no longer exists.
  void removeDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate,
                      SessionHandle handle);
  void removeDelegate(const std::weak_ptr<SessionLogDelegate>& delegate, SessionHandle handle);
  void removeDelegate(const std::weak_ptr<SessionStateDelegate>& delegate, SessionHandle handle);
  void removeDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate,
                      SessionHandle handle);
  void removeDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate, SessionHandle handle);
  void removeDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate,
                      SessionHandle handle);
  // For any handle, the provider also becomes the remembered one of its kind.
  void setProvider(const std::weak_ptr<SessionCommandStringProvider>& provider,
                   SessionHandle handle);
  void setProvider(const std::weak_ptr<SessionKeyProvider>& provider, SessionHandle handle);
  void setProvider(const std::weak_ptr<SessionMetaDataProvider>& provider, SessionHandle handle);
  void setProvider(const std::weak_ptr<SessionQualityProvider>& provider, SessionHandle handle);

  // Getters. Each asks the session of `handle` on its thread and waits for
  // the answer (at once on that thread itself; at once from a stopped
  // session's zombie), giving its default when no answer comes within 20 s
  // of asking, when the session call throws or when the session no longer
  // takes tasks. Handle 0 answers for its one session; with none it gives
  // the value-initialised result at once (false, 0, "", empty), with more
  // than one it is util::Exception ("dispatchTask") before anything is
  // asked. A handle without a record is util::Assertion; a queue full for
  // 20 s is thread::TimeoutException.
  SessionState getState(SessionHandle handle);  // default StateError
  std::shared_ptr<ViewerFrameBuffer> getFrameBuffer(SessionHandle handle);
  std::string getName(SessionHandle handle);
  int getProperty(QovViewerProperty property, SessionHandle handle);
  std::string getPropertyString(QovViewerProperty property, SessionHandle handle);
  unsigned int getEncryptionBits(SessionHandle handle);
  std::string getEncoding(SessionHandle handle);  // default "JRLE"
  bool getRequiresUsername(SessionHandle handle);  // default true
  bool getRequiresPassword(SessionHandle handle);  // default true
  std::string getUsername(SessionHandle handle);
  // A wiped string: the password is never left behind in freed memory.
  util::WipedString getPassword(SessionHandle handle);
  bool getStoreUsername(SessionHandle handle);
  bool getStorePassword(SessionHandle handle);
  QovViewerError getError(SessionHandle handle);
  QovBearerError getBearerError(SessionHandle handle);
  unsigned int getConnectionTime(SessionHandle handle);
  QovPixelFormat getPixelFormat(SessionHandle handle);
  QovPixelFormat getServerPixelFormat(SessionHandle handle);
  SessionQuality getQuality(SessionHandle handle);

  // Session end. A handle's count starts at 1; retain and release change it
  // (handle 0 and a handle without a record are util::Assertion). A release
  // to 0 disconnects the session and arranges for its record to go once the
  // session object (or its zombie) reports its end. That disconnect is never
  // lost: one that a stopping session no longer runs (refused, or queued
  // behind its end) is run on its zombie once stop has put it in place.
  std::int32_t retain(SessionHandle handle);
  std::int32_t release(SessionHandle handle);
  // A session that has reached its final state asks, from its own thread and
  // without the lock, to be stopped on the manager thread.
  void finalize(SessionHandle handle);
  // Manager thread: keeps the session's zombie in its place, stops it and
  // joins its thread (without the lock); then gives the zombie the release's
  // disconnect the session never ran.
  void stop(SessionHandle handle);
  // Manager thread: the record of `handle` goes (a report for a record
  // already gone changes nothing).
  void removeSessionContext(SessionHandle handle);
  // Runs `runnable` once on the manager's delayed-task thread after
  // `delayMs` (a session's key generation); dropped once that thread stopped.
  void scheduleDelayed(const std::shared_ptr<thread::Runnable>& runnable, std::uint32_t delayMs);
  // Blocks until the session object of `handle` has gone; 0 returns at once.
  void waitForSessionToDisconnect(SessionHandle handle);
  // Session thread: the session drops the delegates it was given for all.
  void removeDelegatesFromSession(SessionHandle handle);

  // Settings for sessions created later: what the handle-0 setters record.
  // Delegates are kept in the order given (cursor delegates are kept but
  // never handed to new sessions); a provider replaces the previous one of
  // its kind; parameters are kept by name and handed over in name order.
  void rememberDelegate(const std::weak_ptr<SessionLifecycleDelegate>& delegate);
  void rememberDelegate(const std::weak_ptr<SessionLogDelegate>& delegate);
  void rememberDelegate(const std::weak_ptr<SessionStateDelegate>& delegate);
  void rememberDelegate(const std::weak_ptr<SessionClipboardDelegate>& delegate);
  void rememberDelegate(const std::weak_ptr<SessionCursorDelegate>& delegate);
  void rememberDelegate(const std::weak_ptr<SessionFrameBufferDelegate>& delegate);
  void rememberProvider(const std::weak_ptr<SessionCommandStringProvider>& provider);
  void rememberProvider(const std::weak_ptr<SessionKeyProvider>& provider);
  void rememberProvider(const std::weak_ptr<SessionMetaDataProvider>& provider);
  void rememberProvider(const std::weak_ptr<SessionQualityProvider>& provider);
  void rememberParameter(const std::string& name, const std::string& value);
  void rememberPixelFormat(const QovPixelFormat& format);
  void rememberQuality(SessionQuality quality);

  // The handles of the live records, in creation order.
  std::vector<SessionHandle> getSessionHandles();
  // Whether the pointer pacing has a queue for `handle`.
  bool hasPointerQueue(SessionHandle handle);
  // For tests at the edge of the handle range.
  void setNextHandle(SessionHandle next);
  // For tests: returns once every task queued on the manager thread before
  // the call has run (a running report holds the manager meanwhile).
  void drainManagerThread();
  // For tests: the tasks waiting in the manager thread's queue now.
  std::size_t getManagerQueuedCount() const;

 private:
  explicit SessionManager(const Options& options);
  // The manager in its shared pointer, with its weak pointer to itself.
  static std::shared_ptr<SessionManager> make(const Options& options);
  // The shared pointer's deleter: the destructor, on this thread or on a
  // thread of its own (see ~SessionManager); then the end notice.
  static void destroy(SessionManager* manager);

  // Where a command goes: a running session's executor, else a stopped
  // session's zombie.
  struct Target {
    std::shared_ptr<SessionTaskExecutor> executor;
    std::shared_ptr<ISession> zombie;
    SessionHandle handle = kAllSessions;
  };
  // The targets of one command in list order: the first held inline, so
  // that a command for one session (the usual case) allocates nothing here.
  class Targets {
   public:
    void add(Target target) {
      if (mCount++ == 0) {
        mFirst = std::move(target);
      } else {
        mRest.push_back(std::move(target));
      }
    }
    std::size_t size() const { return mCount; }
    bool empty() const { return mCount == 0; }
    const Target& operator[](std::size_t index) const {
      return index == 0 ? mFirst : mRest[index - 1];
    }

   private:
    std::size_t mCount = 0;
    Target mFirst;
    std::vector<Target> mRest;
  };
  // Adds `target` to `targets`, when it has an executor or a zombie.
  static void addTarget(const SessionTarget& target, Targets& targets);
  static void addTarget(const SessionContext& context, Targets& targets);
  // The targets of `handle`, chosen under the lock (which the caller holds).
  Targets targetsOf(SessionHandle handle);
  // Posts a copy of `task` to each target in order, without the lock, so a
  // session thread that needs the lock meanwhile is never held up by a
  // poster waiting for room; zombies run it at once on this thread. A
  // session refusing it because its zombie has taken its place hands it to
  // that zombie.
  template <class T>
  void postToTargets(const T& task, const Targets& targets, std::uint32_t limitMs);
  // The zombie that has taken the place of session `handle`, if any (takes
  // the lock).
  std::shared_ptr<ISession> zombieOf(SessionHandle handle);
  // Without the lock: reads the published targets and posts a copy of
  // `task` (a reused one for input events) to those of `handle` in order
  // while each queue has room at once, never waiting; adds to `rest` the
  // targets left for postToTargets: from the first zombie, full queue or
  // stopping session on. False, nothing posted, when the published targets
  // do not hold `handle` (or this thread cannot read them now).
  template <class T>
  bool postWhileRoom(const T& task, SessionHandle handle, Targets& rest);
  // postWhileRoom, else the targets chosen under the lock; then posts to
  // the rest without it.
  template <class T>
  void broadcastTask(const T& task, SessionHandle handle, std::uint32_t limitMs);
  // Under the lock: the targets of the records become those posters read.
  void publishTargets();

  // Asks the session of `handle` with `getter` and returns the future of
  // its answer. `asked` is false when handle 0 found no session (the future
  // is then cancelled); a session that no longer takes tasks cancels it,
  // with a line unless `reportRefusal` is false.
  template <class R, class C>
  std::shared_ptr<thread::Future<R>> dispatchTask(const C& getter, SessionHandle handle,
                                                   bool& asked, bool reportRefusal = true);
  // A getter's whole round: dispatchTask, then the wait; asked again once
  // when cancelled, which then reaches the zombie put in place by the stop.
  template <class R, class C>
  R answer(const C& getter, SessionHandle handle, const R& defaultValue);
  template <class R>
  R ask(R (ISession::*getter)(), SessionHandle handle, const R& defaultValue);

  // The one record of `handle` (not 0), under the lock; `function` names
  // the refusal of handle 0.
  std::shared_ptr<SessionContext> contextOf(SessionHandle handle);

  // Calls the step probe, if any.
  void probe(const char* step) const;
  // createSession's steps after the handle, under the lock.
  SessionHandle createRegisteredSession(SessionHandle handle,
                                        std::shared_ptr<SessionTaskExecutor>& executor,
                                        bool& setUp);
  // Undoes what a failed createSession registered, under the lock.
  void forgetSession(SessionHandle handle);
  // Ends a session's thread, releasing a set-up session on it first;
  // failures are written as lines naming `function`.
  static void discardExecutor(const std::shared_ptr<SessionTaskExecutor>& executor, bool setUp,
                              const char* function);
  // Step 9: the remembered settings, direct calls first, then tasks.
  void handOverSettings(ISession& session, SessionTaskExecutor& executor);

  thread::Mutex mMutex;  // recursive; guards every field below but the constants
  std::weak_ptr<SessionManager> mSelf;
  int mNativeContext;
  const thread::Clock mClock;
  const SessionFactory mSessionFactory;
  const StepProbe mStepProbe;
  const std::shared_ptr<EndNotice> mEnd;
  thread::Mutex mFutureMutex;  // shared by every future the manager makes
  thread::ConditionVariable mFutureCondition;
  const std::shared_ptr<ManagerTaskExecutor> mExecutor;
  thread::DelayedTaskRunner mDelayedTaskRunner;
  const std::shared_ptr<ViewerSDK> mViewerSDK;
  std::shared_ptr<thread::ThreadLocalFactory> mThreadLocalFactory;
  const std::unique_ptr<PeriodicPointerEventSender> mPointerEventSender;
  SessionContexts mSessionContexts;
  // The targets of mSessionContexts as posters read them without the lock;
  // published under the lock whenever a record comes, stops or goes.
  thread::SnapshotCell<TargetSnapshot> mTargets;
  std::vector<std::weak_ptr<SessionLifecycleDelegate>> mLifecycleDelegates;
  std::vector<std::weak_ptr<SessionLogDelegate>> mLogDelegates;
  std::vector<std::weak_ptr<SessionStateDelegate>> mStateDelegates;
  std::vector<std::weak_ptr<SessionClipboardDelegate>> mClipboardDelegates;
  std::vector<std::weak_ptr<SessionCursorDelegate>> mCursorDelegates;
  std::vector<std::weak_ptr<SessionFrameBufferDelegate>> mFrameBufferDelegates;
  std::weak_ptr<SessionCommandStringProvider> mCommandStringProvider;
  std::weak_ptr<SessionKeyProvider> mKeyProvider;
  std::weak_ptr<SessionMetaDataProvider> mMetaDataProvider;
  std::weak_ptr<SessionQualityProvider> mQualityProvider;
  std::map<std::string, std::string> mParameters;
  bool mPixelFormatSet;
  QovPixelFormat mPixelFormat;
  bool mQualitySet;
  SessionQuality mQuality;
  SessionHandle mNextHandle;
  // Per running session: when its thread has ended (for the destructor's
  // bounded wait), and the flag of a release's disconnect posted to it, set
  // once that disconnect has reached the live session.
  std::map<SessionHandle, std::shared_ptr<EndNotice>> mThreadEnds;
  std::map<SessionHandle, std::shared_ptr<std::atomic<bool>>> mReleaseDisconnects;
};

// The factory of live sessions, used when Options gives none.
SessionManager::SessionFactory defaultSessionFactory();

}  // namespace viewer

#endif  // MANAGER_SESSIONMANAGER_H
