// rfb::Extension: a named protocol extension of the 4.x dialect. It
// receives the extension messages addressed to its name, hears when the
// server enables or disables any extension name, and writes its own
// messages through the connection's writer (startExtensionMessage, payload,
// endMsg). Extensions are added to a connection's rfb::ExtensionMgr, which
// does not own them: an extension outlives every connection it is added to.
// Called on the connection's thread only.
#ifndef RFB_EXTENSION_H
#define RFB_EXTENSION_H

#include <cstdint>

namespace rdr {
class InStream;
}

namespace rfb {

class CConnection;

class Extension {
 public:
  virtual ~Extension() {}

  // The protocol name: a literal that outlives the extension.
  virtual const char* getName() = 0;
  // Reads the payload of one message from is. False when it is not all
  // there yet: the call is repeated from the payload's start once more
  // input has arrived, so nothing may be kept from a call that answers
  // false. A waiting read that runs out (rdr::BlockException) counts the
  // same.
  virtual bool handleMessage(rdr::InStream* is, CConnection* conn) = 0;
  // Called on every pass of the owner's loop while a writer exists.
  virtual void poll(CConnection* conn) { (void)conn; }
  // The server answered a Sync of ours.
  virtual void syncReply(CConnection* conn, uint32_t id) {
    (void)conn;
    (void)id;
  }
  virtual void attached(CConnection* conn) { (void)conn; }
  virtual void detached(CConnection* conn) { (void)conn; }
  // The server enabled or disabled the extension called `name` (any
  // extension, not only this one).
  virtual void peerEnabled(CConnection* conn, const char* name) {
    (void)conn;
    (void)name;
  }
  virtual void peerDisabled(CConnection* conn, const char* name) {
    (void)conn;
    (void)name;
  }
};

}  // namespace rfb

#endif  // RFB_EXTENSION_H
