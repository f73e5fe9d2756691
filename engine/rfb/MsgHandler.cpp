/*
 * Default handler behaviour: keeps the peer's enabled extension names as a set, accepts extension
 * messages without reading them, and turns ConnClose into an exception.
 */
#include "rfb/MsgHandler.h"

#include "rfb/Exceptions.h"

namespace rfb {

void MsgHandler::peerExtensionState(const char* name, bool enabled) {
  if (!name) return;
  if (enabled)
    cp.peerEnabledExtensions.insert(name);
  else
    cp.peerEnabledExtensions.erase(name);
}

bool MsgHandler::extensionMessage(const char* name, rdr::InStream* is) {
  (void)name;
  (void)is;
  return true;
}

void MsgHandler::connClose(const char* reason, bool flag) { throw ConnCloseException(reason, flag); }

}  // namespace rfb
