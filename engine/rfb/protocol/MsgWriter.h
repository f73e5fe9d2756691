// rfb::MsgWriter: the part of a message writer shared by both directions:
// message framing (startMsg/endMsg, one form per dialect) and the messages
// of the 4.x dialect (extension state, extension messages, ConnClose,
// Sync). The forms here are the 4.x ones; a 3.x writer overrides the ones
// its dialect lacks so that they put nothing on the wire.
//
// Every operation writes one whole message and flushes it, except
// startExtensionMessage, which leaves the message open for its caller to
// finish with endMsg. The parameters and the stream are not owned and must
// outlive the writer. Write failures are the stream's exceptions. Called on
// the connection's thread only.
#ifndef RFB_MSGWRITER_H
#define RFB_MSGWRITER_H

#include <cstdint>

namespace rdr {
class OutStream;
}

namespace rfb {

class ConnectionParameters;

class MsgWriter {
 public:
  // Longest name or reason on the wire; longer ones are cut to it.
  static const int kMaxNameLength = 255;

  virtual ~MsgWriter() {}

  // Tells the peer that the extension `name` is enabled or disabled.
  virtual void writeExtensionState(const char* name, bool enabled);
  // Opens an extension message for `name`; the caller writes the payload on
  // the stream returned and then calls endMsg.
  virtual rdr::OutStream* startExtensionMessage(const char* name);
  // How many payload bytes an extension message for `name` can take before
  // the stream must hand bytes on; 0 when none.
  virtual int maxExtensionPayload(const char* name);
  // Tells the peer the connection is closing; a null reason is sent empty.
  virtual void writeConnClose(const char* reason, bool flag);
  virtual void writeSync(uint32_t id, bool ack);

  // Opens a message of the given type; endMsg closes and flushes it.
  virtual void startMsg(int type) = 0;
  virtual void endMsg() = 0;

  rdr::OutStream* getOutStream() const { return os; }

  MsgWriter(const MsgWriter&) = delete;
  MsgWriter& operator=(const MsgWriter&) = delete;

 protected:
  MsgWriter(ConnectionParameters* params, rdr::OutStream* os) : params(params), os(os) {}

  // U8 length (cut to kMaxNameLength) and the bytes, no NUL; null is empty.
  void writeName(const char* name);

  ConnectionParameters* const params;
  rdr::OutStream* os;
};

}  // namespace rfb

#endif  // RFB_MSGWRITER_H
