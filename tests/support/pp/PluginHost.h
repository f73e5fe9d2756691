// The browser side of a test: a main loop on the test's thread and the
// plug-in module attached to it, so that pp::Core, pp::TCPSocketPrivate and
// the instances work. Every loop callback must have kept its invariants: the
// destructor drains the loop and the tests check getCaughtExceptionCount().
//
// Make it first in a test and destroy it last: sockets and instances must go
// before the module and the loop.
#ifndef SUPPORT_PP_PLUGINHOST_H
#define SUPPORT_PP_PLUGINHOST_H

#include <cstdint>
#include <functional>
#include <memory>

#include "pp/MainLoop.h"
#include "pp/Module.h"
#include "pp/TickClock.h"

namespace support {

class PluginHost {
 public:
  explicit PluginHost(std::shared_ptr<const pp::TickClock> clock = pp::TickClock::monotonic());
  ~PluginHost();

  PluginHost(const PluginHost&) = delete;
  PluginHost& operator=(const PluginHost&) = delete;

  pp::MainLoop& loop() { return loop_; }
  pp::Module& module() { return module_; }

  // Runs the loop until `done` holds or `timeoutMs` passed on the loop's
  // clock (with a manual clock, only when the test moves it).
  bool pumpUntil(const std::function<bool()>& done, std::int64_t timeoutMs = 5000) {
    return loop_.runUntil(done, timeoutMs);
  }
  // Runs the loop until nothing is ready or due.
  void drain() { loop_.runUntilIdle(); }

 private:
  pp::MainLoop loop_;
  pp::Module module_;
};

}  // namespace support

#endif  // SUPPORT_PP_PLUGINHOST_H
