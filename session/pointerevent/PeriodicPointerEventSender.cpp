/*
 * Queues pointer events per session under one mutex and flushes them from a repeating timer task,
 * reducing each queue to the events where the button mask changes plus the last one. Adding a
 * session or an event starts the timer; removing the last session, or a flush that finds every
 * queue empty, stops it. setTimerRunning keeps mTimerRunning and the timer's schedule in step.
 * flush gathers the reduced events under the lock and calls the session manager only after
 * releasing it.
 */
#include "pointerevent/PeriodicPointerEventSender.h"

#include <cstddef>

#include "thread/Lock.h"
#include "thread/Runnable.h"
#include "util/Assertion.h"

namespace viewer {

// The timer's runnable: one flush of its sender.
class PeriodicPointerEventSender::SendPointerEventsTask : public thread::Runnable,
                                                          public util::Uncopyable {
 public:
  // A raw back-pointer: the timer, destroyed before the other members, ends every run of this task
  // before the sender goes.
  explicit SendPointerEventsTask(PeriodicPointerEventSender* sender) : mSender(sender) {}
  void run() override { mSender->flush(); }

 private:
  PeriodicPointerEventSender* const mSender;
};

// Out-of-class definition of the static constant, needed before C++17 wherever it is odr-used.
constexpr std::uint32_t PeriodicPointerEventSender::kPeriodMs;

PeriodicPointerEventSender::PeriodicPointerEventSender(ISessionManager* sessionManager,
                                                       std::uint32_t period,
                                                       const thread::Clock& clock)
    : mSessionManager(sessionManager),
      mTask(std::make_shared<SendPointerEventsTask>(this)),
      mPeriod(period),
      mTimer(clock),
      mTimerRunning(false) {}

PeriodicPointerEventSender::~PeriodicPointerEventSender() = default;

void PeriodicPointerEventSender::start() {
  mTimer.start();
}

void PeriodicPointerEventSender::stop() {
  mTimer.stop();
}

void PeriodicPointerEventSender::join() {
  mTimer.join();
}

void PeriodicPointerEventSender::addSession(SessionHandle aHandle) {
  thread::Lock lock(mMutex);
  // The handle must be non-zero and not yet queued; either failure is fatal.
  UTIL_FATAL_CHECK(aHandle);
  UTIL_FATAL_CHECK(mPointerEvents.find(aHandle) == mPointerEvents.end());
  const bool wasEmpty = mPointerEvents.empty();
  mPointerEvents.emplace(aHandle, std::make_shared<Queue>());
  // Only the first session starts the timer.
  if (wasEmpty) setTimerRunning(true);
}

void PeriodicPointerEventSender::removeSession(SessionHandle aHandle) {
  thread::Lock lock(mMutex);
  UTIL_FATAL_CHECK(aHandle);
  UTIL_FATAL_CHECK(mPointerEvents.find(aHandle) != mPointerEvents.end());
  mPointerEvents.erase(aHandle);
  // The last session leaving cancels the timer; any unflushed events went with its queue.
  if (mPointerEvents.empty()) setTimerRunning(false);
}

bool PeriodicPointerEventSender::hasSession(SessionHandle aHandle) const {
  thread::Lock lock(mMutex);
  return mPointerEvents.find(aHandle) != mPointerEvents.end();
}

void PeriodicPointerEventSender::addPointerEvent(const PointerEvent& event,
                                                 SessionHandle handle) {
  thread::Lock lock(mMutex);
  // The timer is started before the handle is looked up, so even a dropped event starts it; the
  // next empty flush stops it again.
  setTimerRunning(true);
  if (handle == kAllSessions) {
    // A broadcast copies the event into every queue, so each session's copy is coalesced on its
    // own.
    for (auto& entry : mPointerEvents) entry.second->push_back(event);
    return;
  }
  const auto found = mPointerEvents.find(handle);
  if (found != mPointerEvents.end()) found->second->push_back(event);
}

void PeriodicPointerEventSender::flush() {
  FlushList flushList;
  {
    thread::Lock lock(mMutex);
    // allEmpty is judged before coalescing: one tick with nothing queued stops the timer, and the
    // next event reschedules it with no delay.
    bool allEmpty = true;
    for (auto& entry : mPointerEvents) {
      if (!entry.second->empty()) allEmpty = false;
      coalesce(*entry.second, flushList, entry.first);
    }
    // Nothing arrived during the last period: rest until the next event.
    if (allEmpty) setTimerRunning(false);
  }
  // Sent with the lock released, so the manager may take its own lock and addPointerEvent is not
  // blocked meanwhile; sessions go in map order, and each session's events go in arrival order.
  for (const auto& pair : flushList) mSessionManager->broadcastPointerEvent(pair.second, pair.first);
}

bool PeriodicPointerEventSender::isTimerRunning() const {
  thread::Lock lock(mMutex);
  return mTimerRunning;
}

void PeriodicPointerEventSender::setTimerRunning(bool running) {
  // Without this guard a second start would schedule the task twice.
  if (mTimerRunning == running) return;
  mTimerRunning = running;
  if (running) {
    mTimer.schedule(mTask, 0, mPeriod, thread::Timer::getInfinitelyManyTimes());
  } else {
    mTimer.cancel(nullptr);
  }
}

void PeriodicPointerEventSender::coalesce(Queue& queue, FlushList& flushList,
                                          SessionHandle handle) {
  if (queue.empty()) return;
  // Example: (mask 0 at 1,1), (0 at 5,5), (1 at 5,5), (1 at 9,9), (1 at 12,12) sends (0,1,1), then
  // (1,5,5) where the mask changes, then (1,12,12) as the last event.
  flushList.emplace_back(handle, queue.front());
  // The last kept event, by index and mask, so the loop reads one field.
  std::size_t lastKept = 0;
  int lastMask = queue.front().getButtonMask();
  for (std::size_t i = 1; i < queue.size(); ++i) {
    if (queue[i].getButtonMask() != lastMask) {
      flushList.emplace_back(handle, queue[i]);
      lastKept = i;
      lastMask = queue[i].getButtonMask();
    }
  }
  // Compared by value: when the last event equals the last one kept, as when it is that very
  // event, it is not sent twice.
  if (queue.back() != queue[lastKept]) flushList.emplace_back(handle, queue.back());
  // Keeps the storage: the next period's events reuse it.
  queue.clear();
}

}  // namespace viewer
