// rfb::MsgHandler: the part of a message handler shared by both directions:
// the connection parameters, the 4.x extension state and messages, ConnClose
// and Sync. The connection implements it. One thread.
#ifndef RFB_MSGHANDLER_H
#define RFB_MSGHANDLER_H

#include <cstddef>
#include <cstdint>

#include "rfb/protocol/ConnectionParameters.h"

namespace rdr {
class InStream;
}

namespace rfb {

class MsgWriter;

class MsgHandler {
 public:
  // Most extension names the peer may have enabled at once; one more is a
  // protocol error, so a peer cannot grow the set without bound.
  static constexpr size_t kMaxPeerExtensions = 256;

  virtual ~MsgHandler() {}

  // The peer enabled or disabled an extension: kept in cp.peerEnabledExtensions.
  // Throws rfb::ProtocolError for a new name beyond kMaxPeerExtensions.
  virtual void peerExtensionState(const char* name, bool enabled);
  // An extension message's payload follows on is. True when it has been
  // read whole; false to be called again with more input. Default: true.
  virtual bool extensionMessage(const char* name, rdr::InStream* is);
  // Default: throws rfb::ConnCloseException(reason, flag).
  virtual void connClose(const char* reason, bool flag);
  virtual void sync(uint32_t id, bool ack) { (void)id; (void)ack; }
  virtual MsgWriter* getWriter() = 0;

  ConnectionParameters cp;
};

}  // namespace rfb

#endif  // RFB_MSGHANDLER_H
