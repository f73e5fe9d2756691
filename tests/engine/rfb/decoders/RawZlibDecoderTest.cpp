// Raw and Zlib: chunking by rows, drawing in place, resuming inside a chunk,
// the zlib stream running on across rectangles and the two dialects' forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FramedDecode.h"
#include "rdr/MemInStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rfb/DecoderHarness.h"

namespace {

using support::Bytes;

const rfb::PixelFormat kRgb888(32, 24, false, true, 255, 255, 255, 16, 8, 0);
const rfb::PixelFormat kRgb565(16, 16, false, true, 31, 63, 31, 11, 5, 0);

// n bytes that differ from their neighbours, so a misplaced byte shows.
Bytes pattern(size_t n, uint32_t seed = 1) {
  Bytes out(n);
  for (size_t i = 0; i < n; ++i) {
    seed = seed * 1103515245u + 12345u;
    out[i] = static_cast<uint8_t>(seed >> 16);
  }
  return out;
}

Bytes concat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

// The frame a decoder should leave when `pixels` (row-major, packed) cover r.
Bytes frameWith(const support::DecodeJob& job, const plat::Rect& r, const Bytes& pixels) {
  const size_t bpp = job.pf.bpp / 8;
  Bytes frame(static_cast<size_t>(job.frameWidth) * job.frameHeight * bpp);
  for (int y = 0; y < r.height(); ++y)
    std::copy(
        pixels.begin() + static_cast<std::ptrdiff_t>(y * r.width() * bpp),
        pixels.begin() + static_cast<std::ptrdiff_t>((y + 1) * r.width() * bpp),
        frame.begin() + static_cast<std::ptrdiff_t>(
                            ((r.tl.y + y) * static_cast<size_t>(job.frameWidth) + r.tl.x) * bpp));
  return frame;
}

// A 100 x 300 rectangle of 32-bit pixels: 16384 bytes hold 40 rows, so the
// chunks are 7 of 40 rows and one of 20.
std::vector<std::string> rawCalls(std::initializer_list<int> heights) {
  std::vector<std::string> calls;
  int top = 0;
  for (int h : heights) {
    calls.push_back("image 0," + std::to_string(top) + " 100x" + std::to_string(h));
    top += h;
  }
  return calls;
}

TEST(RawDecoderTest, DrawsChunksOfWholeRowsSizedToTheImageBuffer) {
  const plat::Rect r(0, 0, 100, 300);
  const support::DecodeJob job{rfb::encodingRaw, kRgb888, 100, 300, {r}, pattern(100 * 300 * 4)};
  // The stream's default buffer holds one chunk at a time.
  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(rawCalls({40, 40, 40, 40, 40, 40, 40, 20}), whole.calls);
  EXPECT_EQ(job.data, whole.pixels);

  // However the data arrives, each row is drawn once, and calls begin and
  // end only where chunks do.
  for (const support::Plan& plan : support::randomSplits(job.data.size(), 16, 99, 5000)) {
    SCOPED_TRACE(support::describe(plan));
    const support::DecodeResult split = support::decodeWith(job, plan);
    ASSERT_TRUE(split.complete);
    EXPECT_EQ(job.data, split.pixels);
    int top = 0;
    for (const std::string& call : split.calls) {
      int x, y, w, h;
      ASSERT_EQ(4, sscanf(call.c_str(), "image %d,%d %dx%d", &x, &y, &w, &h)) << call;
      EXPECT_EQ(top, y);
      EXPECT_TRUE(h % 40 == 0 || y + h == 300) << call;
      top = y + h;
    }
    EXPECT_EQ(300, top);
  }
}

// Records where each drawn chunk lies in memory.
class PointerRecorder : public rfb::RenderingHandler {
 public:
  void imageRect(const plat::Rect& r, const void* pixels) override {
    rects.push_back(r);
    pointers.push_back(static_cast<const uint8_t*>(pixels));
  }
  std::vector<plat::Rect> rects;
  std::vector<const uint8_t*> pointers;
};

TEST(RawDecoderTest, DrawsStraightFromTheStreamBufferWhenTheDataHasArrived) {
  // A stream that holds the whole rectangle: every chunk of it is drawn in
  // place in one call, and the stream ends after the last pixel.
  const Bytes data = pattern(100 * 300 * 4);
  rdr::MemInStream in(data.data(), data.size());
  support::DecoderOnlyReader reader(&in);
  PointerRecorder handler;
  ASSERT_TRUE(reader.getDecoder(rfb::encodingRaw)
                  ->readRect(plat::Rect(0, 0, 100, 300), &in, &handler, kRgb888));
  EXPECT_EQ(std::vector<plat::Rect>{plat::Rect(0, 0, 100, 300)}, handler.rects);
  EXPECT_EQ(std::vector<const uint8_t*>{data.data()}, handler.pointers);
  EXPECT_EQ(static_cast<int64_t>(data.size()), in.pos());
}

// Records where each drawn chunk lies and copies its pixels into a frame of
// the rectangle's width at once, while they are valid.
class CopyingRecorder : public PointerRecorder {
 public:
  CopyingRecorder(int width, size_t bytes) : width_(width), frame(bytes) {}
  void imageRect(const plat::Rect& r, const void* pixels) override {
    PointerRecorder::imageRect(r, pixels);
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    std::copy(p, p + size_t(r.area()) * 4,
              frame.begin() + std::ptrdiff_t(size_t(r.tl.y) * width_ * 4));
  }

