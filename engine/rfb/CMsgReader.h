// rfb::CMsgReader: turns the server's bytes after the security handshake
// into calls on the connection's CMsgHandler, and the rectangles of updates
// into decoder calls. CMsgReaderV3 reads the 3.x dialect, CMsgReaderV4 the
// framed 4.x one. Never waits: each call consumes what has arrived and
// answers false when input runs out mid-unit; the next call resumes from the
// stream's checkpoint or from progress kept here. Viewer thread only.
//
// The handler and (in 3.x) the stream are not owned and must outlive the
// reader. The reader owns its decoders, their shared pixel buffer and any
// cursor under construction.
#ifndef RFB_CMSGREADER_H
#define RFB_CMSGREADER_H

#include <cstdint>
#include <map>

#include "plat/Rect.h"
#include "rfb/MsgReader.h"
#include "rfb/RenderingHandler.h"

namespace rdr {
class InStream;
}

namespace rfb {

class CMsgHandler;
class Decoder;

class CMsgReader : public MsgReader, protected RenderingHandler {
 public:
  ~CMsgReader() override;

  // Reads ServerInit. True when it was handled; false (or rdr::BlockException)
  // when more input is needed.
  virtual bool readServerInit() = 0;
  // One step (3.x: a message, an update header or one rectangle; 4.x: one
  // framed message). False when the input ran out.
  virtual bool readMsg() = 0;

  // The decoders' shared pixel buffer: requested pixels cut to the ideal
  // 16384 bytes, raised to required pixels; never shrinks, contents not kept
  // when it grows. *nPixels (when not null) gets its capacity in pixels.
  // Throws rfb::ProtocolError when required pixels cannot be held.
  void* getImageBuf(int bytesPerPixel, int required, int requested = 0, int* nPixels = nullptr);

  // The connection's decoder for an encoding, made on first use; null when
  // none is registered.
  Decoder* getDecoder(int encoding);

  CMsgHandler* getHandler() const { return handler; }
  rdr::InStream* getInStream() const { return is; }

 protected:
  CMsgReader(CMsgHandler* handler, rdr::InStream* is);

  void serverCutText(const char* text, int length) override;

  CMsgHandler* handler;
  rdr::InStream* is;

 private:
  static const int kIdealImageBufBytes = 16384;

  std::map<int32_t, Decoder*> decoders_;
  uint32_t* imageBuf_;
  size_t imageBufBytes_;
};

}  // namespace rfb

#endif  // RFB_CMSGREADER_H
