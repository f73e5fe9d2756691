/*
 * Sends SetScaling requests as extension messages and passes the server's enabling or disabling of
 * ServerSideScaling to the optional callback; incoming messages are consumed without being read.
 */
#include "rfb/protocol/ServerSideScalingExtension.h"

#include <cstring>

#include "rdr/OutStream.h"
#include "rfb/protocol/MsgWriter.h"

namespace rfb {

bool ServerSideScalingExtension::handleMessage(rdr::InStream* is, CConnection* conn) {
  (void)is;
  (void)conn;
  return true;
}

void ServerSideScalingExtension::peerEnabled(CConnection* conn, const char* name) {
  tell(conn, name, true);
}

void ServerSideScalingExtension::peerDisabled(CConnection* conn, const char* name) {
  tell(conn, name, false);
}

void ServerSideScalingExtension::tell(CConnection* conn, const char* name, bool enabled) {
  // State changes for other extensions reach this method too, so only this extension's own name is
  // passed on, and nothing is passed on when there is no callback.
  if (callback_ && name && strcmp(name, getName()) == 0)
    callback_->serverSideScalingEnabled(conn, this, enabled);
}

void ServerSideScalingExtension::writeSetScaling(MsgWriter* writer, uint32_t first, uint32_t second,
                                                 bool flag) {
  log_.verbose("Writing SetScaling(%u, %u, %u)", first, second, flag ? 1u : 0u);
  // Either value 0 means no scaling: SetScaling(0, 600, true) writes 0, 0, 0, and the flag is sent
  // as 1 only for a real scale.
  const bool scaled = first != 0 && second != 0;
  rdr::OutStream* os = writer->startExtensionMessage(getName());
  os->writeU8(1);
  os->writeU8(1);
  os->writeU32(scaled ? first : 0);
  os->writeU32(scaled ? second : 0);
  os->writeU32(scaled && flag ? 1 : 0);
  writer->endMsg();
}

}  // namespace rfb
