// viewer::PeriodicPointerEventSender paces the page's pointer events on their
// way to the sessions. Events are queued per session handle; a flush on the
// sender's own timer thread, every `period` ms while events keep arriving,
// reduces each queue to what matters (its first event, every event whose
// button mask differs from the last one kept, and its final event) and hands
// those to the session manager, sessions in ascending handle order. A burst
// of motion thus collapses to its final position while every press and
// release survives with the position where it happened.
//
// The timer runs only on need: the first event (or the first session) starts
// it, and the first flush that finds every queue empty stops it, so the
// first event after a pause is flushed at once.
//
// Owned by the session manager, which it reaches through a plain pointer.
// addPointerEvent, addSession and removeSession are safe from any thread;
// callers hold the manager's lock, then the sender takes its own, then the
// timer's. A flush takes the sender's lock only to take the queues and sends
// with it released, so it never waits for the manager's lock while holding
// its own.
#ifndef POINTEREVENT_PERIODICPOINTEREVENTSENDER_H
#define POINTEREVENT_PERIODICPOINTEREVENTSENDER_H

#include <cstdint>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "pointerevent/PointerEvent.h"
#include "session/ISessionManager.h"
#include "session/SessionHandle.h"
#include "thread/Clock.h"
#include "thread/Mutex.h"
#include "thread/timer/Timer.h"
#include "util/Uncopyable.h"

namespace viewer {

class PeriodicPointerEventSender : public util::Uncopyable {
 public:
  // The period the session manager uses.
  static constexpr std::uint32_t kPeriodMs = 16;

  // Flushes into `sessionManager` every `period` ms while events arrive; the
  // timer waits on `clock` and is made, not started.
  PeriodicPointerEventSender(ISessionManager* sessionManager, std::uint32_t period,
                             const thread::Clock& clock = thread::Clock());
  // Ends the timer, and with it every flush, before anything else goes.
  ~PeriodicPointerEventSender() override;

  // The timer's thread (thread::Timer).
  void start();
  void stop();
  void join();

  // Gives `aHandle` an empty queue. Handle 0, or one that has a queue, stops
  // the module (a fatal check): the manager never asks for either.
  void addSession(SessionHandle aHandle);
  // Drops `aHandle`'s queue with the events still in it. Handle 0, or one
  // without a queue, stops the module.
  void removeSession(SessionHandle aHandle);
  // Whether `aHandle` has a queue.
  bool hasSession(SessionHandle aHandle) const;
  // Queues a copy of `event` for `handle`, or for every session when it is
  // 0; an event for a handle without a queue is dropped silently. Starts the
  // timer either way.
  void addPointerEvent(const PointerEvent& event, SessionHandle handle);

  // Runs one flush on the calling thread (what the timer runs each period).
  void flush();
  // Whether the flush is scheduled on the timer.
  bool isTimerRunning() const;

 private:
  class SendPointerEventsTask;
  using Queue = std::vector<PointerEvent>;
  using FlushList = std::vector<std::pair<SessionHandle, PointerEvent>>;

  // Schedules the flush at once and then every period, or cancels it. With
  // mMutex held.
  void setTimerRunning(bool running);
  // Appends what `queue` reduces to, as (handle, event) pairs, and empties it.
  static void coalesce(Queue& queue, FlushList& flushList, SessionHandle handle);

  mutable thread::Mutex mMutex;  // guards every field below but the constants
  ISessionManager* const mSessionManager;
  std::map<SessionHandle, std::shared_ptr<Queue>> mPointerEvents;
  const std::shared_ptr<SendPointerEventsTask> mTask;
  const std::uint32_t mPeriod;
  thread::Timer mTimer;  // destroyed first: no flush outlives the fields
  bool mTimerRunning;
};

}  // namespace viewer

#endif  // POINTEREVENT_PERIODICPOINTEREVENTSENDER_H
