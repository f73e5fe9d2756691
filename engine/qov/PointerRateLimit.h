// qov::PointerRateLimit: thins out pointer movement to one event per
// interval. The first movement after a quiet period goes out at once and
// opens a window; movements inside the window are held, only the newest
// kept, and the one held when the window ends goes out and opens the next.
// A window in which nothing was held closes the limiting. Button changes go
// out at once, after any held movement; a framebuffer update start sends a
// held movement early. An interval of 0 passes everything on.
//
// A filter in front of the next rfb::InputHandler (not owned; may be set
// later, events are dropped while it is null); only pointer events are
// filtered, relative ones pass untouched. Viewer thread only: the timer
// belongs to that thread's plat::TimerManager.
#ifndef QOV_POINTERRATELIMIT_H
#define QOV_POINTERRATELIMIT_H

#include "plat/Rect.h"
#include "plat/Timer.h"
#include "rfb/protocol/InputHandler.h"

namespace qov {

class PointerRateLimit : public rfb::InputHandler, public plat::Timer::Callback {
 public:
  explicit PointerRateLimit(rfb::InputHandler* next = nullptr);
  ~PointerRateLimit() override;

  PointerRateLimit(const PointerRateLimit&) = delete;
  PointerRateLimit& operator=(const PointerRateLimit&) = delete;

  void setNext(rfb::InputHandler* next) { next_ = next; }

  // A changed interval (milliseconds) is stored and flushes; a window still
  // open restarts with the new length.
  void setInterval(int ms);
  // The connection's setting: the configured interval when it is non-zero,
  // otherwise the device's.
  void applyLimit(int configuredMs, int deviceMs);
  int interval() const { return interval_; }

  // Passes on the held movement, if any.
  void flush();
  // A framebuffer update started: flushes, and restarts the window while
  // still limiting.
  void updateStarted();

  void pointerEvent(const plat::Point& position, int buttonMask, bool relative) override;
  // The window ended: flushes, and runs again one interval later while
  // still limiting.
  bool timerExpired(plat::Timer* timer) override;

  bool limiting() const { return limiting_; }
  bool held() const { return held_; }

 private:
  rfb::InputHandler* next_;
  int interval_ = 0;
  plat::Timer timer_;
  bool limiting_ = false;  // movements must wait for the window's end
  bool held_ = false;      // (lastPoint_, lastMask_) is waiting to go out
  plat::Point lastPoint_;
  int lastMask_ = 0;
};

}  // namespace qov

#endif  // QOV_POINTERRATELIMIT_H
