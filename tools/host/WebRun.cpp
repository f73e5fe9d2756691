#include "host/WebRun.h"

#include <string>

#include "browser/Browser.h"
#include "host/DesktopPlacer.h"
#include "host/EngineRgba.h"
#include "host/FrameTraceFile.h"
#include "host/HostRun.h"
#include "host/WebPageFiles.h"
#include "instance/InstanceOptions.h"
#include "instance/ViewerModule.h"
#include "web/Bridge.h"

namespace host {

int WebRun::run() {
  browser::Browser browser;
  const LoopInterrupt::Scope interruptible(interrupt_, browser.loop());
  nacl::InstanceOptions moduleOptions;
  if (!browser.loadModule([&] { return new nacl::ViewerModule(moduleOptions); })) {
    log_ << "rfb-host: the viewer module did not load" << std::endl;
    return kExitFailure;
  }
  // Each page that connects gets its own instance, which goes with it.
  // The placer outlives the bridge, which tells it of each page's desktop.
  DesktopPlacer placer;
  FrameTraceFile trace(placer);
  std::string error;
  if (!frameTrace_.empty() && !trace.open(frameTrace_, &error)) {
    log_ << "rfb-host: " << error << std::endl;
    return kExitFailure;
  }
  web::Bridge bridge(browser, webPageFiles());
  bridge.setConverter(engineRgbaConverter());
  if (frameTrace_.empty()) {
    bridge.setPlacer(&placer);
  } else {
    bridge.setPlacer(&trace);
    bridge.setTrace(&trace);
  }
  if (!bridge.start(&error)) {
    log_ << "rfb-host: " << error << std::endl;
    return kExitFailure;
  }
  out_ << "rfb-host: page at " << bridge.url() << std::endl;
  browser.loop().runUntil([&] { return interrupt_.interrupted(); });
  // The page goes first, then its instance (its session with it).
  bridge.stop();
  browser.pumpUntilIdle();
  return kExitDone;
}

}  // namespace host
