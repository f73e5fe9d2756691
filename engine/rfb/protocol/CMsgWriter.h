// rfb::CMsgWriter: writes the client's messages to the server: ClientInit,
// SetPixelFormat, SetEncodings, FramebufferUpdateRequest, KeyEvent,
// PointerEvent and ClientCutText, in the dialect of the subclass
// (rfb::CMsgWriterV3 or rfb::CMsgWriterV4). As an rfb::InputHandler it
// writes key, pointer and clipboard events straight to the server.
//
// The connection creates the writer once the security result has succeeded
// and owns it. Every message is written whole and flushed. The connection
// parameters (read for the frame size, the encodings to ask for and the
// clipboard rules) and the stream are not owned. Connection's thread only.
#ifndef RFB_CMSGWRITER_H
#define RFB_CMSGWRITER_H

#include <cstdint>

#include "plat/Rect.h"
#include "rfb/protocol/InputHandler.h"
#include "rfb/protocol/MsgWriter.h"

namespace rfb {

class PixelFormat;

class CMsgWriter : public MsgWriter, public InputHandler {
 public:
  virtual void writeClientInit(bool shared) = 0;
  // Asks the server for pixels in pf. The caller stores pf in the
  // parameters itself (through the handler's setPixelFormat).
  virtual void writeSetPixelFormat(const PixelFormat& pf);
  // The encodings as given (at most 65535 of them are sent).
  virtual void writeSetEncodings(int count, const int* encodings);
  // The list built from the registered decoders around `preferred`: the
  // preferred encoding, CopyRect when the parameters ask for it, its
  // equivalents, every other decoder's encoding, then the cursor and
  // desktop-size pseudo-encodings the parameters accept.
  virtual void writeSetEncodings(int preferred);
  virtual void writeFramebufferUpdateRequest(const plat::Rect& r, bool incremental,
                                             bool secondFlag) = 0;
  virtual void writeKeyEvent(uint32_t key, bool down);
  // Absolute positions are clamped into the frame; they are dropped while
  // the frame size is not yet known (before ServerInit). A relative event is
  // a "RelPtr" extension message carrying the movement as it is.
  virtual void writePointerEvent(const plat::Point& position, int buttonMask, bool relative);
  // length bytes of UTF-8, converted by the parameters' clipboard rule;
  // nothing when the parameters disable the clipboard.
  virtual void writeClientCutText(const char* text, int length);

  void keyEvent(uint32_t key, bool down) override { writeKeyEvent(key, down); }
  void pointerEvent(const plat::Point& position, int buttonMask, bool relative) override {
    writePointerEvent(position, buttonMask, relative);
  }
  void clientCutText(const char* text, int length) override { writeClientCutText(text, length); }

 protected:
  CMsgWriter(ConnectionParameters* params, rdr::OutStream* os) : MsgWriter(params, os) {}

  // Message types of both dialects.
  enum MsgType {
    kSetPixelFormat = 0,
    kSetEncodings = 2,
    kFramebufferUpdateRequest = 3,
    kKeyEvent = 4,
    kPointerEvent = 5,
    kClientCutText = 6,
    kClientInit4 = 16,
  };
};

}  // namespace rfb

#endif  // RFB_CMSGWRITER_H
