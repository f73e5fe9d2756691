// The task queue of one executor: first in, first out, at most `capacity`
// waiting elements for ordinary pushes, any number of producers and one
// consumer.
//
// A ring of slots allocated at construction; pushes and pops move elements
// and do not allocate. pop moves the element out of its slot, so the queue
// keeps nothing alive (nor any secret a task carries) once the consumer has
// taken it.
//
// The consumer may take everything queued in one lock (popAll): an element
// so taken still counts as waiting, against the capacity and in getSize,
// until the consumer calls handedOver as it takes it out of its batch. A
// producer wakes the consumer only when it sleeps, once, after releasing the
// lock, and the consumer takes the lock to wake producers only when one
// sleeps waiting for room and has not been woken yet.
//
// The consumer's own posts never wait for room (a thread cannot wait for
// itself): pushFromConsumer stores past the capacity, growing the ring when
// it must. Ordinary pushes wait while the queue holds `capacity` or more;
// tryPush stores only when there is room at once, and never waits.
//
// Sealing (sealWith) stores a last element and refuses later ordinary
// pushes as closing does, while the consumer's own posts still go in.
//
// Closing: once closed, every push is refused with
// TaskExecutorStoppedException ("push") and waiting pushers are woken to be
// refused; pop still hands out what was queued before, then throws
// TaskExecutorStoppedException ("pop").
//
// Safe from any thread. Waits are measured on the given clock.
#ifndef THREAD_TASK_THREADSAFEBOUNDEDQUEUE_H
#define THREAD_TASK_THREADSAFEBOUNDEDQUEUE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <utility>
#include <vector>

#include "thread/Clock.h"
#include "thread/ConditionVariable.h"
#include "thread/Limits.h"
#include "thread/Lock.h"
#include "thread/Mutex.h"
#include "thread/TaskExecutorStoppedException.h"
#include "util/Exception.h"
#include "util/Uncopyable.h"

namespace thread {

template <class E>
class ThreadsafeBoundedQueue : public util::Uncopyable {
 public:
  // Throws util::Exception ("ThreadsafeBoundedQueue") for a capacity of 0.
  explicit ThreadsafeBoundedQueue(std::uint32_t capacity, const Clock& clock = Clock())
      : mCapacity(capacity),
        mSlots(capacity),
        mHead(0),
        mSize(0),
        mHandedOut(0),
        mClosed(false),
        mSealed(false),
        mConsumerWaiting(false),
        mPushersWaiting(0),
        mRoomSignalled(false),
        mNotFull(clock),
        mNotEmpty(clock) {
    if (capacity == 0) UTIL_THROW(util::Exception);
  }

  // Appends `element`, waiting while the queue is full, each wait at most
  // `limitMs` (kNoLimit: no limit; the limit restarts after every wake-up).
  // Throws TimeoutException when a wait runs out and
  // TaskExecutorStoppedException when the queue is or becomes closed; the
  // element is then not stored.
  void push(E element, std::uint32_t limitMs) {
    bool wake;
    {
      Lock lock(mMutex);
      if (!mClosed && isFull()) {
        const WaitingPusher waiting(mPushersWaiting);
        // Counted as waiting, and the last wake-up marked as seen, before
        // each look: a consumer handing an element over meanwhile either
        // sees both and wakes us, or has freed the room this look finds.
        for (;;) {
          mRoomSignalled.store(false);
          if (refusesLocked() || !isFull()) break;
          mNotFull.wait(mMutex, limitMs);
        }
      }
      if (refusesLocked()) UTIL_THROW(TaskExecutorStoppedException);
      wake = storeLocked(std::move(element));
    }
    if (wake) wakeConsumer();
  }

  // Appends `element` when the queue has room for it now, never waiting:
  // returns true once it is stored, false when the queue is full (`element`
  // is then left as it was). Throws TaskExecutorStoppedException when
  // closed.
  bool tryPush(E& element) {
    bool wake;
    {
      Lock lock(mMutex);
      if (refusesLocked()) UTIL_THROW(TaskExecutorStoppedException);
      if (isFull()) return false;
      wake = storeLocked(std::move(element));
    }
    if (wake) wakeConsumer();
    return true;
  }

