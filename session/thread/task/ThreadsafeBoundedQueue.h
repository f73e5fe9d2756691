// The task queue of one executor: first in, first out, at most `capacity`
// waiting elements for ordinary pushes, any number of producers and one
// consumer.
//
// A ring of slots allocated at construction; pushes and pops move elements
// and do not allocate. pop moves the element out of its slot, so the queue
// keeps nothing alive (nor any secret a task carries) once the consumer has
// taken it.
//
// The consumer's own posts never wait for room (a thread cannot wait for
// itself): pushFromConsumer stores past the capacity, growing the ring when
// it must. Ordinary pushes wait while the queue holds `capacity` or more.
//
// Closing: once closed, every push is refused with
// TaskExecutorStoppedException ("push") and waiting pushers are woken to be
// refused; pop still hands out what was queued before, then throws
// TaskExecutorStoppedException ("pop").
//
// Safe from any thread. Waits are measured on the given clock.
#ifndef THREAD_TASK_THREADSAFEBOUNDEDQUEUE_H
#define THREAD_TASK_THREADSAFEBOUNDEDQUEUE_H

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
        mClosed(false),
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
    Lock lock(mMutex);
    while (!mClosed && mSize >= mCapacity) mNotFull.wait(mMutex, limitMs);
    if (mClosed) UTIL_THROW(TaskExecutorStoppedException);
    storeLocked(std::move(element));
  }

  // Appends `element` without waiting, past the capacity when full: for the
  // consumer's own thread, and for producers that must never block. Throws TaskExecutorStoppedException when closed.
  void pushFromConsumer(E element) {
    Lock lock(mMutex);
    if (mClosed) UTIL_THROW(TaskExecutorStoppedException);
    if (mSize == mSlots.size()) grow();
    storeLocked(std::move(element));
  }

  // Takes the oldest element, waiting without limit while the queue is empty
  // and open. Throws TaskExecutorStoppedException once closed and empty.
  E pop() {
    Lock lock(mMutex);
    while (mSize == 0) {
      if (mClosed) UTIL_THROW(TaskExecutorStoppedException);
      mNotEmpty.wait(mMutex);
    }
    const bool wasFull = mSize >= mCapacity;
    E element = std::move(mSlots[mHead]);
    mSlots[mHead] = E();
    mHead = mHead + 1 == mSlots.size() ? 0 : mHead + 1;
    --mSize;
    if (wasFull && mSize < mCapacity) mNotFull.notifyAll();
    return element;
  }

  // Refuses every later push and wakes all waiters; what is queued can still
  // be popped. Closing again does nothing.
  void close() {
    Lock lock(mMutex);
    closeLocked();
  }

  // Closes the queue and takes everything still queued, oldest first.
  std::vector<E> closeAndTakeAll() {
    Lock lock(mMutex);
    closeLocked();
    std::vector<E> taken;
    taken.reserve(mSize);
    for (; mSize > 0; --mSize) {
      taken.push_back(std::move(mSlots[mHead]));
      mSlots[mHead] = E();
      mHead = mHead + 1 == mSlots.size() ? 0 : mHead + 1;
    }
    mHead = 0;
    return taken;
  }

  std::uint32_t getCapacity() const { return mCapacity; }

  std::size_t getSize() const {
    Lock lock(mMutex);
    return mSize;
  }

  bool isClosed() const {
    Lock lock(mMutex);
    return mClosed;
  }

 private:
  // Mutex held, queue open, a slot free.
  void storeLocked(E element) {
    std::size_t tail = mHead + mSize;
    if (tail >= mSlots.size()) tail -= mSlots.size();
    mSlots[tail] = std::move(element);
    if (++mSize == 1) mNotEmpty.notifyAll();
  }

  void closeLocked() {
    if (mClosed) return;
    mClosed = true;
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

  const std::uint32_t mCapacity;  // most waiting elements for push
  mutable Mutex mMutex;           // guards every field below
  std::vector<E> mSlots;          // ring; never smaller than mCapacity
  std::size_t mHead;              // slot of the oldest element
  std::size_t mSize;              // elements queued
  bool mClosed;
  ConditionVariable mNotFull;   // pushers wait here
  ConditionVariable mNotEmpty;  // the consumer waits here
};

}  // namespace thread

#endif  // THREAD_TASK_THREADSAFEBOUNDEDQUEUE_H
