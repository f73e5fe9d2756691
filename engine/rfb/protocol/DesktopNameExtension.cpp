/*
 * Handles the server's desktop rename. One shared instance reads a length-prefixed name and passes
 * it to the connection.
 */
#include "rfb/protocol/DesktopNameExtension.h"

#include "rdr/InStream.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/ConnectionParameters.h"

namespace rfb {

DesktopNameExtension* DesktopNameExtension::instance() {
  static DesktopNameExtension* const ext = new DesktopNameExtension;
  return ext;
}

bool DesktopNameExtension::handleMessage(rdr::InStream* is, CConnection* conn) {
  // 256 bytes fit the largest U8 length, 255, plus the terminator.
  char name[256];
  const uint8_t n = is->readU8();
  is->readBytesInto(name, n);
  name[n] = '\0';
  conn->setName(ConnectionParameters::fromServerString(name));
  return true;
}

}  // namespace rfb