  // As tryPush, with the element made by `make` under the queue's lock once
  // there is room (make must not touch the queue): what make reads or
  // changes is guarded by this queue's lock, and elements are made in the
  // order they are stored. `fromConsumer` stores past the capacity, never
  // refused for room or a seal, as pushFromConsumer does. Returns false,
  // make not called, when full.
  template <class F>
  bool tryPushMade(F&& make, bool fromConsumer) {
    bool wake;
    {
      Lock lock(mMutex);
      if (fromConsumer) {
        if (mClosed) UTIL_THROW(TaskExecutorStoppedException);
        if (mSize == mSlots.size()) grow();
      } else {
        if (refusesLocked()) UTIL_THROW(TaskExecutorStoppedException);
        if (isFull()) return false;
      }
      wake = storeLocked(make());
    }
    if (wake) wakeConsumer();
    return true;
  }

  // Appends `last` without waiting (past the capacity when full), then
  // refuses every later push and tryPush, and wakes the pushers waiting for
  // room to be refused; pushFromConsumer still stores (the consumer's own
  // posts, and producers that must never block). Throws
  // TaskExecutorStoppedException, `last` not stored, when closed.
  void sealWith(E last) {
    bool wake;
    {
      Lock lock(mMutex);
      if (mClosed) UTIL_THROW(TaskExecutorStoppedException);
      if (mSize == mSlots.size()) grow();
      wake = storeLocked(std::move(last));
      mSealed = true;
      mNotFull.notifyAll();
    }
    if (wake) wakeConsumer();
  }

  // Appends `element` without waiting, past the capacity when full: for the
  // consumer's own thread, and for producers that must never block. Throws
  // TaskExecutorStoppedException when closed.
  void pushFromConsumer(E element) {
    bool wake;
    {
      Lock lock(mMutex);
      if (mClosed) UTIL_THROW(TaskExecutorStoppedException);
      if (mSize == mSlots.size()) grow();
      wake = storeLocked(std::move(element));
    }
    if (wake) wakeConsumer();
  }

  // Takes the oldest element, waiting without limit while the queue is empty
  // and open. Throws TaskExecutorStoppedException once closed and empty.
  E pop() {
    Lock lock(mMutex);
    if (!awaitElementLocked()) UTIL_THROW(TaskExecutorStoppedException);
    const bool wasFull = isFull();
    E element = takeHeadLocked();
    if (wasFull && !isFull()) mNotFull.notifyAll();
    return element;
  }

  // Moves every queued element, oldest first, to the end of `batch`,
  // waiting without limit while the queue is empty and open; throws
  // TaskExecutorStoppedException once closed and empty. The elements keep
  // their places until handedOver is called for each. For the consumer.
  void popAll(std::vector<E>& batch) {
    Lock lock(mMutex);
    if (!awaitElementLocked()) UTIL_THROW(TaskExecutorStoppedException);
    mHandedOut.fetch_add(mSize);
    while (mSize > 0) batch.push_back(takeHeadLocked());
  }

  // The consumer has taken one element of its popAll batch out: its place
  // is free for ordinary pushes.
  void handedOver() {
    mHandedOut.fetch_sub(1);
    // Pushers already woken look again by themselves.
    if (mPushersWaiting.load() == 0 || mRoomSignalled.load()) return;
    Lock lock(mMutex);
    if (!mRoomSignalled.load() && !isFull()) {
      mRoomSignalled.store(true);
      mNotFull.notifyAll();
    }
  }

  // Refuses every later push and wakes all waiters; what is queued can still
  // be popped. Closing again does nothing.
  void close() {
    Lock lock(mMutex);
    closeLocked();
  }

  // Closes the queue and takes everything still queued, oldest first. Called
  // by the consumer or once it has ended: what it had taken with popAll and
  // not handed over no longer counts.
  std::vector<E> closeAndTakeAll() {
    Lock lock(mMutex);
    closeLocked();
    mHandedOut.store(0);
    std::vector<E> taken;
    taken.reserve(mSize);
    while (mSize > 0) taken.push_back(takeHeadLocked());
    mHead = 0;
    return taken;
  }