 private:
  const int width_;

 public:
  Bytes frame;
};

TEST(RawDecoderTest, ChunksArrivingInPiecesAreDrawnFromTheStreamBuffer) {
  // Whatever the pieces, a chunk the stream's buffer can hold waits there
  // until it is whole and is drawn in place; a row wider than the buffer is
  // gathered in the reader's image buffer. Either way every byte lands
  // where it belongs, each row drawn once.
  struct Case {
    int width, height;
    size_t piece;
    bool gathered;
  } cases[] = {
      {100, 300, 1, false},    {100, 300, 7, false},   {100, 300, 1460, false},
      {100, 300, 4096, false}, {5000, 3, 1460, true},  {5000, 3, 16384, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height) + " in pieces of " +
                 std::to_string(c.piece));
    const Bytes data = pattern(size_t(c.width) * c.height * 4, uint32_t(c.piece));
    const plat::Rect r(0, 0, c.width, c.height);
    support::ScriptedInStream in;
    support::DecoderOnlyReader reader(&in);
    rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
    CopyingRecorder handler(c.width, data.size());
    size_t at = 0;
    bool done = false;
    while (!done) {
      ASSERT_LT(at, data.size()) << "stalls with everything arrived";
      const size_t n = std::min(c.piece, data.size() - at);
      in.arrive(data.data() + at, n);
      at += n;
      done = decoder->readRect(r, &in, &handler, kRgb888);
    }
    EXPECT_EQ(data, handler.frame);
    const uint8_t* imageBuffer = static_cast<const uint8_t*>(reader.getImageBuf(4, c.width));
    int top = 0;
    for (size_t i = 0; i < handler.rects.size(); ++i) {
      EXPECT_EQ(top, handler.rects[i].tl.y);
      top = handler.rects[i].br.y;
      EXPECT_EQ(c.gathered, handler.pointers[i] == imageBuffer) << i;
    }
    EXPECT_EQ(c.height, top);
  }
}

TEST(RawDecoderTest, ResumesInsideAChunkAtEverySplit) {
  // Two rectangles of 16-bit pixels, one of them empty, small enough for
  // every split; each is drawn once, in one chunk.
  const plat::Rect r1(1, 2, 8, 7), empty(3, 3, 3, 9), r2(0, 8, 9, 10);
  const Bytes p1 = pattern(7 * 5 * 2, 3), p2 = pattern(9 * 2 * 2, 4);
  support::DecodeJob job{rfb::encodingRaw, kRgb565, 9, 10, {r1, empty, r2}, concat({p1, p2})};
  Bytes expected = frameWith(job, r1, p1);
  const Bytes second = frameWith(job, r2, p2);
  for (size_t i = 0; i < expected.size(); ++i) expected[i] |= second[i];

  for (const support::Plan& plan : support::everySplit(job.data.size())) {
    SCOPED_TRACE(support::describe(plan));
    const support::DecodeResult result = support::decodeWith(job, plan);
    ASSERT_TRUE(result.complete);
    EXPECT_EQ(expected, result.pixels);
    EXPECT_EQ((std::vector<std::string>{"image 1,2 7x5", "image 0,8 9x2"}), result.calls);
  }
}

