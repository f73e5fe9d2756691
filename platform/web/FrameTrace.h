// The moments of each frame's way through the bridge, for measuring where
// the time between a paint and the page's picture goes. A program that
// wants them installs a FrameTrace (Bridge::setTrace) and stamps each mark
// with its own clock; without one the bridge marks nothing.
//
// Flushes are numbered 1, 2 ... over the bridge's life, frame messages
// 1, 2 ... per page, in the order the page receives them. kFlushed comes on
// the browser's loop thread, the others on the bridge's thread: a trace is
// safe from both, and cheap, as it runs on the frame path.
#ifndef WEB_FRAMETRACE_H
#define WEB_FRAMETRACE_H

#include <cstdint>

namespace web {

class FrameTrace {
 public:
  enum class Event {
    kFlushed,  // the instance flushed surface `flush` (message 0)
    kTaken,    // the bridge's thread has surface `flush` (message 0)
    kSent,     // message `message`, bringing the page to surface `flush`, is made and goes out
    kWritten,  // message `message` has left: the socket took its last byte (flush 0)
    kShown,    // the page reported message `message` shown (flush 0)
  };

  virtual ~FrameTrace() = default;
  virtual void mark(Event event, std::uint64_t flush, std::uint64_t message) = 0;
};

}  // namespace web

#endif  // WEB_FRAMETRACE_H
