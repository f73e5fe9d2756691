// rfb::RawDecoder: the Raw encoding (0): every pixel of the rectangle sent
// as it is, rows top to bottom, in the server's pixel format (8, 16, 24 or
// 32 bits). rfb::ZlibDecoder reuses it to read its inflated pixels.
//
// Every pixel is drawn once, straight from the input stream's window: the
// decoder never copies pixels into a buffer of its own. It works in chunks
// of whole rows sized to the reader's ideal image buffer (16384 bytes). On
// a copying stream a chunk that arrives in pieces waits in the stream's
// buffer (kept from the checkpoint on) until it is whole, and is then drawn
// in one call together with the whole chunks buffered after it. Where the
// window cannot hold a chunk whole (a stream lending its blocks in place
// hands out each block as it comes, a 4.x frame ends, the buffer is
// smaller), the chunk is drawn in the pieces the window holds, and from
// then on until the chunk ends whatever arrives is drawn at once: the rest
// of a row, whole rows and the start of a row. Rows wider than a chunk make
// no chunks and are drawn the same way. The next call resumes at the next
// pixel; the stream's checkpoint is set after every drawn part, so nothing
// is read twice.
//
// A short run (under kMinRunBytes: a TCP segment's worth lent on its own,
// the end of a 4.x frame), and a pixel split by the end of the window, are
// carried in the decoder instead, and drawn once the carry reaches the end
// of its row (or of the first row ending past kMinRunBytes, at most
// kCarryBytes), or before a long run that follows: every draw takes the
// application's frame lock, which costs more than copying a few kilobytes
// that have just arrived. A handler that draws cheaply (its own memory, no
// lock) is handed every run of whole pixels as it comes, and only a split
// pixel is carried. Carried bytes are taken from the stream, so a call
// that returns false keeps them for the next.
//
// Viewer thread only.
#ifndef RFB_RAWDECODER_H
#define RFB_RAWDECODER_H

#include <cstddef>
#include <cstdint>

#include "rfb/decoders/Decoder.h"

namespace rfb {

class DecoderContext;

class RawDecoder : public Decoder {
 public:
  // Raw needs nothing of its context: it draws from the stream's buffer.
  explicit RawDecoder(DecoderContext* context);

  // Draws r from is with imageRect in the server format pf. True when the
  // rectangle is done (an empty one reads nothing); false, or
  // rdr::BlockException from the stream, when input is missing: the next
  // call continues at the first pixel not yet drawn. Pixels other than 8,
  // 16, 24 or 32 bits throw rfb::ProtocolError "unsupported bits per pixel".
  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  static Decoder* create(DecoderContext* context);

  // Bytes of pixels per chunk: the reader's ideal image-buffer size.
  static constexpr size_t kChunkBytes = 16384;
  // Runs shorter than this are carried and drawn with what follows.
  static constexpr size_t kMinRunBytes = 4096;
  // The most a carried run grows to before it is drawn.
  static constexpr size_t kCarryBytes = 16384;

 private:
  // readRect past the path of a piece drawn as it arrives.
  bool readRows(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf);
  // Whether the rectangle in progress is drawn as it arrives: the handler
  // draws cheaply, nothing is carried and no whole chunk is waited for.
  bool drawingArrivals() const;
  // Draws the window's first `pixels` whole pixels when they end inside
  // the row of the first pixel not yet drawn, or inside the row after it,
  // consumes them and sets the checkpoint after them: true. False, having
  // done nothing, for any other run (one reaching a row's end exactly,
  // spanning rows, or the rectangle's end: drawRun's).
  bool drawArrived(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                   uint64_t pixels, size_t bytesPerPixel);
  // Draws `count` pixels from `pixels`, from the first pixel not yet drawn
  // on, and counts them done; when they lie in is's window (is not null),
  // consumes each part once drawn and sets the checkpoint after it.
  void drawRun(const plat::Rect& r, const uint8_t* pixels, uint64_t count, size_t bytesPerPixel,
               RenderingHandler* handler, rdr::InStream* is);
  // Counts `count` pixels of the `left` still to draw as taken out of the
  // chunk in progress (and the chunks after it).
  void countTaken(uint64_t count, uint64_t left);
  // Sets the carry's target for a run starting at the first pixel not yet
  // drawn, carried because it is shorter than minRun bytes.
  void startCarry(int width, uint64_t left, size_t bytesPerPixel, size_t minRun);

  int rowsDone_ = 0;          // whole rows of the current rectangle drawn
  int columnsDone_ = 0;       // pixels of the next row drawn
  uint64_t chunkPixels_ = 0;  // pixels per chunk of the rectangle; 0: none
  uint64_t chunkLeft_ = 0;    // pixels of the chunk in progress not drawn
  bool inPieces_ = false;     // the chunk in progress was drawn in part
  bool cheap_ = false;        // the handler draws cheaply (asked at the rectangle's start)
  size_t carried_ = 0;        // bytes in carry_, from the first pixel not yet drawn
  size_t carryTarget_ = 0;    // bytes, whole pixels, at which the carry is drawn
  uint8_t carry_[kCarryBytes];
};

}  // namespace rfb

#endif  // RFB_RAWDECODER_H
