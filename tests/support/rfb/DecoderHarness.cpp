/*
 * Supplies a test renderer that keeps a packed frame in the job's pixel format and logs each draw
 * call, rejecting any rect outside the frame. decodeThrough wires a reader, that renderer and a
 * scripted stream together, feeds the encoded data per plan and decodes the job's rects in order.
 * The results of different splits are then compared whole: pixels, call log and completeness. The
 * remaining helpers build encoded input: big-endian integers, little-endian pixels and zlib data
 * flushed per call.
 */
#include "support/rfb/DecoderHarness.h"

#include <gtest/gtest.h>
#include <zlib.h>

#include <cstring>
#include <ostream>
#include <stdexcept>

#include "rdr/Exceptions.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/TransTables.h"

namespace support {

namespace {

std::string describeRect(const plat::Rect& r) {
  return std::to_string(r.tl.x) + "," + std::to_string(r.tl.y) + " " + std::to_string(r.width()) +
         "x" + std::to_string(r.height());
}

// Little-endian: bytes 04 03 02 01 with n 4 give 0x01020304.
uint32_t loadLE(const uint8_t* p, int n) {
  uint32_t v = 0;
  for (int i = n - 1; i >= 0; --i) v = (v << 8) | p[i];
  return v;
}

void storeLE(uint8_t* p, uint32_t v, int n) {
  for (int i = 0; i < n; ++i) p[i] = static_cast<uint8_t>(v >> (8 * i));
}

}  // namespace

// bytesPerPixel_ is bpp / 8, so 32 bpp gives 4 and a 10x10 frame 400 zeroed bytes.
FrameRenderer::FrameRenderer(const rfb::PixelFormat& pf, int width, int height)
    : pf(pf),
      width(width),
      height(height),
      bytesPerPixel_(pf.bpp / 8),
      frame_(static_cast<size_t>(width) * height * (pf.bpp / 8)) {}

// An empty rect passes; br may equal width or height, as it is exclusive. The throw stops the
// decode so nothing writes outside frame_.
void FrameRenderer::check(const plat::Rect& r, const char* what) {
  if (r.tl.x < 0 || r.tl.y < 0 || r.br.x > width || r.br.y > height || r.br.x < r.tl.x ||
      r.br.y < r.tl.y) {
    ADD_FAILURE() << what << " outside the frame: " << describeRect(r);
    throw std::runtime_error("drawing outside the frame");
  }
}

uint32_t FrameRenderer::pixel(int x, int y) const {
  // The offset (y * width + x) * bytesPerPixel_ is computed in size_t so large frames do not
  // overflow int.
  return loadLE(&frame_[(static_cast<size_t>(y) * width + x) * bytesPerPixel_], bytesPerPixel_);
}

void FrameRenderer::setPixel(int x, int y, uint32_t value) {
  storeLE(&frame_[(static_cast<size_t>(y) * width + x) * bytesPerPixel_], value, bytesPerPixel_);
}

void FrameRenderer::fillRect(const plat::Rect& r, uint32_t pixel) {
  check(r, "fillRect");
  calls_.push_back("fill " + describeRect(r) + " #" + std::to_string(pixel));
  for (int y = r.tl.y; y < r.br.y; ++y)
    for (int x = r.tl.x; x < r.br.x; ++x) setPixel(x, y, pixel);
}

void FrameRenderer::imageRect(const plat::Rect& r, const void* pixels) {
  imageRect(r, pixels, nullptr);
}

void FrameRenderer::imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* src) {
  check(r, "imageRect");
  calls_.push_back(std::string(src ? "image(pf) " : "image ") + describeRect(r));
  const uint8_t* in = static_cast<const uint8_t*>(pixels);
  // Source pixels are stepped by the source format's size when one is given, else by the frame's.
  const int inBytes = src ? src->bpp / 8 : bytesPerPixel_;
  for (int y = r.tl.y; y < r.br.y; ++y)
    for (int x = r.tl.x; x < r.br.x; ++x, in += inBytes) {
      uint32_t v = loadLE(in, inBytes);
      // Conversion runs only when the formats differ; an equal format copies values unchanged.
      if (src && !(*src == pf)) {
        if (src->bpp == 24) v = in[0] | (in[1] << 8) | (in[2] << 16);
        else if (src->bigEndian && inBytes > 1) v = __builtin_bswap32(v) >> (32 - 8 * inBytes);
        rfb::ColourWithAlpha c = rfb::colourFromPixel(*src, nullptr, v);
        v = rfb::pixelFromColour(pf, nullptr, c);
        // Swapped back so the bytes stored little-endian follow the frame's big-endian order.
        if (pf.bigEndian && bytesPerPixel_ > 1) v = __builtin_bswap32(v) >> (32 - 8 * bytesPerPixel_);
      }
      setPixel(x, y, v);
    }
}

void FrameRenderer::copyRect(const plat::Rect& r, int srcX, int srcY) {
  check(r, "copyRect");
  check(plat::Rect::fromXYWH(srcX, srcY, r.width(), r.height()), "copyRect source");
  calls_.push_back("copy " + describeRect(r) + " from " + std::to_string(srcX) + "," +
                   std::to_string(srcY));
  // The copy is taken from a snapshot, so overlapping source and destination read the old pixels:
  // moving rows 0-1 down to rows 1-2 does not smear row 0.
  Bytes copy = frame_;
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x)
      memcpy(&frame_[((static_cast<size_t>(r.tl.y) + y) * width + r.tl.x + x) * bytesPerPixel_],
             &copy[((static_cast<size_t>(srcY) + y) * width + srcX + x) * bytesPerPixel_],
             bytesPerPixel_);
}

