/*
 * Attaches the module to the loop on construction, and drains the loop in the destructor, so
 * queued callbacks run before the members are destroyed.
 */
#include "support/pp/PluginHost.h"

#include <utility>

namespace support {

PluginHost::PluginHost(std::shared_ptr<const pp::TickClock> clock) : loop_(std::move(clock)) {
  module_.attachMainLoop(loop_);
}

PluginHost::~PluginHost() {
  loop_.runUntilIdle();
}

}  // namespace support
