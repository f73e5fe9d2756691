// host::HostRun: one run of the host program. It loads the viewer module
// into the stand-in browser on the calling thread (which becomes the
// browser's loop thread), embeds one instance on a HostPage, connects, waits
// for the picture (a number of updates or seconds), saves the last surface
// the module flushed as a PNG file, disconnects and waits for the session's
// final state, and answers an exit status.
//
// run is called once, on one thread; interrupt is safe from any thread (a
// signal-handling thread) and ends the run through a clean disconnect.
#ifndef HOST_HOSTRUN_H
#define HOST_HOSTRUN_H

#include <ostream>

#include "host/HostOptions.h"
#include "host/LoopInterrupt.h"
#include "host/Prompter.h"
#include "pp/MainLoop.h"
#include "pp/Surface.h"
#include "toolbase/RgbaImage.h"

namespace host {

// The exit statuses.
enum ExitStatus {
  kExitDone = 0,
  kExitFailure = 1,
  kExitUsage = 2,
  kExitSessionFailed = 3,
  kExitAuthenticationFailed = 4,
  kExitRefused = 5,
  kExitTimedOut = 6,
  kExitInterrupted = 130,
};

class HostRun {
 public:
  HostRun(const HostOptions& options, Prompter& prompter, std::ostream& out);

  int run();
  void interrupt();

 private:
  const HostOptions& options_;
  Prompter& prompter_;
  std::ostream& out_;
  LoopInterrupt interrupt_;
};

// The surface's pixels as RGBA bytes (opaque); empty without pixels.
toolbase::RgbaImage surfaceImage(const pp::Surface& surface);

}  // namespace host

#endif  // HOST_HOSTRUN_H
