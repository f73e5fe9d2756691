// rfb::CMsgReader: turns the server's bytes after the security handshake
// into calls on the connection's CMsgHandler, and the rectangles of updates
// into decoder calls. CMsgReaderV3 reads the 3.x dialect, CMsgReaderV4 the
// framed 4.x one; this base holds what both share: the message states common
// to the dialects, the rectangle layer (bounds checks, CopyRect, DesktopSize,
// the two cursor pseudo-encodings) and the decoders with their pixel buffer.
//
// Never waits: each call consumes what has arrived and answers false when
// input runs out mid-unit; the next call resumes from the stream's
// checkpoint or from progress kept here.
//
// The handler and (in 3.x) the stream are not owned and must outlive the
// reader. The reader owns its decoders, their shared pixel buffer and any
// cursor under construction. Viewer thread only.
#ifndef RFB_CMSGREADER_H
#define RFB_CMSGREADER_H

#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>

#include "plat/Rect.h"
#include "rdr/ByteReader.h"
#include "rdr/Exceptions.h"
#include "rfb/decoders/DecoderContext.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/protocol/MsgReader.h"

namespace rdr {
class FramedInStream;
class InStream;
}

namespace rfb {

class CMsgHandler;
class CursorWithAlpha;
class CursorWithMask;
class Decoder;
class PixelFormat;

class CMsgReader : public MsgReader, public DecoderContext, protected RenderingHandler {
 public:
  // Clipboard texts longer than this are read and dropped.
  static constexpr int32_t kMaxCutText = 262144;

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
  void* getImageBuf(int bytesPerPixel, int required, int requested = 0,
                    int* nPixels = nullptr) override;
  // The handler's connection parameters say which dialect is spoken.
  bool isVersion4OrLater() const override;

  // The connection's decoder for an encoding, made on first use; null when
  // none is registered.
  Decoder* getDecoder(int encoding) {
    // An update's rectangles mostly share one encoding: the last one is
    // asked first.
    if (lastDecoder_ && encoding == lastEncoding_) return lastDecoder_;
    return findDecoder(encoding);
  }

  CMsgHandler* getHandler() const { return handler; }
  rdr::InStream* getInStream() const { return is; }

 protected:
  // A state function reads one part of a message and answers true when it
  // is done (having set its successor, or null when the message or
  // rectangle is complete) or false when input ran out.
  typedef bool (CMsgReader::*State)();

  CMsgReader(CMsgHandler* handler, rdr::InStream* is);
  // Reads from `owned`, which the reader deletes after its decoders.
  CMsgReader(CMsgHandler* handler, std::unique_ptr<rdr::InStream> owned);

  void serverCutText(const char* text, int length) override;

  // Stores the next state; answers true so a state can end with it.
  template <class Reader>
  bool setState(bool (Reader::*next)()) {
    state_ = static_cast<State>(next);
    return true;
  }
  // Ends the current message or rectangle.
  bool finished() {
    state_ = nullptr;
    return true;
  }
  // Runs the current state: true (and the stream's checkpoint set) when it
  // completed; false when it ran out of input, rdr::BlockException included.
  // Throws rdr::NullStateException without a state.
  bool runState();
  // As runState(), leaving the checkpoint to the caller.
  bool runStateUncommitted();

  // ServerInit's checks and handler calls, once its fields are all read.
  void serverInitRead(int width, int height, const PixelFormat& pf, const char* name);
  // Throws rfb::ProtocolError "bad desktop size %dx%d" for a size the
  // connection does not accept.
  void checkDesktopSize(int width, int height) const;

  // Message states shared by both dialects.
  bool readSetColourMapEntries();
  bool readBell();
  bool readServerCutText();

  // The rectangle layer: rect_ and rectEncoding_ hold the header.
  bool readRect();
  bool readRectData();
  bool readCopyRect();
  bool readSetCursor();
  bool readSetCursorWithAlpha();

  // What inner decoders of a cursor with alpha draw through: the cursor
  // image under construction (nothing when there is none).
  void fillRect(const plat::Rect& r, uint32_t pixel) override;
  void imageRect(const plat::Rect& r, const void* pixels) override;
  void imageRect(const plat::Rect& r, const void* pixels, const PixelFormat* pf) override;
  void copyRect(const plat::Rect& r, int srcX, int srcY) override;

  // Declared first so that it is destroyed last, after the decoders that
  // may read from it.
  std::unique_ptr<rdr::InStream> ownedStream_;

  CMsgHandler* handler;
  rdr::InStream* is;
  // `is` as a stream of framed messages, set by a reader of them: a
  // rectangle whose message lies whole in the window is read with its
  // header as one unit.
  rdr::FramedInStream* framedIs_ = nullptr;

  State state_ = nullptr;
  int msgType_ = -1;
  plat::Rect rect_;
  int32_t rectEncoding_ = -1;
  // The rectangle whose header is read next was begun (beginRect called)
  // by an attempt that ran short and went back before that header.
  bool rectBegun_ = false;

 private:
  static constexpr int kIdealImageBufBytes = 16384;

  void checkCursorSize() const;
  // readRectData()'s work, inline in readRect() too.
  inline bool decodeRect();
  // Logs a rectangle with no pixels: rare, kept off readRect's path.
  __attribute__((noinline, cold)) void warnEmptyRect() const;
  Decoder* findDecoder(int encoding);
  // getImageBuf() for a request the buffer does not answer as it is.
  __attribute__((noinline)) void* sizeImageBuf(int bytesPerPixel, int required, int requested,
                                               int* nPixels);

  std::map<int32_t, Decoder*> decoders_;
  int32_t lastEncoding_ = 0;
  Decoder* lastDecoder_ = nullptr;  // decoders_'s entry for lastEncoding_
  uint32_t* imageBuf_ = nullptr;
  size_t imageBufBytes_ = 0;

  // ServerCutText in progress: the text is collected by textReader_, or,
  // above kMaxCutText, skipped (cutTextSkipLeft_ bytes still to skip).
  bool cutTextActive_ = false;
  int32_t cutTextLength_ = 0;
  int64_t cutTextSkipLeft_ = 0;
  rdr::ByteReader textReader_;

  // Cursors under construction, kept across attempts.
  std::unique_ptr<CursorWithMask> maskCursor_;
  std::unique_ptr<CursorWithAlpha> alphaCursor_;
  rdr::ByteReader cursorPixels_;
  rdr::ByteReader cursorMask_;
};

// Inline: it runs once or twice per message.
inline bool CMsgReader::runStateUncommitted() {
  if (!state_) throw rdr::NullStateException();
  try {
    return (this->*state_)();
  } catch (rdr::BlockException&) {
    return false;
  }
}

}  // namespace rfb

#endif  // RFB_CMSGREADER_H
