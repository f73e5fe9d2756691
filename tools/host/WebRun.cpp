#include "host/WebRun.h"

#include <string>

#include "browser/Browser.h"
#include "host/EngineRgba.h"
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
  // The bridge is the instance's page: made before it, gone after it.
  web::Bridge bridge(browser, webPageFiles());
  bridge.setConverter(engineRgbaConverter());
  const PP_Instance instance = browser.createInstance(bridge);
  if (instance == 0) {
    log_ << "rfb-host: the viewer module made no instance" << std::endl;
    return kExitFailure;
  }
  bridge.attach(instance);
  std::string error;
  int status = kExitDone;
  if (bridge.start(&error)) {
    out_ << "rfb-host: page at " << bridge.url() << std::endl;
    browser.loop().runUntil([&] { return interrupt_.interrupted(); });
  } else {
    log_ << "rfb-host: " << error << std::endl;
    status = kExitFailure;
  }
  // The page goes first and flushes complete at once from then on (the one
  // it held too), so that no frame is in flight when the instance (and its
  // painter) goes; then the instance, then the bridge.
  bridge.stop();
  browser.pumpUntilIdle();
  browser.destroyInstance(instance);
  browser.pumpUntilIdle();
  return status;
}

}  // namespace host
