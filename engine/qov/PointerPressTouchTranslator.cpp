/*
 * Translates first-button presses through a three-state machine. pointerEvent and timerExpired
 * share the state, the press point and the timer, and every outgoing absolute event goes through
 * passOn. A press enters kPressPending and arms the timer. From there, a release makes a tap,
 * while a move beyond the drag distance or the timer's expiry leads to kPressPassedOn. In that
 * state events pass as touch-down until the release.
 */
#include "qov/PointerPressTouchTranslator.h"

#include <cstdint>

namespace qov {

namespace {

constexpr int kFirstButton = 1;
constexpr int kTouchDown = 4;
constexpr int kTap = 5;

// -d < v < d; false for every v when d <= 0.
bool within(int64_t v, int64_t d) {
  return -d < v && v < d;
}

}  // namespace

PointerPressTouchTranslator::PointerPressTouchTranslator(rfb::InputHandler* next)
    : next_(next), timer_(this) {}

PointerPressTouchTranslator::~PointerPressTouchTranslator() {}

void PointerPressTouchTranslator::setTouchPressTimeout(int ms) {
  if (ms == pressTimeout_) return;
  pressTimeout_ = ms;
  state_ = kIdle;
}

void PointerPressTouchTranslator::setTouchPressDragDistance(int pixels) {
  if (pixels == dragDistance_) return;
  dragDistance_ = pixels;
  state_ = kIdle;
}

void PointerPressTouchTranslator::applySettings(bool touchPressEnabled, int timeoutMs,
                                                int dragDistance) {
  setTouchPressTimeout(touchPressEnabled ? timeoutMs : 0);
  setTouchPressDragDistance(dragDistance);
}

void PointerPressTouchTranslator::pointerEvent(const plat::Point& position, int buttonMask,
                                               bool relative) {
  if (relative) {
    if (next_) next_->pointerEvent(position, buttonMask, true);
    return;
  }
  switch (state_) {
    case kIdle:
      // Only a press of the first button alone starts the translation; any other mask passes
      // unchanged.
      if (buttonMask == kFirstButton && pressTimeout_ != 0) {
        state_ = kPressPending;
        timer_.start(pressTimeout_);
        pressPoint_ = position;
        passOn(position, kTouchDown);
      } else {
        passOn(position, buttonMask);
      }
      break;
    case kPressPending:
      if (buttonMask == kFirstButton) {
        if (dragDistance_ == 0) break;
        // Widened to 64 bits so that the difference of two extreme int coordinates cannot
        // overflow.
        const int64_t dx = int64_t(position.x) - pressPoint_.x;
        const int64_t dy = int64_t(position.y) - pressPoint_.y;
        if (within(dx, dragDistance_) && within(dy, dragDistance_)) break;
        state_ = kPressPassedOn;
        passOn(position, kTouchDown);
        timer_.stop();
        passOn(position, kTouchDown);
      } else {
        // The tap is reported at the press point, not where the release happened.
        passOn(pressPoint_, kTap);
        state_ = kIdle;
        timer_.stop();
        passOn(position, buttonMask);
      }
      break;
    case kPressPassedOn:
      if (buttonMask == kFirstButton) {
        passOn(position, kTouchDown);
      } else {
        state_ = kIdle;
        passOn(position, buttonMask);
      }
      break;
  }
}

bool PointerPressTouchTranslator::timerExpired(plat::Timer*) {
  if (state_ != kPressPending) return false;
  state_ = kPressPassedOn;
  passOn(pressPoint_, kTouchDown);
  return true;
}

void PointerPressTouchTranslator::passOn(const plat::Point& position, int buttonMask) {
  if (next_) next_->pointerEvent(position, buttonMask, false);
}

}  // namespace qov