void PrintTo(const DecodeResult& r, std::ostream* os) {
  *os << (r.complete ? "complete" : "incomplete") << ", " << r.pixels.size() << " frame bytes";
}

namespace {
template <typename Stream>
DecodeResult decodeThrough(Stream& in, const DecodeJob& job, const Plan& plan) {
  DecoderOnlyReader reader(&in);
  FrameRenderer frame(job.pf, job.frameWidth, job.frameHeight);
  if (!job.initialFrame.empty()) {
    Bytes init = job.initialFrame;
    // resize pads a short initial frame with zero bytes and cuts a long one, so the loads below
    // stay in range.
    init.resize(frame.bytes().size());
    for (int y = 0; y < job.frameHeight; ++y)
      for (int x = 0; x < job.frameWidth; ++x) {
        const size_t at = (static_cast<size_t>(y) * job.frameWidth + x) * (job.pf.bpp / 8);
        frame.setPixel(x, y, loadLE(&init[at], job.pf.bpp / 8));
      }
  }
  rfb::Decoder* decoder = reader.getDecoder(job.encoding);
  if (!decoder) throw std::runtime_error("no decoder registered for the encoding");
  size_t next = 0;
  DecodeResult result;
  // next lives outside the step, so rects finished in an earlier attempt are not decoded again;
  // the checkpoint after each one means a retry resumes at the first unfinished rect.
  result.complete = feedInChunks(in, job.data, plan, [&](rdr::InStream& s) {
    while (next < job.rects.size()) {
      if (!decoder->readRect(job.rects[next], &s, &frame, job.pf)) return false;
      s.setCheckpoint();
      ++next;
    }
    return true;
  });
  result.pixels = frame.bytes();
  result.calls = frame.calls();
  return result;
}

}  // namespace

DecodeResult decodeWith(const DecodeJob& job, const Plan& plan) {
  ScriptedInStream in;
  return decodeThrough(in, job, plan);
}

DecodeResult decodeLent(const DecodeJob& job, const Plan& plan, size_t block) {
  LentBlocksInStream in;
  // Each arrival is lent as blocks of at most `block` bytes; 0 keeps one block per arrival.
  in.splitArrivals(block);
  return decodeThrough(in, job, plan);
}

DecodeResult decodeWhole(const DecodeJob& job) { return decodeWith(job, {job.data.size()}); }

void expectSameForEverySplit(const DecodeJob& job, size_t maxExhaustive) {
  // Inputs up to maxExhaustive try every split; longer ones try 64 random plans of 1 to 1460
  // bytes, from a fixed seed so a failure repeats.
  const std::vector<Plan> plans = job.data.size() <= maxExhaustive
                                      ? everySplit(job.data.size())
                                      : randomSplits(job.data.size(), 64, 12345, 1460);
  const DecodeResult whole = decodeWith(job, plans.front());
  EXPECT_TRUE(whole.complete);
  for (size_t i = 1; i < plans.size(); ++i) {
    SCOPED_TRACE("arrivals " + describe(plans[i]));
    const DecodeResult split = decodeWith(job, plans[i]);
    // ASSERT stops at the first plan that differs, so one bad split reports once.
    ASSERT_EQ(whole, split);
  }
}

// putBE(out, 0x0102, 2) appends 01 02.
void putBE(Bytes& out, uint64_t value, int bytes) {
  for (int i = bytes - 1; i >= 0; --i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

void putPixel(Bytes& out, uint32_t value, int bytesPerPixel) {
  for (int i = 0; i < bytesPerPixel; ++i) out.push_back(static_cast<uint8_t>(value >> (8 * i)));
}

// Value-initialised, so zalloc, zfree and opaque are null and zlib uses its default allocator.
Deflater::Deflater(int level) : stream_(new z_stream()) {
  z_stream* zs = static_cast<z_stream*>(stream_);
  if (deflateInit(zs, level) != Z_OK) throw std::runtime_error("deflateInit");
}

Deflater::~Deflater() {
  z_stream* zs = static_cast<z_stream*>(stream_);
  deflateEnd(zs);
  delete zs;
}

Bytes Deflater::compress(const Bytes& plain) {
  z_stream* zs = static_cast<z_stream*>(stream_);
  // Room for deflateBound plus 64 bytes, so a single deflate call can take all the input.
  Bytes out(deflateBound(zs, plain.size()) + 64);
  zs->next_in = const_cast<Bytef*>(plain.data());
  zs->avail_in = static_cast<uInt>(plain.size());
  zs->next_out = out.data();
  zs->avail_out = static_cast<uInt>(out.size());
  // Z_SYNC_FLUSH ends each result on a byte boundary but keeps the stream open, so successive
  // results continue one zlib stream and must be inflated in order.
  if (deflate(zs, Z_SYNC_FLUSH) != Z_OK || zs->avail_in != 0) throw std::runtime_error("deflate");
  out.resize(out.size() - zs->avail_out);
  return out;
}

}  // namespace support
