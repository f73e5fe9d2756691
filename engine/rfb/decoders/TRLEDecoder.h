// rfb::TRLEDecoder: decodes TRLE rectangles, square tiles sent one after the
// other on the connection's stream, each raw, solid, a packed palette, plain
// runs or palette runs, in compact pixels. ZRLEDecoder reads the same tiles
// from its inflating stream.
//
// The last palette sent lasts for the decoder's (the connection's) life:
// sub-encodings 127 and 129 reuse it in later tiles and rectangles (before
// any palette they are raw pixels and plain runs). Indices pick one of its
// 128 slots modulo 128 whatever its size. Tiles are decoded into the
// reader's shared image buffer and drawn with one imageRect (fillRect for
// solid tiles) each. Resumable tile by tile: the stream's checkpoint is set
// after every drawn tile, and a tile whose data has not all arrived is
// decoded again from its sub-encoding byte; run tiles resume at their run
// in progress instead, the runs before it kept in the image buffer (it is
// requested at the same size on every call, so it neither moves nor loses
// them).
//
// The context is not owned and must outlive the decoder. Viewer thread only.
#ifndef RFB_TRLEDECODER_H
#define RFB_TRLEDECODER_H

#include <cstddef>
#include <cstdint>

#include "plat/Rect.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/TransFunctions.h"

namespace rfb {

class DecoderContext;

class TRLEDecoder : public Decoder {
 public:
  // How a pixel travels inside tiles: 1, 2 or 4 bytes as it is, or 3 bytes
  // that are the first (24A) or the last (24B) three of its 4-byte wire form.
  enum PixelVariant { kPixel8, kPixel16, kPixel24A, kPixel24B, kPixel32 };

  // tileSize: 16 for TRLE, 64 for ZRLE.
  TRLEDecoder(DecoderContext* context, int tileSize);

  bool readRect(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler,
                const PixelFormat& pf) override;

  // The tile form of pf's pixels. A 32-bit format travels in 3 bytes when
  // its channels leave the low or the high byte free; in the 3.x dialect
  // (version4 false) only for true colour of depth 24 or less, judged on
  // red, green and blue; in the 4.x dialect alpha counts too and a colour
  // map's index byte is never dropped. Pixel sizes other than 8, 16 and 32
  // bits throw rfb::ProtocolError.
  static PixelVariant pixelVariant(const PixelFormat& pf, bool version4);

 protected:
  // pixelVariant for the reader's dialect.
  PixelVariant variantFor(const PixelFormat& pf) const;

  // Decodes r's tiles from is in variant v: the body of readRect, also run
  // by ZRLEDecoder on its inflating stream. False when is ran short (it is
  // back at the start of the unfinished tile).
  bool readTiles(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler, PixelVariant v);

 private:
  class TileInput;

  template <class V>
  bool readTilesAs(const plat::Rect& r, rdr::InStream* is, RenderingHandler* handler);
  template <class V>
  bool readTile(TileInput& in, const plat::Rect& tile, RenderingHandler* handler);
  template <class V>
  bool readRaw(TileInput& in, const plat::Rect& tile, RenderingHandler* handler);
  // Keeps where a run tile stopped, `decoded` pixels in; returns false.
  bool suspend(uint8_t sub, int size, ptrdiff_t decoded);

  static constexpr size_t kNoResume = ~size_t(0);

  const int tileSize_;
  DecoderContext* const context_;
  void* tileBuf_;    // the reader's image buffer, valid during one call
  bool inProgress_;  // a rectangle is part-way through
  plat::Rect tile_;  // the tile being decoded
  // A run tile part-way: pixels decoded (kNoResume: none is), its
  // sub-encoding and palette size.
  size_t resumeAt_;
  uint8_t resumeSub_;
  int resumeSize_;
  uint32_t palette_[128];
  int paletteSize_;  // entries of the last palette sent; 0 before any
  // The vector loop widening raw 3-byte pixels for this call's variant
  // (null: none at this SIMD level, or not a 3-byte variant), and its
  // arguments.
  TranslateFunction widen_;
  const void* widenArgs_;
};

}  // namespace rfb

#endif  // RFB_TRLEDECODER_H
