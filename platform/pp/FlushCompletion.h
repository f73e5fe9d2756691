// Holds a pp::Graphics2D flush open: the flush completes once every copy has
// been released (or destroyed), a frame interval later, on the main loop.
// The browser side hands one to the page with each flushed surface; a page
// that keeps it (until its screen has shown the frame) holds the plug-in's
// next paint back, and one that drops it lets the flush complete at once.
//
// A value: copies share one hold. release and destruction are safe from any
// thread; every copy must be released before the main loop is destroyed.
#ifndef PP_FLUSHCOMPLETION_H
#define PP_FLUSHCOMPLETION_H

#include <functional>
#include <memory>

namespace pp {

class FlushCompletion {
 public:
  // Holds nothing.
  FlushCompletion() = default;
  // Runs `complete` once the last copy lets go, on whichever thread that is.
  explicit FlushCompletion(std::function<void()> complete);

  // Lets go of this copy's share; later calls do nothing.
  void release() { hold_.reset(); }
  // Whether this copy still holds the flush.
  bool holds() const { return hold_ != nullptr; }

 private:
  struct Hold;
  std::shared_ptr<Hold> hold_;
};

}  // namespace pp

#endif  // PP_FLUSHCOMPLETION_H