TEST(RawDecoderTest, RowsWiderThanTheStreamBufferArriveInPieces) {
  // One 32-bit row of 5000 pixels is 20000 bytes, more than the 16800 the
  // input stream can hold: each row is gathered in the image buffer.
  const plat::Rect r(0, 0, 5000, 3);
  support::DecodeJob job{rfb::encodingRaw, kRgb888, 5000, 3, {r}, pattern(5000 * 3 * 4)};
  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(job.data, whole.pixels);
  EXPECT_EQ((std::vector<std::string>{"image 0,0 5000x1", "image 0,1 5000x1", "image 0,2 5000x1"}),
            whole.calls);
  support::expectSameForEverySplit(job);
}

TEST(RawDecoderTest, DrawsPacked24BitPixels) {
  const rfb::PixelFormat rgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  const plat::Rect r(1, 1, 4, 3);
  support::DecodeJob job{rfb::encodingRaw, rgb24, 5, 4, {r}, pattern(3 * 2 * 3)};
  EXPECT_EQ(frameWith(job, r, job.data), support::decodeWhole(job).pixels);
  support::expectSameForEverySplit(job);
}

// Zlib data of the 3.x dialect: a U32 length, then the compressed bytes.
Bytes withLength(const Bytes& compressed) {
  Bytes out;
  support::putBE(out, compressed.size(), 4);
  out.insert(out.end(), compressed.begin(), compressed.end());
  return out;
}

TEST(ZlibDecoderTest, TheZlibStreamRunsOnAcrossRectangles) {
  // The second rectangle repeats the first, so its compressed form is mostly
  // references back into the first one's data: only an inflater that has
  // kept its dictionary can decode it.
  const plat::Rect r1(0, 0, 12, 6), r2(0, 6, 12, 12);
  const Bytes pixels = pattern(12 * 6 * 4, 5);
  support::Deflater deflater;
  const Bytes z1 = deflater.compress(pixels);
  const Bytes z2 = deflater.compress(pixels);
  ASSERT_LT(z2.size() * 4, z1.size());
  support::DecodeJob job{
      rfb::encodingZlib, kRgb888, 12, 12, {r1, r2}, concat({withLength(z1), withLength(z2)})};

  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(concat({pixels, pixels}), whole.pixels);
  support::expectSameForEverySplit(job);
}

TEST(ZlibDecoderTest, DropsWhatIsLeftOfARectanglesDataAndGoesOnAfterIt) {
  // The first rectangle's data inflates to more than its pixels, in two
  // flushed pieces, both inside its length; the second must start after it.
  const plat::Rect r1(0, 0, 6, 2), r2(0, 2, 6, 4);
  const Bytes p1 = pattern(6 * 2 * 2, 6), p2 = pattern(6 * 2 * 2, 7);
  support::Deflater deflater;
  const Bytes first = concat(
      {deflater.compress(concat({p1, pattern(300, 8)})), deflater.compress(pattern(5000, 9))});
  const Bytes second = deflater.compress(p2);
  support::DecodeJob job{
      rfb::encodingZlib, kRgb565, 6, 4, {r1, r2}, concat({withLength(first), withLength(second)})};

  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(concat({p1, p2}), whole.pixels);
  support::expectSameForEverySplit(job);
}

TEST(ZlibDecoderTest, OnAFramedStreamTheDataRunsToTheEndOfTheMessage) {
  // No length field; the first message carries flushed data beyond the
  // pixels and is cut into small frames; the stream still runs on.
  const plat::Rect r1(0, 0, 5, 3), r2(0, 3, 5, 6);
  const Bytes p1 = pattern(5 * 3 * 4, 10), p2 = pattern(5 * 3 * 4, 11);
  support::Deflater deflater;
  const Bytes z1 = concat({deflater.compress(p1), deflater.compress(pattern(40, 12))});
  const Bytes z2 = deflater.compress(concat({p1, p2}));
  const Bytes data = concat({support::framedMessage(z1, 7), support::framedMessage(z2, 1000)});

  support::DecodeJob job{rfb::encodingZlib, kRgb888, 5, 6, {r1, r2}, data};
  auto run = [&](const support::Plan& plan) {
    const support::DecodeResult result = support::decodeFramed(job, plan);
    EXPECT_TRUE(result.complete);
    return result.pixels;
  };
  // The second message inflates to p1 then p2: only p1's rows are drawn.
  EXPECT_EQ(concat({p1, p1}), run({data.size()}));
  support::expectSameForEverySplit(support::everySplit(data.size()), run);
}

}  // namespace
