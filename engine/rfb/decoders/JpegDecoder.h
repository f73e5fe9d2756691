// rfb::JpegDecoder: decodes rectangles sent as one complete JPEG image each
// (start-of-image to end-of-image marker, exactly the rectangle's size, three
// colour components) and draws every scanline as soon as it is decoded, as a
// one-row image in jpegPixelFormat() whatever the connection's format. When
// the handler lends the frame's memory (RenderingHandler::directFormat) in
// a 32-bit layout the image library can write, each scanline is decoded
// straight into it instead (or into a row of the decoder's own and copied
// in, where a pad byte must be cleared in a row the library would write past
// the cache), with the bytes a translation of the RGB row would give.
//
// The image library runs in its suspending mode over the stream's own window:
// when the bytes run out it stops at a point it can resume from, the stream's
// checkpoint is set there, and readRect answers false; the next call carries
// on from that point. Where the stream cannot show the bytes the library
// must re-read next to new ones (at the end of a 4.x frame, or of a full
// buffer), the few bytes of the unit in progress are carried in a buffer of
// the decoder's own. The stream ends up exactly after the image.
//
// One decompressor lives as long as the decoder and is reused for every
// image. Library errors become rfb::JpegException; an image of the wrong
// size or colour layout is an rfb::ProtocolError, found from its header
// before the library sizes any buffer from it. Viewer thread only.
#ifndef RFB_JPEGDECODER_H
#define RFB_JPEGDECODER_H

#include <cstddef>
#include <memory>

#include "plat/Exception.h"
#include "rfb/decoders/Decoder.h"

namespace rfb {

class DecoderContext;

// "JPEG error: " followed by the image library's message.
class JpegException : public plat::Exception {
 public:
  explicit JpegException(const char* libraryMessage);
};

// The rows' format: 24 bits per pixel, bytes red, green, blue.
const PixelFormat& jpegPixelFormat();

class JpegDecoder : public Decoder {
 public:
  // The library may use at most this much memory for one image; a larger
  // need (a progressive image's whole-image buffers) is a JpegException.
  static constexpr long kMaxLibraryMemory = 64L << 20;
  // Largest piece of input the library may need to see again after running
  // out of bytes (a marker segment, or the data of one block group) when it
  // has to be carried outside the stream.
  static constexpr size_t kMaxCarriedBytes = 256 << 10;

  // Throws JpegException when the library cannot set up a decompressor.
  JpegDecoder();
  ~JpegDecoder() override;
  JpegDecoder(const JpegDecoder&) = delete;
  JpegDecoder& operator=(const JpegDecoder&) = delete;

  // False when more input is needed (the stream back at its checkpoint,
  // progress kept). pf is not used. After an exception the next call starts
  // a new image.
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  // The factory registered for encoding 21; the context is not kept.
  static Decoder* create(DecoderContext* context);

  // The library's records and the input bookkeeping; opaque.
  struct Library;
  // How far runSteps got: the rectangle is done, the library ran out of
  // what it was given, or nothing more has arrived to give it.
  enum Progress { kDone, kSuspended, kNoInput };

 private:
  Progress runSteps(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler);
  bool feed(rdr::InStream* is, bool needMore);
  void settle(rdr::InStream* is);
  void restart();

  enum Step { kStartRect, kReadHeader, kStartDecompress, kReadScanlines, kFinishDecompress };

  std::unique_ptr<Library> lib_;
  Step step_ = kStartRect;
};

}  // namespace rfb

#endif  // RFB_JPEGDECODER_H
