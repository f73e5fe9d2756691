// qovviewersdk::KeyEventDispatcher: holds key presses back for the
// key-down delay ("KeyDownDelay", read each time a delay starts), so that a
// press and the release that soon follows leave together.
//
// A press while nothing is held starts the delay; later presses join it
// without extending it. A release, or the delay running out, sends every
// held press in arrival order (then the release) and flushes once. A delay
// of 0 sends a press at once. Presses are held exactly while the timer runs.
//
// One per engine connection, which it does not own; the delay parameter
// must outlive it. Events are written through the connection's writer; with
// no writer they are dropped. Viewer thread only: the timer belongs to that
// thread's plat::TimerManager.
#ifndef QOVVIEWERSDK_KEYEVENTDISPATCHER_H
#define QOVVIEWERSDK_KEYEVENTDISPATCHER_H

#include <deque>
#include <memory>

#include "plat/Timer.h"
#include "viewersdk/keys/KeyEvent.h"

namespace plat {
class IntParameter;
}

namespace qovviewersdk {

class KeyEventDispatcher : public plat::Timer::Callback {
 public:
  // What the dispatcher needs of its connection.
  class Connection {
   public:
    virtual ~Connection() {}
    // The connection's message writer, or null while it has none.
    virtual rfb::CMsgWriter* keyEventWriter() = 0;
  };

  KeyEventDispatcher(Connection* connection, plat::IntParameter* keyDownDelay);
  // Deletes every held press unsent and stops the timer.
  ~KeyEventDispatcher() override;

  KeyEventDispatcher(const KeyEventDispatcher&) = delete;
  KeyEventDispatcher& operator=(const KeyEventDispatcher&) = delete;

  // Takes ownership of `event` and holds or sends it as described above.
  // The writer's failures pass out; presses not yet sent are then dropped.
  void dispatchKeyEvent(KeyEvent* event);

  // Sends and deletes every held press in arrival order and stops the
  // timer. Does not flush.
  void sendPendingKeyDownEvents();
  // Flushes the writer's stream, so that what was written leaves.
  void flush();

  // The delay ran out: sends the held presses and flushes. Returns false.
  bool timerExpired(plat::Timer* timer) override;

  size_t pendingCount() const { return pending_.size(); }

 private:
  void send(KeyEvent* event);
  void checkInvariant() const;

  Connection* const connection_;
  plat::IntParameter* const keyDownDelay_;
  plat::Timer keyDownDelayTimer_;
  // Non-empty exactly while keyDownDelayTimer_ is started.
  std::deque<std::unique_ptr<KeyEvent>> pending_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_KEYEVENTDISPATCHER_H
