// host::WebRun: rfb-host --web. A real browser's page is the page: the run
// loads the viewer module into the stand-in browser, makes the web bridge
// (which serves the built-in page and carries its messages, frames and
// reports, its frames converted by the engine's translation), prints the
// page's address with the launch's token, and serves until interrupted. As
// in a browser, each page that connects gets a fresh instance, destroyed
// with its session when the page's socket closes (the tab closed or
// reloaded). With a frame trace, each frame's moments are written down.
// The end closes the page's socket (the frame it held
// completes), then tears down its instance, the bridge and the browser.
//
// run is called once, on one thread, which becomes the browser's loop
// thread; interrupt is safe from any thread (a signal-handling thread).
#ifndef HOST_WEBRUN_H
#define HOST_WEBRUN_H

#include <ostream>
#include <string>
#include <utility>

#include "host/LoopInterrupt.h"

namespace host {

class WebRun {
 public:
  // The page's address goes to `out` as one line, the rest to `log`; with
  // a `frameTrace` file, each frame's moments go there (FrameTraceFile).
  WebRun(std::ostream& out, std::ostream& log, std::string frameTrace = std::string())
      : out_(out), log_(log), frameTrace_(std::move(frameTrace)) {}

  // The exit status: 0 after an interrupt, 1 when the module does not load
  // or the bridge cannot start.
  int run();
  void interrupt() { interrupt_.interrupt(); }

 private:
  std::ostream& out_;
  std::ostream& log_;
  const std::string frameTrace_;
  LoopInterrupt interrupt_;
};

}  // namespace host

#endif  // HOST_WEBRUN_H
