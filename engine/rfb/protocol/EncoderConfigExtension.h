// rfb::EncoderConfigExtension: "EncoderConfig", through which the client
// tunes the server's encoder (payload: U16 encoding, U16 parameter, U32
// value; the engine sends JPEG quality as encoding 21, parameter 1). The
// server's messages to it are accepted unread. Owned by the connection that
// attaches it; stateless. Connection's thread only.
#ifndef RFB_ENCODERCONFIGEXTENSION_H
#define RFB_ENCODERCONFIGEXTENSION_H

#include "rfb/protocol/Extension.h"

namespace rfb {

class MsgWriter;

class EncoderConfigExtension : public Extension {
 public:
  const char* getName() override { return "EncoderConfig"; }
  bool handleMessage(rdr::InStream* is, CConnection* conn) override;

  // Sends one setting: the low 16 bits of encoding and parameter, and value.
  // A 3.x writer puts nothing on the wire but a flush.
  void writeEncoderConfig(MsgWriter* writer, int encoding, int parameter, int value);
};

}  // namespace rfb

#endif  // RFB_ENCODERCONFIGEXTENSION_H
