// rfb::CMsgWriterV3: the client message writer of protocol 3.3, 3.7 and 3.8:
// one-byte message types on the connection's plain output stream. The 4.x
// messages have no 3.x form: extension state and ConnClose write nothing,
// an extension message's payload goes to a discarding stream and its endMsg
// only flushes. Same ownership and thread rule as rfb::CMsgWriter.
#ifndef RFB_CMSGWRITERV3_H
#define RFB_CMSGWRITERV3_H

#include <memory>

#include "rfb/protocol/CMsgWriter.h"

namespace rdr {
class NullOutStream;
}

namespace rfb {

class CMsgWriterV3 : public CMsgWriter {
 public:
  CMsgWriterV3(ConnectionParameters* params, rdr::OutStream* os);
  ~CMsgWriterV3() override;

  // The single byte `shared`, no message type.
  void writeClientInit(bool shared) override;
  // Nothing at all when secondFlag is set: 3.x has no such request.
  void writeFramebufferUpdateRequest(const plat::Rect& r, bool incremental,
                                     bool secondFlag) override;

  void writeExtensionState(const char* name, bool enabled) override;
  rdr::OutStream* startExtensionMessage(const char* name) override;
  int maxExtensionPayload(const char* name) override;
  void writeConnClose(const char* reason, bool flag) override;

  void startMsg(int type) override;
  void endMsg() override;

 private:
  std::unique_ptr<rdr::NullOutStream> discardStream_;  // made on first use
};

}  // namespace rfb

#endif  // RFB_CMSGWRITERV3_H
