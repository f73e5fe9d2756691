// The browser's main thread: the one loop on which every main-thread call of
// the plug-in interface runs (posted calls, socket completions, painting,
// page messages).
//
// Each step polls an eventfd (posts from other threads) together with every
// watched file descriptor, then runs the callbacks of the descriptors that
// are ready and the posted calls that are due. Posted calls run one at a
// time, in order of due time and, for equal due times, in posting order; a
// call is never run inside post, even on the loop's own thread. Delays are
// measured on the loop's TickClock (monotonic).
//
// The loop's thread is the thread that constructed it: the run functions,
// the watch functions and the destructor are called there only (others throw
// std::logic_error). post, quit, wakeUp and isLoopThread are safe from any
// thread. Run functions do not nest: a callback that calls one gets
// std::logic_error, so a call that waits on the loop's thread (for another
// thread's answer) blocks the whole loop, as on the real main thread, and
// nothing posted meanwhile runs before it returns.
//
// An exception that leaves a callback is caught, written as one line to
// stderr, counted and dropped; the loop goes on.
//
// Destroying the loop completes every call still queued, due or not, with
// PP_ERROR_ABORTED, on the destroying (loop) thread, in queue order; calls
// posted by those completions are aborted too. Watches still registered are
// dropped without a call. Every poster must have finished by then, and
// every pp::Module attached to the loop must be gone.
#ifndef PP_MAINLOOP_H
#define PP_MAINLOOP_H

#include <poll.h>

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "pp/TickClock.h"

namespace pp {

class MainLoop {
 public:
  // A posted call; its argument is the result it was posted with, or
  // PP_ERROR_ABORTED when the loop is destroyed first.
  using Call = std::function<void(std::int32_t result)>;

  // Readiness of a watched descriptor, as interest and as reported events.
  enum Event : unsigned {
    kReadable = 1u << 0,
    kWritable = 1u << 1,
    kError = 1u << 2,   // reported whatever the interest (also for a closed fd)
    kHangUp = 1u << 3,  // reported whatever the interest
  };
  using WatchId = std::uint64_t;
  // Gets the events seen (a combination of Event bits).
  using WatchCallback = std::function<void(unsigned events)>;

  // Throws std::system_error when the eventfd cannot be made.
  explicit MainLoop(std::shared_ptr<const TickClock> clock = TickClock::monotonic());
  ~MainLoop();

  MainLoop(const MainLoop&) = delete;
  MainLoop& operator=(const MainLoop&) = delete;

  // Any thread. Queues `call` to run with `result` on the loop's thread once
  // `delayMs` (negative counts as 0) has passed on the loop's clock. An empty
  // call is ignored.
  void post(Call call, std::int32_t result = 0, std::int64_t delayMs = 0);

  // Any thread. The run function in progress returns after the callback it is
  // running; when none is, the next one returns at once. One quit ends one run.
  void quit();
  // Any thread. A blocked run function looks at the clock and the queue again
  // (after a ManualTickClock was advanced).
  void wakeUp();

  bool isLoopThread() const { return std::this_thread::get_id() == mLoopThread; }
  const TickClock& getClock() const { return *mClock; }
  // Any thread. Calls queued and not yet run, delayed ones included.
  std::size_t getQueuedCount() const;
  // Any thread. Exceptions caught from callbacks since construction; a
  // main-thread layer that keeps its invariants leaves it at 0.
  std::size_t getCaughtExceptionCount() const { return mCaught.load(); }

  // Loop thread. Watches `fd` (which stays the caller's) for `interest`
  // (kReadable, kWritable or both; 0 registers it idle); `callback` runs on
  // each step in which poll reports it ready. Throws std::invalid_argument for
  // a negative fd or an empty callback.
  WatchId watch(int fd, unsigned interest, WatchCallback callback);
  // Loop thread. Throws std::invalid_argument for an id not watched.
  void setInterest(WatchId id, unsigned interest);
  // Loop thread. Stops watching; an id not watched is ignored. A watch removed
  // by a callback gets no further call, even in the same step.
  void unwatch(WatchId id);

  // Loop thread. Runs steps without blocking until one finds nothing to do:
  // no descriptor ready, no call due. Returns how many callbacks ran. Calls
  // that are delayed stay queued.
  std::size_t runUntilIdle();
  // Loop thread. Runs, blocking while there is nothing to do, until `ms` have
  // passed on the loop's clock or quit.
  void runFor(std::int64_t ms);
  // Loop thread. Runs until `done()` holds (checked at the start and after
  // every callback), `timeoutMs` (negative: no limit) has passed on the loop's
  // clock, or quit. Returns done().
  bool runUntil(const std::function<bool()>& done, std::int64_t timeoutMs = -1);
  // Loop thread. Runs until quit.
  void run();

 private:
  struct Entry {
    std::int64_t due;   // on mClock, microseconds
    std::uint64_t seq;  // posting order
    Call call;
    std::int32_t result;
  };
  struct Later {
    bool operator()(const Entry& a, const Entry& b) const {
      return a.due != b.due ? a.due > b.due : a.seq > b.seq;
    }
  };
  struct Watch {
    int fd;
    unsigned interest;
    WatchCallback callback;
  };

  class RunScope;

  // One step: poll for at most `timeoutMs` (negative: no limit; shortened to
  // the next due call), then run what is ready, stopping early once `stop`
  // (may be null) holds after a callback. Returns the callbacks run.
  std::size_t step(std::int64_t timeoutMs, const std::function<bool()>* stop = nullptr);
  std::size_t runReadyWatches(const std::vector<pollfd>& fds, const std::vector<WatchId>& ids,
                              const std::function<bool()>* stop);
  std::size_t runDueCalls(const std::function<bool()>* stop);
  void invoke(const Call& call, std::int32_t result);
  void invokeWatch(const WatchCallback& callback, unsigned events);
  bool takeQuit();
  // With mMutex held: the head of mQueue, removed; mNextDue follows.
  Entry popLocked();
  void requireLoopThread(const char* function) const;

  const std::shared_ptr<const TickClock> mClock;
  const std::thread::id mLoopThread;
  const int mWakeFd;  // eventfd, level: non-zero while a wake-up is pending

  static constexpr std::int64_t kNothingQueued = INT64_MAX;

  mutable std::mutex mMutex;  // guards mQueue and mNextSeq
  std::vector<Entry> mQueue;  // a heap ordered by Later
  std::uint64_t mNextSeq = 0;
  // The due time of mQueue's head (kNothingQueued when empty), written under
  // mMutex, so that the loop decides how long to poll, and whether anything is
  // due, without taking the lock a poster may be holding.
  std::atomic<std::int64_t> mNextDue{kNothingQueued};
  std::atomic<bool> mWakePending{false};  // an eventfd write not yet read
  std::atomic<bool> mQuit{false};
  std::atomic<std::size_t> mCaught{0};

  // Loop thread only.
  std::map<WatchId, std::shared_ptr<Watch>> mWatches;
  WatchId mNextWatchId = 1;
  bool mRunning = false;
};

}  // namespace pp

#endif  // PP_MAINLOOP_H
