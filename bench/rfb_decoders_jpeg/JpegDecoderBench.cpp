// Decoding a 1920x1080 photo-like JPEG (quality 75, 4:2:0) through
// rfb::JpegDecoder, beside the image library decoding the same bytes alone
// into a plain RGB buffer with the same fast integer DCT, and straight into
// a 32-bit frame (BM_LibraryAlone32, the limit of the translated frame,
// which the decoder fills in the frame's own layout): the decoder's cost is
// what it adds to the library (the goal is at most 1.1x).
//
// The decoder reads from a 16800-byte buffered stream as the bearer's, with
// the whole image there at once or arriving in 1460-byte pieces (one TCP
// segment each, the decoder suspending and resuming between them); also
// inside 4.x frames of 8 KiB arriving in such pieces. Its rows go into a
// frame in the rows' own format (a copy per row), or through the viewer's
// translator into a 32-bit application frame buffer (straight in its own
// layout, or as rows of RGB converted by the translator), or nowhere (the
// decoder's own cost).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <csetjmp>
#include <cstdio>
#include <cstring>
#include <random>
#include <vector>

#include <jpeglib.h>

#include "rdr/BufferedInStream.h"
#include "rdr/InStreamV4.h"
#include "rfb/decoders/JpegDecoder.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "viewersdk/PixelFormatTranslator.h"

namespace {

constexpr int kWidth = 1920;
constexpr int kHeight = 1080;
constexpr size_t kPiece = 1460;
constexpr size_t kFramePayload = 8192;

std::vector<uint8_t> photo() {
  std::vector<uint8_t> rgb(size_t(kWidth) * kHeight * 3);
  std::mt19937 random(7);
  std::uniform_int_distribution<int> noise(-10, 10);
  uint8_t* p = rgb.data();
  for (int y = 0; y < kHeight; ++y)
    for (int x = 0; x < kWidth; ++x) {
      int r = (x * 255) / kWidth, g = (y * 255) / kHeight, b = ((x ^ y) >> 3) & 0xFF;
      if ((x / 160 + y / 120) % 3 == 0) r = 255 - r;
      const int n = noise(random);
      *p++ = static_cast<uint8_t>(std::clamp(r + n, 0, 255));
      *p++ = static_cast<uint8_t>(std::clamp(g + n, 0, 255));
      *p++ = static_cast<uint8_t>(std::clamp(b - n, 0, 255));
    }
  return rgb;
}

std::vector<uint8_t> compressPhoto() {
  const std::vector<uint8_t> rgb = photo();
  jpeg_compress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_compress(&cinfo);
  unsigned char* out = nullptr;
  unsigned long size = 0;
  jpeg_mem_dest(&cinfo, &out, &size);
  cinfo.image_width = kWidth;
  cinfo.image_height = kHeight;
  cinfo.input_components = 3;
  cinfo.in_color_space = JCS_RGB;
  jpeg_set_defaults(&cinfo);
  jpeg_set_quality(&cinfo, 75, TRUE);
  jpeg_start_compress(&cinfo, TRUE);
  while (cinfo.next_scanline < cinfo.image_height) {
    JSAMPROW row = const_cast<JSAMPLE*>(&rgb[size_t(cinfo.next_scanline) * kWidth * 3]);
    jpeg_write_scanlines(&cinfo, &row, 1);
  }
  jpeg_finish_compress(&cinfo);
  jpeg_destroy_compress(&cinfo);
  std::vector<uint8_t> jpeg(out, out + size);
  free(out);
  return jpeg;
}

const std::vector<uint8_t>& image() {
  static const std::vector<uint8_t> jpeg = compressPhoto();
  return jpeg;
}

// 4.x frames of kFramePayload bytes around the image.
const std::vector<uint8_t>& framedImage() {
  static const std::vector<uint8_t> framed = [] {
    const std::vector<uint8_t>& jpeg = image();
    std::vector<uint8_t> out;
    for (size_t at = 0; at < jpeg.size(); at += kFramePayload) {
      const size_t n = std::min(kFramePayload, jpeg.size() - at);
      const unsigned header = (at + n == jpeg.size() ? 0x8000u : 0u) | unsigned(n);
      out.push_back(uint8_t(header >> 8));
      out.push_back(uint8_t(header));
      out.insert(out.end(), jpeg.begin() + at, jpeg.begin() + at + n);
    }
    return out;
  }();
  return framed;
}

// A 16800-byte buffered stream over a byte array of which only the first
// `arrived` bytes can be had so far.
class ArrivingStream : public rdr::BufferedInStream {
 public:
  ArrivingStream(const std::vector<uint8_t>& data, size_t arrived)
      : data_(data), arrived_(arrived) {}
  void arrive(size_t n) { arrived_ = std::min(data_.size(), arrived_ + n); }

