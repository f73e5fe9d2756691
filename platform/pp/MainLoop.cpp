#include "pp/MainLoop.h"

#include <errno.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <limits>
#include <stdexcept>
#include <system_error>
#include <utility>

#include "pp/Types.h"

namespace pp {

namespace {

int createWakeFd() {
  const int fd = eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK);
  if (fd < 0) throw std::system_error(errno, std::generic_category(), "pp::MainLoop: eventfd");
  return fd;
}

// Whole milliseconds until `microseconds` have passed, rounded up so that a
// poll never returns before a call is due.
std::int64_t ceilMs(std::int64_t microseconds) {
  return microseconds <= 0 ? 0 : (microseconds + 999) / 1000;
}

// `now` plus `ms` (negative counts as 0) in microseconds. A limit too large
// to add saturates far beyond any reachable time instead of overflowing,
// which would make it look already over.
std::int64_t deadlineAfterMs(std::int64_t now, std::int64_t ms) {
  constexpr std::int64_t kLongestUs = std::numeric_limits<std::int64_t>::max() / 4;
  const std::int64_t us = ms <= 0 ? 0 : std::min(ms, kLongestUs / 1000) * 1000;
  return now > std::numeric_limits<std::int64_t>::max() - us
             ? std::numeric_limits<std::int64_t>::max()
             : now + us;
}

unsigned eventsFrom(short revents) {
  unsigned events = 0;
  if (revents & (POLLIN | POLLPRI)) events |= MainLoop::kReadable;
  if (revents & POLLOUT) events |= MainLoop::kWritable;
  if (revents & (POLLERR | POLLNVAL)) events |= MainLoop::kError;
  if (revents & POLLHUP) events |= MainLoop::kHangUp;
  return events;
}

short pollEventsFor(unsigned interest) {
  short events = 0;
  if (interest & MainLoop::kReadable) events |= POLLIN;
  if (interest & MainLoop::kWritable) events |= POLLOUT;
  return events;
}

}  // namespace

// Marks a run function in progress; refuses other threads and nesting.
class MainLoop::RunScope {
 public:
  RunScope(MainLoop& loop, const char* function) : mLoop(loop) {
    loop.requireLoopThread(function);
    if (loop.mRunning) {
      throw std::logic_error(std::string("pp::MainLoop::") + function +
                             ": run functions do not nest");
    }
    loop.mRunning = true;
  }
  ~RunScope() { mLoop.mRunning = false; }

  RunScope(const RunScope&) = delete;
  RunScope& operator=(const RunScope&) = delete;

 private:
  MainLoop& mLoop;
};

MainLoop::MainLoop(std::shared_ptr<const TickClock> clock)
    : mClock(clock ? std::move(clock) : TickClock::monotonic()),
      mLoopThread(std::this_thread::get_id()),
      mWakeFd(createWakeFd()) {}

MainLoop::~MainLoop() {
  mWatches.clear();
  mRunning = true;  // nothing run from here may run the loop
  for (;;) {
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mQueue.empty()) break;
      entry = popLocked();
    }
    invoke(entry.call, PP_ERROR_ABORTED);
  }
  close(mWakeFd);
}

void MainLoop::post(Call call, std::int32_t result, std::int64_t delayMs) {
  if (!call) return;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    // Read the clock under the lock: due times then never go backwards
    // against posting order, so calls posted without delay stay in order.
    const std::int64_t due = deadlineAfterMs(mClock->nowMicroseconds(), delayMs);
    mQueue.push_back(Entry{due, mNextSeq++, std::move(call), result});
    std::push_heap(mQueue.begin(), mQueue.end(), Later());
    mNextDue.store(mQueue.front().due);
  }
  // The loop's own posts need no wake-up: it reads the queue before it polls.
  if (!isLoopThread() && !mWakePending.exchange(true)) wakeUp();
}

void MainLoop::quit() {
  mQuit.store(true);
  wakeUp();
}

