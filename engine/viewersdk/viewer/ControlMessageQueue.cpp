/*
 * Implements the viewer's control-message queue. A poster either runs its message at once, when no
 * thread serves the queue, or links an entry into a mutex-guarded singly linked FIFO and posts the
 * semaphore. The viewer thread's serviceMessages takes one entry per semaphore count and runs it
 * outside the mutex, and drain empties whatever is left at the end. Synchronous entries live on
 * the poster's stack and wake it through their own condition variable; asynchronous entries are
 * heap objects that delete themselves. A separate start mutex tracks the one pending start, so
 * posters wait until a freshly created thread is serving.
 */
#include "viewersdk/viewer/ControlMessageQueue.h"

#include <exception>
#include <memory>

#include "common/AssertionFailureException.h"
#include "plat/Exception.h"
#include "plat/LogSource.h"

namespace qovviewersdk {

namespace {

// The viewer thread's default sink is its viewer's logger.
const plat::LogSource logSource("QovViewerSDK");

pthread_mutex_t makeMutex() {
  pthread_mutex_t mutex;
  if (pthread_mutex_init(&mutex, nullptr) != 0)
    qov::failAssertion(__FILE__, __LINE__, "ControlMessageQueue");
  return mutex;
}

// Holds the queue mutex for a scope, or for as long as it is not unlocked.
class Locked {
 public:
  // held_ lets the destructor skip its unlock after an explicit unlock(), so a scope that unlocked
  // and did not relock does not unlock twice.
  explicit Locked(pthread_mutex_t* mutex) : mutex_(mutex), held_(false) { lock(); }
  ~Locked() {
    if (held_) unlock();
  }
  void lock() {
    pthread_mutex_lock(mutex_);
    held_ = true;
  }
  void unlock() {
    held_ = false;
    pthread_mutex_unlock(mutex_);
  }
  Locked(const Locked&) = delete;
  Locked& operator=(const Locked&) = delete;