  std::uint32_t getCapacity() const { return mCapacity; }

  // Elements waiting, those of the consumer's batch included.
  std::size_t getSize() const {
    Lock lock(mMutex);
    return mSize + mHandedOut.load();
  }

  bool isClosed() const {
    Lock lock(mMutex);
    return mClosed;
  }

 private:
  // Mutex held: push and tryPush are refused.
  bool refusesLocked() const { return mClosed || mSealed; }

  // Mutex held: no room for an ordinary push.
  bool isFull() const { return mSize + mHandedOut.load() >= mCapacity; }

  // Wakes the consumer once the mutex is released: woken under it, the
  // consumer would at once sleep again, on the mutex.
  void wakeConsumer() { mNotEmpty.notifyAll(); }

  // Mutex held, queue open, a slot free. Returns whether the consumer
  // sleeps and must be woken (once: awake, it takes all there is).
  bool storeLocked(E element) {
    std::size_t tail = mHead + mSize;
    if (tail >= mSlots.size()) tail -= mSlots.size();
    mSlots[tail] = std::move(element);
    ++mSize;
    const bool wake = mConsumerWaiting;
    mConsumerWaiting = false;
    return wake;
  }

  // Mutex held: returns true once an element is queued, false once the
  // queue is closed and empty.
  bool awaitElementLocked() {
    while (mSize == 0) {
      if (mClosed) return false;
      mConsumerWaiting = true;
      mNotEmpty.wait(mMutex);
    }
    mConsumerWaiting = false;
    return true;
  }

  // Mutex held, an element queued: moves the oldest out of its slot.
  E takeHeadLocked() {
    E element = std::move(mSlots[mHead]);
    mSlots[mHead] = E();
    mHead = mHead + 1 == mSlots.size() ? 0 : mHead + 1;
    --mSize;
    return element;
  }

  void closeLocked() {
    if (mClosed) return;
    mClosed = true;
    mConsumerWaiting = false;
    mNotFull.notifyAll();
    mNotEmpty.notifyAll();
  }

  // Mutex held, ring full: doubles the ring, oldest element first.
  void grow() {
    std::vector<E> slots(mSlots.size() * 2);
    for (std::size_t i = 0; i < mSize; ++i) {
      std::size_t from = mHead + i;
      if (from >= mSlots.size()) from -= mSlots.size();
      slots[i] = std::move(mSlots[from]);
    }
    mSlots.swap(slots);
    mHead = 0;
  }

  // Counts a pusher as sleeping for room while it lives.
  class WaitingPusher {
   public:
    explicit WaitingPusher(std::atomic<std::size_t>& count) : mCount(count) { ++mCount; }
    ~WaitingPusher() { --mCount; }
    WaitingPusher(const WaitingPusher&) = delete;
    WaitingPusher& operator=(const WaitingPusher&) = delete;

   private:
    std::atomic<std::size_t>& mCount;
  };

  const std::uint32_t mCapacity;  // most waiting elements for push
  mutable Mutex mMutex;           // guards every field below (see mHandedOut)
  std::vector<E> mSlots;          // ring; never smaller than mCapacity
  std::size_t mHead;              // slot of the oldest element
  std::size_t mSize;              // elements in the ring
  // Elements the consumer took with popAll and has not handed over: written
  // by the consumer, without the mutex when it hands one over.
  std::atomic<std::size_t> mHandedOut;
  bool mClosed;
  bool mSealed;  // sealWith: only pushFromConsumer still stores
  bool mConsumerWaiting;  // the consumer sleeps on mNotEmpty, not yet woken
  // Pushers sleeping on mNotFull, and whether the consumer has woken them
  // since they last looked: it takes the mutex only to wake pushers that
  // sleep unwoken.
  std::atomic<std::size_t> mPushersWaiting;
  std::atomic<bool> mRoomSignalled;
  ConditionVariable mNotFull;   // pushers wait here
  ConditionVariable mNotEmpty;  // the consumer waits here
};

}  // namespace thread

#endif  // THREAD_TASK_THREADSAFEBOUNDEDQUEUE_H
