// The manager's input-event tasks for one session, posted again once they
// have run: a stream of key, character or pointer events then allocates and
// frees nothing per event (a free on the session's thread of what the
// poster's thread allocated costs both threads more than the post itself).
//
// A pooled task is posted as the plain task is and runs the same; it marks
// itself free as the last step of its run. The session's thread runs its
// queue in posting order, so the pool reuses its tasks in posting order too:
// the oldest is the next to come free. When the oldest has not run yet the
// pool makes one more, up to its limit; past it, take gives nothing and the
// caller copies the task as usual.
//
// The tasks handed out are not owned (no reference count is touched per
// event): the pool must outlive every queue and thread that may hold them.
// The manager keeps a session's pools as long as the session's executor.
//
// Not thread-safe: the manager takes from a pool only while a post holds
// its session queue's lock, so tasks are taken in queue order whoever posts
// them. A task that never runs (abandoned by a stopping session) stays
// taken.
#ifndef MANAGER_TASKPOOL_H
#define MANAGER_TASKPOOL_H

#include <atomic>
#include <cstddef>
#include <memory>
#include <vector>

#include "session/SessionTask.h"

namespace viewer {

template <class T>
class TaskPool {
 public:
  // At most `limit` tasks; 0 pools nothing.
  explicit TaskPool(std::size_t limit) : mLimit(limit), mNext(0) {}

  // A pooled task holding a copy of `task`, taken until it has run; empty
  // when every pooled task is taken and the pool is full.
  std::shared_ptr<SessionTask> take(const T& task) {
    if (!mTasks.empty() && !mTasks[mNext]->isTaken()) {
      Pooled& pooled = *mTasks[mNext];
      static_cast<T&>(pooled) = task;
      pooled.markTaken();
      return advance();
    }
    if (mTasks.size() >= mLimit) return nullptr;
    // The new task is the newest: it goes just before the oldest.
    mTasks.insert(mTasks.begin() + static_cast<std::ptrdiff_t>(mNext),
                  std::make_unique<Pooled>(task));
    return advance();
  }

  std::size_t size() const { return mTasks.size(); }

 private:
  class Pooled final : public T {
   public:
    explicit Pooled(const T& task) : T(task), mTaken(true) {}
    void run(SessionTaskArgument& session) override {
      // Free once the run is over, even when it throws.
      struct Freeing {
        Pooled& task;
        ~Freeing() { task.markFree(); }
      } freeing{*this};
      T::run(session);
    }
    // Acquire: a task seen free has finished reading its values.
    bool isTaken() const { return mTaken.load(std::memory_order_acquire); }
    void markTaken() { mTaken.store(true, std::memory_order_relaxed); }
    void markFree() { mTaken.store(false, std::memory_order_release); }

   private:
    std::atomic<bool> mTaken;
  };

  // The task at the cursor has just been taken: the cursor moves to the
  // next oldest.
  std::shared_ptr<SessionTask> advance() {
    // Owned by the pool: a pointer that shares no ownership.
    std::shared_ptr<SessionTask> task(std::shared_ptr<SessionTask>(), mTasks[mNext].get());
    mNext = mNext + 1 == mTasks.size() ? 0 : mNext + 1;
    return task;
  }

  const std::size_t mLimit;
  // In posting order from mNext on, round the ring: mNext is the oldest.
  std::vector<std::unique_ptr<Pooled>> mTasks;
  std::size_t mNext;
};

}  // namespace viewer

#endif  // MANAGER_TASKPOOL_H
