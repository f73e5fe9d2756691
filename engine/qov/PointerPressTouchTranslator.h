// qov::PointerPressTouchTranslator: turns presses of the first button into
// the button pattern that touch-screen servers expect, when the device asks
// for it (a non-zero press timeout).
//
// With press timeout T and drag distance D, as the server sees it:
//   tap (released before T, moved less than D): (p, 4) at the press, then
//       (pressPoint, 5) and (release point, 0) at the release;
//   long press (held for T): (p, 4), (pressPoint, 4) after T, then the
//       release as it comes;
//   drag (moved D or more before T): (p, 4), then (point, 4) twice at the
//       first move beyond D and (point, 4) for each later move.
// Moves within D of the press point before T are dropped; with D of 0 every
// move before T is. A timeout of 0 passes everything on unchanged.
//
// A filter in front of the next rfb::InputHandler (not owned; may be set
// later, events are dropped while it is null); only pointer events are
// filtered, relative ones pass untouched. Viewer thread only: the timer
// belongs to that thread's plat::TimerManager.
#ifndef QOV_POINTERPRESSTOUCHTRANSLATOR_H
#define QOV_POINTERPRESSTOUCHTRANSLATOR_H

#include "plat/Rect.h"
#include "plat/Timer.h"
#include "rfb/protocol/InputHandler.h"

namespace qov {

class PointerPressTouchTranslator : public rfb::InputHandler, public plat::Timer::Callback {
 public:
  explicit PointerPressTouchTranslator(rfb::InputHandler* next = nullptr);
  ~PointerPressTouchTranslator() override;

  PointerPressTouchTranslator(const PointerPressTouchTranslator&) = delete;
  PointerPressTouchTranslator& operator=(const PointerPressTouchTranslator&) = delete;

  void setNext(rfb::InputHandler* next) { next_ = next; }

  // A changed value is stored and the translator returns to idle; a running
  // timer is left to expire harmlessly.
  void setTouchPressTimeout(int ms);
  void setTouchPressDragDistance(int pixels);
  // The connection's settings: the timeout only while the device enables
  // touch presses, else 0; then the drag distance.
  void applySettings(bool touchPressEnabled, int timeoutMs, int dragDistance);

  void pointerEvent(const plat::Point& position, int buttonMask, bool relative) override;
  // The press was held for the timeout: passes on (pressPoint, 4) and asks
  // to run once more (that run does nothing).
  bool timerExpired(plat::Timer* timer) override;

  enum State { kIdle = 0, kPressPending = 1, kPressPassedOn = 2 };
  State state() const { return state_; }

 private:
  void passOn(const plat::Point& position, int buttonMask);

  rfb::InputHandler* next_;
  int pressTimeout_ = 0;
  int dragDistance_ = 0;
  plat::Timer timer_;
  State state_ = kIdle;
  plat::Point pressPoint_;
};

}  // namespace qov

#endif  // QOV_POINTERPRESSTOUCHTRANSLATOR_H
