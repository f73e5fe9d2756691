// rfb::CMsgWriterV4: the client message writer of the 4.x dialect: two-byte
// message types, each message one framed message whose last frame carries
// the end-of-message bit. The writer owns the framed stream it makes over
// the connection's output stream; that stream is not owned and must outlive
// the writer. Same thread rule as rfb::CMsgWriter.
#ifndef RFB_CMSGWRITERV4_H
#define RFB_CMSGWRITERV4_H

#include <memory>

#include "rfb/protocol/CMsgWriter.h"

namespace rdr {
class OutStreamV4;
}

namespace rfb {

class CMsgWriterV4 : public CMsgWriter {
 public:
  CMsgWriterV4(ConnectionParameters* params, rdr::OutStream* os);
  ~CMsgWriterV4() override;

  void writeClientInit(bool shared) override;
  void writeFramebufferUpdateRequest(const plat::Rect& r, bool incremental,
                                     bool secondFlag) override;

  // Begins a framed message and writes the type as a U16.
  void startMsg(int type) override;
  // Ends the framed message and flushes the stream beneath.
  void endMsg() override;

 private:
  std::unique_ptr<rdr::OutStreamV4> framed_;
};

}  // namespace rfb

#endif  // RFB_CMSGWRITERV4_H