 protected:
  size_t fillBuffer(uint8_t* dest, size_t maxLength) override {
    const size_t n = std::min(maxLength, arrived_ - taken_);
    memcpy(dest, data_.data() + taken_, n);
    taken_ += n;
    return n;
  }

 private:
  const std::vector<uint8_t>& data_;
  size_t arrived_;
  size_t taken_ = 0;
};

// `offset` bytes past the first 64-byte boundary in p.
uint8_t* alignedAt(uint8_t* p, size_t offset) {
  return p + (64 - reinterpret_cast<uintptr_t>(p) % 64) % 64 + offset;
}

// A frame in the rows' own format: each row is copied into place.
class RowFrame : public rfb::RenderingHandler {
 public:
  RowFrame() : pixels_(size_t(kWidth) * kHeight * 3) {}
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat*) override {
    memcpy(&pixels_[(size_t(r.tl.y) * kWidth + r.tl.x) * 3], pixels, size_t(r.width()) * 3);
  }

 private:
  std::vector<uint8_t> pixels_;
};

// The application's 32-bit frame buffer behind the viewer's translator.
// With `lends` its memory takes rows in its own layout; without, rows of
// RGB go through the translator (as for a frame of another layout).
// Its rows start `offset` bytes past a 64-byte boundary (the library
// writes 32-byte aligned rows past the cache).
class TranslatedFrame : public rfb::RenderingHandler, public qovviewersdk::TranslatorHost {
 public:
  explicit TranslatedFrame(bool lends = true, size_t offset = 16)
      : lends_(lends),
        memory_(size_t(kWidth) * kHeight * 4 + 128),
        pixels_(alignedAt(memory_.data(), offset)),
        translator_(this, rfb::PixelFormat::rgb888()) {}
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override {
    translator_.imageRectLocked(r, pixels, pf, QovViewerLockRectangleReasonUpdate);
  }
  const rfb::PixelFormat* directFormat(const plat::Rect&) override {
    return lends_ ? &rfb::PixelFormat::rgb888() : nullptr;
  }
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf, int* strideBytes) override {
    return translator_.lockDirect(r, pf, strideBytes, QovViewerLockRectangleReasonUpdate);
  }
  void unlockDirect(const plat::Rect& r, uint8_t* memory, bool) override {
    translator_.unlockDirect(r, memory, QovViewerLockRectangleReasonUpdate);
  }
  const rfb::PixelFormat& connectionPixelFormat() const override {
    return rfb::PixelFormat::rgb888();
  }
  rfb::ColourMap* connectionColourMap() const override { return nullptr; }
  const rfb::PixelFormat& frameBufferFormat() const override { return rfb::PixelFormat::rgb888(); }
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason) override {
    *strideBytes = kWidth * 4;
    return pixels_ + (size_t(r.tl.y) * kWidth + r.tl.x) * 4;
  }
  void unlockRectangle(const plat::Rect&, uint8_t*, QovViewerLockRectangleReason) override {}

 private:
  const bool lends_;
  std::vector<uint8_t> memory_;
  uint8_t* pixels_;
  qovviewersdk::PixelFormatTranslator translator_;
};

// The library alone, rows of `space` (`bytes` a pixel) written straight
// into a frame of that layout.
void libraryAlone(benchmark::State& state, J_COLOR_SPACE space, size_t bytes, size_t offset = 16) {
  const std::vector<uint8_t>& jpeg = image();
  std::vector<uint8_t> memory(size_t(kWidth) * kHeight * bytes + 128);
  uint8_t* out = alignedAt(memory.data(), offset);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  for (auto _ : state) {
    jpeg_mem_src(&cinfo, jpeg.data(), static_cast<unsigned long>(jpeg.size()));
    jpeg_read_header(&cinfo, TRUE);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.out_color_space = space;
    jpeg_start_decompress(&cinfo);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &out[size_t(cinfo.output_scanline) * kWidth * bytes];
      jpeg_read_scanlines(&cinfo, &row, 1);
    }
    jpeg_finish_decompress(&cinfo);
    benchmark::ClobberMemory();
  }
  jpeg_destroy_decompress(&cinfo);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
  state.counters["jpeg_bytes"] = double(jpeg.size());
}

