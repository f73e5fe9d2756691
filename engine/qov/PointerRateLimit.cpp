/*
 * Throttles absolute pointer moves that keep the same button mask to one per interval. The first
 * move passes and opens a window; later moves in it only replace the held position. flush, run at
 * each timer expiry, sends the last held position and keeps the window open only while movement
 * was held.
 */
#include "qov/PointerRateLimit.h"

namespace qov {

PointerRateLimit::PointerRateLimit(rfb::InputHandler* next) : next_(next), timer_(this) {}

PointerRateLimit::~PointerRateLimit() {}

void PointerRateLimit::setInterval(int ms) {
  if (ms == interval_) return;
  interval_ = ms;
  flush();
  // The open window takes the new length; the timer would otherwise keep
  // re-arming with the old one for as long as movement continues.
  if (limiting_) timer_.start(interval_);
}

void PointerRateLimit::applyLimit(int configuredMs, int deviceMs) {
  setInterval(configuredMs != 0 ? configuredMs : deviceMs);
}

void PointerRateLimit::flush() {
  if (!held_) {
    limiting_ = false;
    return;
  }
  held_ = false;
  if (next_) next_->pointerEvent(lastPoint_, lastMask_, false);
  limiting_ = interval_ != 0;
}

void PointerRateLimit::updateStarted() {
  flush();
  if (limiting_) timer_.start(interval_);
}

void PointerRateLimit::pointerEvent(const plat::Point& position, int buttonMask, bool relative) {
  if (relative) {
    if (next_) next_->pointerEvent(position, buttonMask, true);
    return;
  }
  if (buttonMask == lastMask_) {
    if (limiting_) {
      held_ = true;
    } else {
      if (next_) next_->pointerEvent(position, buttonMask, false);
      if (interval_ != 0) {
        limiting_ = true;
        timer_.start(interval_);
      }
    }
  } else {
    // A button change sends any held move first, so the server never sees the new mask before the
    // earlier position.
    flush();
    if (next_) next_->pointerEvent(position, buttonMask, false);
  }
  lastPoint_ = position;
  lastMask_ = buttonMask;
}

bool PointerRateLimit::timerExpired(plat::Timer*) {
  flush();
  return limiting_;
}

}  // namespace qov
