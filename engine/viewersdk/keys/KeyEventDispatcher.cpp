/*
 * Queues key presses in pending_ while keyDownDelayTimer_ runs, and sends them through the
 * connection's writer when a release arrives or timerExpired fires. dispatchKeyEvent takes
 * ownership at once through a unique_ptr, so an event is deleted after it is sent or when a write
 * throws. checkInvariant runs after each dispatch and fails fatally unless the queue is non-empty
 * exactly while the timer is started.
 */
#include "viewersdk/keys/KeyEventDispatcher.h"

#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "rdr/OutStream.h"
#include "rfb/protocol/CMsgWriter.h"

namespace qovviewersdk {

namespace {

// The engine's fatal check, naming the condition as the engine states it.
void check(bool ok, const char* condition, int line) {
  if (!ok) plat::reportAssertionFailure(plat::AssertionFail(condition, __FILE__, line));
}

}  // namespace

KeyEventDispatcher::KeyEventDispatcher(Connection* connection, plat::IntParameter* keyDownDelay)
    : connection_(connection), keyDownDelay_(keyDownDelay), keyDownDelayTimer_(this) {}

KeyEventDispatcher::~KeyEventDispatcher() {
  // Stopped here so that the timer does not fire on this dispatcher after it is gone.
  keyDownDelayTimer_.stop();
}

void KeyEventDispatcher::dispatchKeyEvent(KeyEvent* event) {
  std::unique_ptr<KeyEvent> owned(event);
  if (owned->down) {
    if (!keyDownDelayTimer_.isStarted()) {
      const int delay = keyDownDelay_->getInt();
      // The delay is read for each press that starts a batch; a value of 0 or a negative value
      // sends the press at once.
      if (delay > 0) {
        keyDownDelayTimer_.start(delay);
        pending_.push_back(std::move(owned));
      } else {
        check(pending_.empty(), "pendingKeyDownEvents.empty()", __LINE__);
        send(owned.get());
        flush();
      }
    } else {
      check(!pending_.empty(), "!pendingKeyDownEvents.empty()", __LINE__);
      pending_.push_back(std::move(owned));
    }
  } else {
    // Held presses go out before the release, so the server never sees a release ahead of its
    // press.
    sendPendingKeyDownEvents();
    send(owned.get());
    flush();
  }
  checkInvariant();
}

void KeyEventDispatcher::sendPendingKeyDownEvents() {
  // Taken out first, so that a failing write leaves nothing held with the
  // timer stopped.
  std::deque<std::unique_ptr<KeyEvent>> events;
  events.swap(pending_);
  keyDownDelayTimer_.stop();
  for (const std::unique_ptr<KeyEvent>& event : events) send(event.get());
}

void KeyEventDispatcher::flush() {
  rfb::CMsgWriter* writer = connection_->keyEventWriter();
  if (writer) writer->getOutStream()->flush();
}

bool KeyEventDispatcher::timerExpired(plat::Timer* timer) {
  check(timer == &keyDownDelayTimer_, "pTimer == &keyDownDelayTimer", __LINE__);
  sendPendingKeyDownEvents();
  flush();
  return false;
}

void KeyEventDispatcher::send(KeyEvent* event) {
  rfb::CMsgWriter* writer = connection_->keyEventWriter();
  if (writer) event->send(writer);
}

void KeyEventDispatcher::checkInvariant() const {
  if (pending_.empty())
    check(!keyDownDelayTimer_.isStarted(), "!keyDownDelayTimer.isStarted()", __LINE__);
  else
    check(keyDownDelayTimer_.isStarted(), "keyDownDelayTimer.isStarted()", __LINE__);
}

}  // namespace qovviewersdk
