// qovviewersdk::ControlMessageQueue: the one first-in-first-out queue of
// control messages of a viewer, and the owner of its viewer thread. It
// starts the thread (whose body is the Servicer's run, followed by a final
// drain), tells whether it runs and whether the caller is it, queues
// messages and wakes the thread through the semaphore it owns, runs the
// queued messages on the thread, and joins the thread when it has ended.
//
// A synchronous post lives wholly on the poster's stack (the message and
// its queue entry) and allocates nothing; the poster waits on its entry
// until the viewer thread has run the message, or until it was discarded.
// An asynchronous post takes ownership of a heap copy, which the viewer
// thread deletes after running it.
//
// States: kNoThread (no thread, or joined), kRunning (a thread serves the
// queue), kStopped (the thread has drained the queue and ends; not joined
// yet). Outside kRunning every post runs its message at once on the
// poster's thread.
//
// Thread rule: safe from any thread. The queue mutex guards the state, the
// FIFO, the thread id and the semaphore's count; it is never held while a
// message runs. The owner joins the thread (waitStopped) before destroying
// the queue; a thread never joins itself.
#ifndef QOVVIEWERSDK_CONTROLMESSAGEQUEUE_H
#define QOVVIEWERSDK_CONTROLMESSAGEQUEUE_H

#include <pthread.h>

#include <condition_variable>
#include <cstdint>
#include <mutex>

#include "common/Uncopyable.h"
#include "viewersdk/viewer/ControlMessage.h"
#include "viewersdk/viewer/NaclSemaphore.h"

namespace qovviewersdk {

class ControlMessageQueue : public qov::Uncopyable {
 public:
  enum State { kRunning = 0, kStopped = 1, kNoThread = 2 };

  // The viewer thread's owner: run() is the thread's work.
  class Servicer {
   public:
    virtual ~Servicer() {}
    // The viewer thread's body; returns when the session has ended. What
    // escapes it is dropped, and the final drain still runs.
    virtual void run() = 0;
    // Creates a thread running body(arg); 0 or an error number. The
    // default uses default attributes. Tests replace it to inject failures.
    virtual int createThread(pthread_t* thread, void* (*body)(void*), void* arg);
  };

  // One entry of the FIFO.
  class QueuedMessage {
   public:
    explicit QueuedMessage(ControlMessages::Message* message) : message(message) {}
    virtual ~QueuedMessage() {}
    QueuedMessage(const QueuedMessage&) = delete;
    QueuedMessage& operator=(const QueuedMessage&) = delete;

    // Runs the message (run true: what execute() answers) or discards it
    // (false), then lets go of the entry. Exceptions from the message pass
    // on after the entry has let go.
    virtual bool action(bool run) = 0;

    ControlMessages::Message* const message;
    QueuedMessage* next = nullptr;  // guarded by the queue mutex

   protected:
    bool actionStep(bool run) { return run ? message->execute() : false; }
  };

  // A heap entry owning a heap copy; action() deletes both.
  class QueuedMessageActionedAsynchronously : public QueuedMessage {
   public:
    explicit QueuedMessageActionedAsynchronously(ControlMessages::Message* copy)
        : QueuedMessage(copy) {}
    ~QueuedMessageActionedAsynchronously() override { delete message; }
    bool action(bool run) override;
  };

  // An entry on the poster's stack for the poster's own message. action()
  // releases the waiting poster, also when the message throws; the entry
  // must not be touched after that.
  class QueuedMessageActionedSynchronously : public QueuedMessage {
   public:
    explicit QueuedMessageActionedSynchronously(ControlMessages::Message& message)
        : QueuedMessage(&message) {}
    bool action(bool run) override;
    // Blocks until action() has run.
    void wait();

   private:
    void release();

    std::mutex mutex_;
    std::condition_variable done_;
    bool isDone_ = false;  // guarded by mutex_
  };

  // kNoThread, empty. `servicer` is not owned and must outlive the queue.
  explicit ControlMessageQueue(Servicer& servicer);
  // Discards what is still queued (releasing synchronous posters unrun).
  // The thread must have been joined.
  ~ControlMessageQueue() override;

  // Creates the viewer thread; answers the creation's result (0 on
  // success). On failure no thread exists, the state stays as it was and
  // a pending start (beginStart) is ended. The new thread becomes kRunning
  // in its first step, not before this returns.
  int startThread();

  bool isRunning();
  // True on the viewer thread while it runs.
  bool isViewerThread();

  // Queues `message` and blocks until the viewer thread has run (or
  // discarded) it; outside kRunning runs it at once on the calling thread,
  // exceptions passing on. Must not be called on the viewer thread.
  void postSynchronous(ControlMessages::Message& message);
  // Takes ownership of `copy` and queues it; outside kRunning runs and
  // deletes it at once on the calling thread, exceptions passing on.
  void postAsynchronous(ControlMessages::Message* copy);

  // On the viewer thread: runs every message queued so far and every one
  // queued meanwhile, in order. Answers whether any asked for the protocol
  // reader. A message's exception passes on after its entry let go; the
  // messages behind it stay queued.
  bool serviceMessages();
  // Empties the FIFO, running each entry's action with `run` outside the
  // mutex (a message that throws is logged and the next one runs), then
  // enters kStopped. The thread's final step (run true) and destruction
  // (run false).
  void drain(bool run);

  NaclSemaphore& getSemaphore() { return semaphore_; }
  // Messages queued and not yet taken by the viewer thread.
  int32_t queuedCount();

  // Waits while a start is pending, then marks one pending, made by the
  // calling thread.
  void beginStart();
  // The start call that marked the pending start has returned; the start
  // stays pending until the new thread's first step (or its failure).
  void startCallReturned();
  // Ends the pending start, waking the waiters of beginStart and of
  // waitForPendingStart.
  void endStart();
  // Waits while a start is pending, unless the caller is that start's own
  // call still under way (which would wait for itself). A message that
  // finds no running thread waits here: once the start's thread takes its
  // first step the message is that thread's to run.
  void waitForPendingStart();

  // Joins a thread that runs or has stopped and enters kNoThread. False,
  // joining nothing, on the viewer thread itself.
  bool waitStopped();

  State state();

 private:
  static void* threadBody(void* queue);
  void threadMain();
  // With the mutex held.
  void append(QueuedMessage* entry);
  QueuedMessage* takeFront();

  Servicer& servicer_;
  pthread_mutex_t mutex_;
  NaclSemaphore semaphore_;
  State state_;          // guarded by mutex_
  QueuedMessage* head_;  // guarded by mutex_
  QueuedMessage* tail_;  // guarded by mutex_
  pthread_t threadId_;   // guarded by mutex_; valid while hasThread_
  bool hasThread_;       // guarded by mutex_
  std::mutex startMutex_;
  std::condition_variable startDone_;
  bool startPending_;  // guarded by startMutex_
  pthread_t starter_;   // guarded by startMutex_; the thread that began the pending start
  bool starterInCall_ = false;  // guarded by startMutex_; that thread is still in its start call
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_CONTROLMESSAGEQUEUE_H