void MainLoop::wakeUp() {
  const std::uint64_t one = 1;
  // Fails only when the counter is about to overflow, which is a wake-up
  // pending already.
  while (write(mWakeFd, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::size_t MainLoop::getQueuedCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mQueue.size();
}

MainLoop::WatchId MainLoop::watch(int fd, unsigned interest, WatchCallback callback) {
  requireLoopThread("watch");
  if (fd < 0) throw std::invalid_argument("pp::MainLoop::watch: negative descriptor");
  if (!callback) throw std::invalid_argument("pp::MainLoop::watch: empty callback");
  const WatchId id = mNextWatchId++;
  mWatches.emplace(id, std::make_shared<Watch>(Watch{fd, interest, std::move(callback)}));
  return id;
}

void MainLoop::setInterest(WatchId id, unsigned interest) {
  requireLoopThread("setInterest");
  const auto found = mWatches.find(id);
  if (found == mWatches.end()) throw std::invalid_argument("pp::MainLoop::setInterest: no watch");
  found->second->interest = interest;
}

void MainLoop::unwatch(WatchId id) {
  requireLoopThread("unwatch");
  mWatches.erase(id);
}

std::size_t MainLoop::runUntilIdle() {
  RunScope scope(*this, "runUntilIdle");
  std::size_t total = 0;
  while (!takeQuit()) {
    const std::size_t ran = step(0);
    if (ran == 0) break;
    total += ran;
  }
  return total;
}

void MainLoop::runFor(std::int64_t ms) {
  RunScope scope(*this, "runFor");
  const std::int64_t end = deadlineAfterMs(mClock->nowMicroseconds(), ms);
  while (!takeQuit()) {
    const std::int64_t left = end - mClock->nowMicroseconds();
    if (left <= 0) break;
    step(ceilMs(left));
  }
}

bool MainLoop::runUntil(const std::function<bool()>& done, std::int64_t timeoutMs) {
  RunScope scope(*this, "runUntil");
  const std::int64_t end = deadlineAfterMs(mClock->nowMicroseconds(), timeoutMs);
  while (!done()) {
    if (takeQuit()) return done();
    std::int64_t limit = -1;
    if (timeoutMs >= 0) {
      const std::int64_t left = end - mClock->nowMicroseconds();
      if (left <= 0) return false;
      limit = ceilMs(left);
    }
    step(limit, &done);
  }
  return true;
}

void MainLoop::run() {
  RunScope scope(*this, "run");
  while (!takeQuit()) step(-1);
}

std::size_t MainLoop::step(std::int64_t timeoutMs, const std::function<bool()>* stop) {
  std::int64_t wait = timeoutMs;
  const std::int64_t nextDue = mNextDue.load();
  if (mQuit.load()) {
    wait = 0;
  } else if (nextDue != kNothingQueued) {
    const std::int64_t untilDue = ceilMs(nextDue - mClock->nowMicroseconds());
    if (wait < 0 || untilDue < wait) wait = untilDue;
  }
  const int pollTimeout =
      wait < 0 ? -1
               : static_cast<int>(std::min<std::int64_t>(wait, std::numeric_limits<int>::max()));

  std::vector<pollfd> fds;
  std::vector<WatchId> ids;
  fds.reserve(mWatches.size() + 1);
  ids.reserve(mWatches.size());
  fds.push_back(pollfd{mWakeFd, POLLIN, 0});
  for (const auto& entry : mWatches) {
    const short events = pollEventsFor(entry.second->interest);
    if (events == 0) continue;
    fds.push_back(pollfd{entry.second->fd, events, 0});
    ids.push_back(entry.first);
  }

  const int ready = poll(fds.data(), fds.size(), pollTimeout);
  if (ready < 0 && errno != EINTR) {
    throw std::system_error(errno, std::generic_category(), "pp::MainLoop: poll");
  }

  std::size_t ran = 0;
  if (ready > 0) {
    if (fds[0].revents != 0) {
      std::uint64_t count;
      while (read(mWakeFd, &count, sizeof count) < 0 && errno == EINTR) {
      }
      // Later posts write again. One that saw the flag still set is in the
      // queue already, which is read below and before the next poll.
      mWakePending.store(false);
    }
    ran += runReadyWatches(fds, ids, stop);
    if (stop != nullptr && ran > 0 && (*stop)()) return ran;
  }
  ran += runDueCalls(stop);
  return ran;
}

std::size_t MainLoop::runReadyWatches(const std::vector<pollfd>& fds,
                                      const std::vector<WatchId>& ids,
                                      const std::function<bool()>* stop) {
  std::size_t ran = 0;
  for (std::size_t i = 0; i < ids.size(); ++i) {
    if (stop != nullptr && ran > 0 && (*stop)()) break;
    const short revents = fds[i + 1].revents;
    if (revents == 0) continue;
    const auto found = mWatches.find(ids[i]);
    if (found == mWatches.end()) continue;               // removed by an earlier callback
    const std::shared_ptr<Watch> watch = found->second;  // survives its own unwatch
    const unsigned events = eventsFrom(revents) & (watch->interest | kError | kHangUp);
    if (events == 0) continue;  // interest withdrawn meanwhile
    invokeWatch(watch->callback, events);
    ++ran;
  }
  return ran;
}

std::size_t MainLoop::runDueCalls(const std::function<bool()>* stop) {
  // Only what is due now and was posted before this point: calls posted by
  // these callbacks wait for the next step, so a call that posts itself again
  // cannot starve the descriptors.
  const std::int64_t now = mClock->nowMicroseconds();
  if (mNextDue.load() > now) return 0;  // nothing due: no need for the lock
  std::uint64_t endSeq;
  {
    std::lock_guard<std::mutex> lock(mMutex);
    endSeq = mNextSeq;
  }
  std::size_t ran = 0;
  for (;;) {
    if (stop != nullptr && ran > 0 && (*stop)()) break;
    Entry entry;
    {
      std::lock_guard<std::mutex> lock(mMutex);
      if (mQuit) break;  // quit asked during the step: stop after the call in progress
      if (mQueue.empty()) break;
      const Entry& first = mQueue.front();
      if (first.due > now || first.seq >= endSeq) break;
      entry = popLocked();
    }
    invoke(entry.call, entry.result);
    ++ran;
  }
  return ran;
}

void MainLoop::invoke(const Call& call, std::int32_t result) {
  try {
    call(result);
  } catch (const std::exception& e) {
    ++mCaught;
    std::fprintf(stderr, "pp::MainLoop: a main-thread call threw: %s\n", e.what());
  } catch (...) {
    ++mCaught;
    std::fprintf(stderr, "pp::MainLoop: a main-thread call threw a non-standard exception\n");
  }
}

void MainLoop::invokeWatch(const WatchCallback& callback, unsigned events) {
  try {
    callback(events);
  } catch (const std::exception& e) {
    ++mCaught;
    std::fprintf(stderr, "pp::MainLoop: a descriptor callback threw: %s\n", e.what());
  } catch (...) {
    ++mCaught;
    std::fprintf(stderr, "pp::MainLoop: a descriptor callback threw a non-standard exception\n");
  }
}

bool MainLoop::takeQuit() {
  return mQuit.exchange(false);
}

MainLoop::Entry MainLoop::popLocked() {
  std::pop_heap(mQueue.begin(), mQueue.end(), Later());
  Entry entry = std::move(mQueue.back());
  mQueue.pop_back();
  mNextDue.store(mQueue.empty() ? kNothingQueued : mQueue.front().due);
  return entry;
}

void MainLoop::requireLoopThread(const char* function) const {
  if (!isLoopThread()) {
    throw std::logic_error(std::string("pp::MainLoop::") + function + ": not on the loop's thread");
  }
}

}  // namespace pp