void BM_LibraryAlone(benchmark::State& state) {
  libraryAlone(state, JCS_RGB, 3);
}
BENCHMARK(BM_LibraryAlone)->Unit(benchmark::kMillisecond);

// Into the 32-bit frame's layout (blue, green, red, pad in memory).
void BM_LibraryAlone32(benchmark::State& state) {
  libraryAlone(state, JCS_EXT_BGRX, 4);
}
BENCHMARK(BM_LibraryAlone32)->Unit(benchmark::kMillisecond);

// The same into a frame whose rows are 64-byte aligned.
void BM_LibraryAlone32Aligned(benchmark::State& state) {
  libraryAlone(state, JCS_EXT_BGRX, 4, 0);
}
BENCHMARK(BM_LibraryAlone32Aligned)->Unit(benchmark::kMillisecond);

// The library alone with its input arriving kPiece bytes at a time: a
// suspending source over the array that shows one more piece whenever the
// library runs out, the library's own best case for such arrivals.
struct PieceSource {
  jpeg_source_mgr pub;
  const uint8_t* data;
  size_t arrived;
  size_t size;
};

boolean suspend(j_decompress_ptr) {
  return FALSE;
}
void noOp(j_decompress_ptr) {}
void skip(j_decompress_ptr cinfo, long n) {
  cinfo->src->next_input_byte += n;
  cinfo->src->bytes_in_buffer -= size_t(n);
}

void showNextPiece(PieceSource* src) {
  src->arrived = std::min(src->size, src->arrived + kPiece);
  src->pub.bytes_in_buffer = size_t(src->data + src->arrived - src->pub.next_input_byte);
}