 private:
  pthread_mutex_t* const mutex_;
  bool held_;
};

}  // namespace

int ControlMessageQueue::Servicer::createThread(pthread_t* thread, void* (*body)(void*),
                                                void* arg) {
  return pthread_create(thread, nullptr, body, arg);
}

bool ControlMessageQueue::QueuedMessageActionedAsynchronously::action(bool run) {
  // The unique_ptr deletes the entry, and with it the heap copy, whether actionStep returns or
  // throws; nothing may touch the entry after action().
  std::unique_ptr<QueuedMessageActionedAsynchronously> self(this);
  return actionStep(run);
}

bool ControlMessageQueue::QueuedMessageActionedSynchronously::action(bool run) {
  bool result;
  // release() runs on both paths, so a poster blocked in wait() is woken even when execute()
  // throws; after it the poster may return and its stack entry is gone.
  try {
    result = actionStep(run);
  } catch (...) {
    release();
    throw;
  }
  release();
  return result;
}

void ControlMessageQueue::QueuedMessageActionedSynchronously::release() {
  std::lock_guard<std::mutex> hold(mutex_);
  isDone_ = true;
  // Notified under the mutex: the poster may destroy the entry as soon as
  // it holds the mutex again.
  done_.notify_one();
}

void ControlMessageQueue::QueuedMessageActionedSynchronously::wait() {
  std::unique_lock<std::mutex> hold(mutex_);
  // The predicate also covers a release() that happened before wait() was entered.
  done_.wait(hold, [this] { return isDone_; });
}

ControlMessageQueue::ControlMessageQueue(Servicer& servicer)
    : servicer_(servicer),
      mutex_(makeMutex()),
      semaphore_(&mutex_),
      state_(kNoThread),
      head_(nullptr),
      tail_(nullptr),
      threadId_(),
      hasThread_(false),
      startPending_(false),
      starter_() {}

ControlMessageQueue::~ControlMessageQueue() {
  // Entries still queued are discarded, not run, and any waiting synchronous poster is released. A
  // failed mutex destroy is only logged, because a destructor must not throw.
  drain(false);
  if (pthread_mutex_destroy(&mutex_) != 0)
    qov::writeErrorLine(__FILE__, __LINE__, "~ControlMessageQueue", "Assertion Failure");
}

int ControlMessageQueue::startThread() {
  pthread_t thread;
  const int result = servicer_.createThread(&thread, &ControlMessageQueue::threadBody, this);
  // The thread records its own id; a failed creation leaves nothing to join
  // and must not keep a later start waiting.
  if (result != 0) endStart();
  return result;
}

void* ControlMessageQueue::threadBody(void* queue) {
  static_cast<ControlMessageQueue*>(queue)->threadMain();
  return nullptr;
}

void ControlMessageQueue::threadMain() {
  {
    // The state, the thread id and the end of the pending start change under one lock. A poster
    // therefore either sees kRunning and queues, or sees no thread yet and waits in
    // waitForPendingStart.
    Locked hold(&mutex_);
    semaphore_.clear();
    threadId_ = pthread_self();
    hasThread_ = true;
    state_ = kRunning;
    endStart();
  }
  try {
    servicer_.run();
  } catch (...) {
    // The servicer reports its own failures; the queue must still drain.
  }
  // Runs even after run() threw, so no synchronous poster is left waiting; afterwards the state is
  // kStopped and posts run inline.
  drain(true);
}

ControlMessageQueue::State ControlMessageQueue::state() {
  Locked hold(&mutex_);
  return state_;
}

int32_t ControlMessageQueue::queuedCount() {
  Locked hold(&mutex_);
  return semaphore_.count();
}

bool ControlMessageQueue::isRunning() {
  Locked hold(&mutex_);
  return state_ == kRunning;
}

bool ControlMessageQueue::isViewerThread() {
  Locked hold(&mutex_);
  return state_ == kRunning && pthread_equal(threadId_, pthread_self());
}

void ControlMessageQueue::append(QueuedMessage* entry) {
  entry->next = nullptr;
  if (tail_)
    tail_->next = entry;
  else
    head_ = entry;
  tail_ = entry;
}

ControlMessageQueue::QueuedMessage* ControlMessageQueue::takeFront() {
  QueuedMessage* entry = head_;
  if (entry) {
    head_ = entry->next;
    if (!head_) tail_ = nullptr;
    entry->next = nullptr;
  }
  return entry;
}

void ControlMessageQueue::postSynchronous(ControlMessages::Message& message) {
  Locked hold(&mutex_);
  if (state_ != kRunning) {
    // The message runs with the mutex released because it may call back into the queue, and the
    // default pthread mutex is not recursive.
    hold.unlock();
    message.execute();
    return;
  }
  QueuedMessageActionedSynchronously entry(message);
  append(&entry);
  semaphore_.post();
  // The mutex must be released before waiting, or the viewer thread could never take the entry;
  // the stack entry stays valid because wait() returns only after action() has released it.
  hold.unlock();
  entry.wait();
}

void ControlMessageQueue::postAsynchronous(ControlMessages::Message* copy) {
  QueuedMessage* entry = new QueuedMessageActionedAsynchronously(copy);
  Locked hold(&mutex_);
  if (state_ != kRunning) {
    hold.unlock();
    entry->action(true);
    return;
  }
  append(entry);
  semaphore_.post();
}

bool ControlMessageQueue::serviceMessages() {
  bool result = false;
  for (;;) {
    QueuedMessage* entry;
    {
      Locked hold(&mutex_);
      // Each entry taken consumes one semaphore count. The loop checks again after every message,
      // so messages posted while one was running are run in this same call.
      if (semaphore_.count() == 0 || !head_) return result;
      semaphore_.take();
      entry = takeFront();
    }
    if (entry->action(true)) result = true;
  }
}

void ControlMessageQueue::drain(bool run) {
  Locked hold(&mutex_);
  semaphore_.clear();
  while (QueuedMessage* entry = takeFront()) {
    // The mutex is dropped around each action and taken again before the next takeFront, so posts
    // that arrive during the drain are drained too. Only once the list is empty does kStopped make
    // later posts run inline.
    hold.unlock();
    try {
      entry->action(run);
    } catch (const plat::Exception& e) {
      logSource.error("control message failed after the session ended: %s", e.what());
    } catch (const std::exception& e) {
      logSource.error("control message failed after the session ended: %s", e.what());
    } catch (...) {
      logSource.error("control message failed after the session ended");
    }
    hold.lock();
  }
  state_ = kStopped;
}

void ControlMessageQueue::beginStart() {
  std::unique_lock<std::mutex> hold(startMutex_);
  startDone_.wait(hold, [this] { return !startPending_; });
  startPending_ = true;
  starter_ = pthread_self();
  starterInCall_ = true;
}

void ControlMessageQueue::startCallReturned() {
  std::lock_guard<std::mutex> hold(startMutex_);
  // The start may have ended and another thread's begun meanwhile.
  if (startPending_ && pthread_equal(starter_, pthread_self())) starterInCall_ = false;
}

void ControlMessageQueue::endStart() {
  std::lock_guard<std::mutex> hold(startMutex_);
  // Without a pending start this does nothing.
  if (!startPending_) return;
  startPending_ = false;
  startDone_.notify_all();  // both beginStart's waiters and waitForPendingStart's
}

void ControlMessageQueue::waitForPendingStart() {
  std::unique_lock<std::mutex> hold(startMutex_);
  startDone_.wait(hold, [this] {
    // The second condition lets the starting thread's own start call post messages; otherwise they
    // would wait for the very start they belong to.
    return !startPending_ || (starterInCall_ && pthread_equal(starter_, pthread_self()));
  });
}

bool ControlMessageQueue::waitStopped() {
  Locked hold(&mutex_);
  if (state_ != kRunning && state_ != kStopped) return true;
  if (hasThread_ && pthread_equal(threadId_, pthread_self())) return false;
  const pthread_t thread = threadId_;
  hold.unlock();
  // The join happens with the mutex released, because the ending thread's drain still needs the
  // mutex.
  pthread_join(thread, nullptr);
  hold.lock();
  hasThread_ = false;
  state_ = kNoThread;
  return true;
}

}  // namespace qovviewersdk
