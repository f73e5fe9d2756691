// rfb::CMsgReaderV3: the server message reader of protocol 3.3, 3.7 and 3.8:
// one-byte message types on a plain byte stream, rectangles counted by
// their FramebufferUpdate header. See CMsgReader.h for ownership, the
// resumption rule and the thread rule.
#ifndef RFB_CMSGREADERV3_H
#define RFB_CMSGREADERV3_H

#include "rfb/protocol/CMsgReader.h"

namespace rfb {

class CMsgReaderV3 : public CMsgReader {
 public:
  // Reads from `is` (not owned) and reports to `handler` (not owned).
  CMsgReaderV3(CMsgHandler* handler, rdr::InStream* is);

  // ServerInit: size, pixel format, then a name of at most 256 bytes. True
  // once the handler has had setDesktopSize, setPixelFormat, setName and
  // serverInit; false when more input is needed (nothing is reported then).
  // Throws rfb::ProtocolError for a size the connection does not accept or
  // a bad pixel format, rdr::StringTooLongException for a longer name.
  bool readServerInit() override;
  // One message, one update header or one rectangle of an update. False
  // when the input ran out; the next call resumes.
  bool readMsg() override;

 private:
  bool readMsgType();
  bool readFramebufferUpdate();
  bool readRectHeader();

  // Rectangles still to come in the current update; -1 outside one.
  int rectsLeft_ = -1;
};

}  // namespace rfb

#endif  // RFB_CMSGREADERV3_H
