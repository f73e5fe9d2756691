/*
 * Default handling of the messages both directions share: the peer's extension-state changes are
 * kept in the connection parameters' set of enabled names, extension messages are accepted unread,
 * and a close request becomes an exception.
 */
#include "rfb/protocol/MsgHandler.h"

#include "rfb/Exceptions.h"

namespace rfb {

void MsgHandler::peerExtensionState(const char* name, bool enabled) {
  if (!name) return;
  if (enabled) {
    // A name already in the set passes even at the limit, because enabling it again does not grow
    // the set.
    if (cp.peerEnabledExtensions.size() >= kMaxPeerExtensions &&
        cp.peerEnabledExtensions.count(name) == 0)
      throw ProtocolError("more than %zu extensions enabled by the server", kMaxPeerExtensions);
    cp.peerEnabledExtensions.insert(name);
  } else {
    cp.peerEnabledExtensions.erase(name);
  }
}

bool MsgHandler::extensionMessage(const char* name, rdr::InStream* is) {
  (void)name;
  (void)is;
  return true;
}

void MsgHandler::connClose(const char* reason, bool flag) { throw ConnCloseException(reason, flag); }

}  // namespace rfb