// Rows of `space` (`bytes` a pixel) into a frame of that layout whose rows
// start `offset` bytes past a 64-byte boundary.
void libraryAlonePieces(benchmark::State& state, J_COLOR_SPACE space, size_t bytes, size_t offset) {
  const std::vector<uint8_t>& jpeg = image();
  std::vector<uint8_t> memory(size_t(kWidth) * kHeight * bytes + 128);
  uint8_t* out = alignedAt(memory.data(), offset);
  jpeg_decompress_struct cinfo;
  jpeg_error_mgr err;
  cinfo.err = jpeg_std_error(&err);
  jpeg_create_decompress(&cinfo);
  PieceSource src;
  src.pub.init_source = noOp;
  src.pub.fill_input_buffer = suspend;
  src.pub.skip_input_data = skip;
  src.pub.resync_to_restart = jpeg_resync_to_restart;
  src.pub.term_source = noOp;
  cinfo.src = &src.pub;
  for (auto _ : state) {
    src.data = jpeg.data();
    src.size = jpeg.size();
    src.arrived = 0;
    src.pub.next_input_byte = jpeg.data();
    showNextPiece(&src);
    while (jpeg_read_header(&cinfo, TRUE) == JPEG_SUSPENDED) showNextPiece(&src);
    cinfo.dct_method = JDCT_IFAST;
    cinfo.out_color_space = space;
    while (!jpeg_start_decompress(&cinfo)) showNextPiece(&src);
    while (cinfo.output_scanline < cinfo.output_height) {
      JSAMPROW row = &out[size_t(cinfo.output_scanline) * kWidth * bytes];
      if (!jpeg_read_scanlines(&cinfo, &row, 1)) showNextPiece(&src);
    }
    while (!jpeg_finish_decompress(&cinfo)) showNextPiece(&src);
    benchmark::ClobberMemory();
  }
  jpeg_destroy_decompress(&cinfo);
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

void BM_LibraryAlonePieces(benchmark::State& state) {
  libraryAlonePieces(state, JCS_RGB, 3, 16);
}
BENCHMARK(BM_LibraryAlonePieces)->Unit(benchmark::kMillisecond);

// In pieces into the aligned 32-bit frame's layout: the limit of
// BM_DecoderTranslatedAlignedPieces, which pays the same suspensions.
void BM_LibraryAlone32AlignedPieces(benchmark::State& state) {
  libraryAlonePieces(state, JCS_EXT_BGRX, 4, 0);
}
BENCHMARK(BM_LibraryAlone32AlignedPieces)->Unit(benchmark::kMillisecond);

// One rectangle through the decoder, the input arriving `piece` bytes at a
// time (0: all at once), optionally framed.
void decode(benchmark::State& state, rfb::RenderingHandler* frame, size_t piece, bool framed) {
  const std::vector<uint8_t>& wire = framed ? framedImage() : image();
  rfb::JpegDecoder decoder;
  const plat::Rect r(0, 0, kWidth, kHeight);
  for (auto _ : state) {
    ArrivingStream in(wire, piece ? piece : wire.size());
    rdr::InStreamV4 v4(&in);
    rdr::InStream* is = framed ? static_cast<rdr::InStream*>(&v4) : &in;
    for (;;) {
      try {
        if (framed) v4.startMsg();
        if (decoder.readRect(r, is, frame, rfb::PixelFormat::rgb888())) break;
      } catch (rdr::BlockException&) {
      }
      in.arrive(piece);
    }
    benchmark::ClobberMemory();
  }
  state.SetItemsProcessed(state.iterations() * kWidth * kHeight);
}

// The decoder's own cost: rows decoded and handed to a handler that draws
// nothing.
void BM_DecoderNoDrawingWhole(benchmark::State& state) {
  rfb::RenderingHandler drawsNothing;
  decode(state, &drawsNothing, 0, false);
}
BENCHMARK(BM_DecoderNoDrawingWhole)->Unit(benchmark::kMillisecond);

void BM_DecoderRowFrameWhole(benchmark::State& state) {
  RowFrame frame;
  decode(state, &frame, 0, false);
}
BENCHMARK(BM_DecoderRowFrameWhole)->Unit(benchmark::kMillisecond);

void BM_DecoderRowFramePieces(benchmark::State& state) {
  RowFrame frame;
  decode(state, &frame, kPiece, false);
}
BENCHMARK(BM_DecoderRowFramePieces)->Unit(benchmark::kMillisecond);

void BM_DecoderRowFrameFramedPieces(benchmark::State& state) {
  RowFrame frame;
  decode(state, &frame, kPiece, true);
}
BENCHMARK(BM_DecoderRowFrameFramedPieces)->Unit(benchmark::kMillisecond);

void BM_DecoderTranslatedWhole(benchmark::State& state) {
  TranslatedFrame frame;
  decode(state, &frame, 0, false);
}
BENCHMARK(BM_DecoderTranslatedWhole)->Unit(benchmark::kMillisecond);

void BM_DecoderTranslatedPieces(benchmark::State& state) {
  TranslatedFrame frame;
  decode(state, &frame, kPiece, false);
}
BENCHMARK(BM_DecoderTranslatedPieces)->Unit(benchmark::kMillisecond);

// Into a frame whose rows are 64-byte aligned (beside BM_LibraryAlone32Aligned,
// and in pieces beside BM_LibraryAlone32AlignedPieces).
void BM_DecoderTranslatedAlignedWhole(benchmark::State& state) {
  TranslatedFrame frame(true, 0);
  decode(state, &frame, 0, false);
}
BENCHMARK(BM_DecoderTranslatedAlignedWhole)->Unit(benchmark::kMillisecond);

void BM_DecoderTranslatedAlignedPieces(benchmark::State& state) {
  TranslatedFrame frame(true, 0);
  decode(state, &frame, kPiece, false);
}
BENCHMARK(BM_DecoderTranslatedAlignedPieces)->Unit(benchmark::kMillisecond);

// The same frame taking rows of RGB through the translator.
void BM_DecoderTranslatedRowsWhole(benchmark::State& state) {
  TranslatedFrame frame(false);
  decode(state, &frame, 0, false);
}
BENCHMARK(BM_DecoderTranslatedRowsWhole)->Unit(benchmark::kMillisecond);

void BM_DecoderTranslatedRowsPieces(benchmark::State& state) {
  TranslatedFrame frame(false);
  decode(state, &frame, kPiece, false);
}
BENCHMARK(BM_DecoderTranslatedRowsPieces)->Unit(benchmark::kMillisecond);

}  // namespace
