/*
 * Sends the ping watchdog's interval and count to the server as an extension message and passes
 * the server's enabling or disabling of WatchdogConfiguration to the optional callback; messages
 * from the server are consumed unread.
 */
#include "rfb/protocol/WatchdogConfigurationExtension.h"

#include <cstring>

#include "rdr/OutStream.h"
#include "rfb/protocol/MsgWriter.h"

namespace rfb {

bool WatchdogConfigurationExtension::handleMessage(rdr::InStream* is, CConnection* conn) {
  (void)is;
  (void)conn;
  return true;
}

void WatchdogConfigurationExtension::peerEnabled(CConnection* conn, const char* name) {
  tell(conn, name, true);
}

void WatchdogConfigurationExtension::peerDisabled(CConnection* conn, const char* name) {
  tell(conn, name, false);
}

void WatchdogConfigurationExtension::tell(CConnection* conn, const char* name, bool enabled) {
  // Only this extension's own name is passed on; state changes for other extensions, or any change
  // when there is no callback, are ignored.
  if (callback_ && name && strcmp(name, getName()) == 0)
    callback_->watchdogConfigurationEnabled(conn, this, enabled);
}

void WatchdogConfigurationExtension::writeConfigurePing(MsgWriter* writer, uint32_t interval,
                                                        uint32_t count) {
  log_.verbose("Writing ConfigurePing(%u, %u)", interval, count);
  // The interval and count go out as given, with no range check; endMsg closes and flushes the
  // message opened here.
  rdr::OutStream* os = writer->startExtensionMessage(getName());
  os->writeU8(1);
  os->writeU8(1);
  os->writeU32(interval);
  os->writeU32(count);
  writer->endMsg();
}

}  // namespace rfb
