// Raw and Zlib: chunking by rows, drawing in place, resuming inside a chunk
// and inside a pixel, drawing through the translator, the zlib stream running
// on across rectangles and the two dialects' forms.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <string>
#include <vector>

#include "FramedDecode.h"
#include "rdr/MemInStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/RawDecoder.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/pixels/TransPixelBuffer.h"
#include "support/pixels/PixelReference.h"
#include "support/rdr/LentBlocksInStream.h"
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

// Records where each drawn part lies and copies its 32-bit pixels into a
// frame of the rectangle's width at once, while they are valid.
class CopyingRecorder : public PointerRecorder {
 public:
  CopyingRecorder(int width, size_t bytes) : width_(width), frame(bytes) {}
  void imageRect(const plat::Rect& r, const void* pixels) override {
    PointerRecorder::imageRect(r, pixels);
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    const size_t rowBytes = size_t(r.width()) * 4;
    for (int y = r.tl.y; y < r.br.y; ++y, p += rowBytes)
      std::copy(p, p + rowBytes,
                frame.begin() + std::ptrdiff_t((size_t(y) * width_ + size_t(r.tl.x)) * 4));
  }

 private:
  const int width_;

 public:
  Bytes frame;
};

TEST(RawDecoderTest, ChunksArrivingInPiecesAreDrawnFromTheStreamBuffer) {
  // Whatever the pieces, a chunk the stream's buffer can hold waits there
  // until it is whole and is drawn in place, in whole rows; a row wider
  // than a chunk is drawn as its pixels arrive, also from the stream's
  // buffer. Either way every byte lands where it belongs, each pixel drawn
  // once, in order, never from the reader's image buffer.
  struct Case {
    int width, height;
    size_t piece;
    bool wholeRows;
  } cases[] = {
      {100, 300, 1, true},     {100, 300, 7, true},     {100, 300, 1460, true},
      {100, 300, 4096, true},  {5000, 3, 1460, false},  {5000, 3, 16384, false},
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
    // Each part starts where the last one ended: the rest of a row, whole
    // rows, or the start of a row.
    int row = 0, column = 0;
    bool allWholeRows = true;
    for (size_t i = 0; i < handler.rects.size(); ++i) {
      const plat::Rect& part = handler.rects[i];
      ASSERT_EQ(plat::Point(column, row), part.tl) << i;
      ASSERT_TRUE(part.height() == 1 || (part.tl.x == 0 && part.br.x == c.width)) << i;
      allWholeRows = allWholeRows && part.tl.x == 0 && part.br.x == c.width;
      column = part.br.x == c.width ? 0 : part.br.x;
      row = column == 0 ? part.br.y : part.tl.y;
      EXPECT_NE(imageBuffer, handler.pointers[i]) << i;
    }
    EXPECT_EQ(plat::Point(0, c.height), plat::Point(column, row));
    EXPECT_EQ(c.wholeRows, allWholeRows);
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
  // input stream can hold: each window's 4200 pixels are drawn from the
  // stream's buffer as they come, and the next window resumes after them.
  const plat::Rect r(0, 0, 5000, 3);
  support::DecodeJob job{rfb::encodingRaw, kRgb888, 5000, 3, {r}, pattern(5000 * 3 * 4)};
  const support::DecodeResult whole = support::decodeWhole(job);
  ASSERT_TRUE(whole.complete);
  EXPECT_EQ(job.data, whole.pixels);
  EXPECT_EQ((std::vector<std::string>{"image 0,0 4200x1", "image 4200,0 800x1", "image 0,1 3400x1",
                                      "image 3400,1 1600x1", "image 0,2 2600x1",
                                      "image 2600,2 2400x1"}),
            whole.calls);
  support::expectSameForEverySplit(job);
}

TEST(RawDecoderTest, BlocksLentInPlaceDrawTheSameAsACopyingStream) {
  // Chunks of whole rows (100 x 60 32-bit: chunks of 40 rows), a row wider
  // than the stream's carry, small 16-bit rectangles and 24-bit pixels whose
  // pixels and rectangles straddle block ends; plain and as 4.x messages.
  const plat::Rect wide(0, 0, 100, 60);
  const support::DecodeJob chunks{rfb::encodingRaw, kRgb888, 100, 60, {wide}, pattern(100 * 60 * 4)};
  const support::DecodeJob rows{
      rfb::encodingRaw, kRgb888, 5000, 2, {plat::Rect(0, 0, 5000, 2)}, pattern(5000 * 2 * 4, 2)};
  const plat::Rect r1(1, 2, 8, 7), r2(0, 8, 9, 10), r3(2, 0, 5, 1);
  const Bytes p1 = pattern(7 * 5 * 2, 3), p2 = pattern(9 * 2 * 2, 4), p3 = pattern(3 * 2, 5);
  const support::DecodeJob small{rfb::encodingRaw, kRgb565, 9, 10, {r1, r2, r3},
                                 concat({p1, p2, p3})};
  support::DecodeJob framed = small;
  framed.data = concat({support::framedMessage(p1, 7), support::framedMessage(p2, 7),
                        support::framedMessage(p3, 7)});
  // 24-bit pixels: block ends of 1460 and 4096 bytes fall inside pixels.
  const rfb::PixelFormat rgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  const support::DecodeJob packed{
      rfb::encodingRaw, rgb24, 50, 40, {plat::Rect(0, 0, 50, 40)}, pattern(50 * 40 * 3, 6)};
  support::DecodeJob framedChunks = chunks;
  framedChunks.data = support::framedMessage(chunks.data, 4000);

  struct Case {
    const char* name;
    const support::DecodeJob& job;
    bool framed;
  };
  const Case cases[] = {{"chunks of rows", chunks, false},
                        {"rows wider than the carry", rows, false},
                        {"small rectangles", small, false},
                        {"24-bit pixels", packed, false},
                        {"small rectangles in 4.x messages", framed, true},
                        {"chunks of rows in a 4.x message", framedChunks, true}};
  for (const Case& c : cases) {
    const support::DecodeJob* job = &c.job;
    const bool isFramed = c.framed;
    const size_t length = job->data.size();
    for (size_t block : {size_t(1), size_t(3), size_t(1460), size_t(4096), length}) {
      // Each block read as it arrives, and blocks arriving 5000 bytes at
      // a time.
      for (size_t arrival : {block, size_t(5000)}) {
        SCOPED_TRACE(std::string(c.name) + ", blocks of " + std::to_string(block) +
                     ", arriving " + std::to_string(arrival));
        const support::Plan plan((length + arrival - 1) / arrival, arrival);
        const support::DecodeResult copied =
            isFramed ? support::decodeFramed(*job, plan) : support::decodeWith(*job, plan);
        const support::DecodeResult lent = isFramed
                                               ? support::decodeFramedLent(*job, plan, block)
                                               : support::decodeLent(*job, plan, block);
        ASSERT_TRUE(copied.complete);
        EXPECT_EQ(copied, lent);
      }
    }
  }
}

TEST(RawDecoderTest, DrawsPacked24BitPixels) {
  const rfb::PixelFormat rgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  const plat::Rect r(1, 1, 4, 3);
  support::DecodeJob job{rfb::encodingRaw, rgb24, 5, 4, {r}, pattern(3 * 2 * 3)};
  EXPECT_EQ(frameWith(job, r, job.data), support::decodeWhole(job).pixels);
  support::expectSameForEverySplit(job);
}

// The viewer's drawing path: each drawn array translated into a frame of
// another format, and how often each pixel was drawn. `cheap`: the frame
// says its draws cost only the copy, so short runs come as they arrive.
class TranslatingFrame : public rfb::RenderingHandler {
 public:
  TranslatingFrame(const rfb::PixelFormat& in, const rfb::PixelFormat& out, int width, int height,
                   bool cheap = false)
      : in_(in),
        cheap_(cheap),
        outBytes_(size_t(out.bpp / 8)),
        width(width),
        height(height),
        pixels(size_t(width) * height * outBytes_),
        draws(size_t(width) * height) {
    trans_.setPF(out);
  }

  bool drawsCheaply() const override { return cheap_; }

  void imageRect(const plat::Rect& r, const void* data) override {
    if (r.isEmpty() || r.tl.x < 0 || r.tl.y < 0 || r.br.x > width || r.br.y > height) {
      ADD_FAILURE() << "drawn outside the frame";
      return;
    }
    Source source(in_, r.width(), r.height(), data);
    trans_.setSource(&source);
    trans_.getImage(&pixels[(size_t(r.tl.y) * width + size_t(r.tl.x)) * outBytes_],
                    plat::Rect(0, 0, r.width(), r.height()), width);
    trans_.setSource(nullptr);
    for (int y = r.tl.y; y < r.br.y; ++y)
      for (int x = r.tl.x; x < r.br.x; ++x) ++draws[size_t(y) * width + size_t(x)];
  }

 private:
  // The drawn array as a pixel buffer for the translator.
  class Source : public rfb::FullFramePixelBuffer {
   public:
    Source(const rfb::PixelFormat& pf_, int w, int h, const void* data)
        : rfb::FullFramePixelBuffer(pf_, w, h, static_cast<uint8_t*>(const_cast<void*>(data)), w) {}
  };

  const rfb::PixelFormat in_;
  const bool cheap_;
  const size_t outBytes_;
  rfb::TransPixelBuffer trans_;

 public:
  const int width;
  const int height;
  Bytes pixels;
  std::vector<int> draws;
};

// The frame the pixel-by-pixel reference translation of `data` (r's
// pixels, packed) leaves in a zeroed width x height frame of `out`.
Bytes referenceFrame(const rfb::PixelFormat& in, const rfb::PixelFormat& out, int width,
                     int height, const plat::Rect& r, const Bytes& data) {
  const pixref::Path path = pixref::translationPath(in, out, false, nullptr, false);
  const size_t inBytes = size_t(in.bpp / 8), outBytes = size_t(out.bpp / 8);
  Bytes frame(size_t(width) * height * outBytes);
  for (int y = 0; y < r.height(); ++y)
    for (int x = 0; x < r.width(); ++x) {
      const uint8_t* p = &data[(size_t(y) * r.width() + size_t(x)) * inBytes];
      const uint32_t v = pixref::translatedValue(path, in, nullptr, out, nullptr, nullptr, p);
      pixref::writePixel(
          out, &frame[(size_t(r.tl.y + y) * width + size_t(r.tl.x + x)) * outBytes], v);
    }
  return frame;
}

// Arrivals of the sizes in `cycle`, repeated, adding up to `total`.
support::Plan arrivals(size_t total, const std::vector<size_t>& cycle) {
  support::Plan plan;
  for (size_t at = 0, i = 0; at < total; ++i) {
    const size_t n = std::min(cycle[i % cycle.size()], total - at);
    plan.push_back(n);
    at += n;
  }
  return plan;
}

// Decodes r through `socket` (as 4.x frames of it when framed), the input
// arriving as `plan` says, into `frame`; false when it never completes.
template <typename Socket>
bool decodeRawThrough(Socket& socket, bool framed, const Bytes& input, const support::Plan& plan,
                      const plat::Rect& r, const rfb::PixelFormat& in, TranslatingFrame& frame) {
  rdr::InStreamV4 frames(&socket);
  rdr::InStream* const is = framed ? &frames : static_cast<rdr::InStream*>(&socket);
  support::DecoderOnlyReader reader(is);
  rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
  const bool complete = support::feedInChunks(socket, input, plan, [&](rdr::InStream&) {
    if (!framed) return decoder->readRect(r, is, &frame, in);
    frames.startMsg();
    if (!decoder->readRect(r, is, &frame, in)) return false;
    frames.endMsg();
    return true;
  });
  EXPECT_EQ(0u, socket.avail() + socket.pending()) << "input left over";
  return complete;
}

// A rectangle in a frame, its pixels and what the reference makes of them.
struct RawShape {
  const char* name;
  int frameWidth, frameHeight;
  plat::Rect r;
  Bytes pixels(const rfb::PixelFormat& in) const {
    return pattern(size_t(r.area()) * (in.bpp / 8), uint32_t(r.area()));
  }
  Bytes reference(const rfb::PixelFormat& in, const rfb::PixelFormat& out, const Bytes& data) const {
    return referenceFrame(in, out, frameWidth, frameHeight, r, data);
  }
};

// Rows in chunks, and rows wider than a chunk of `in`'s pixels.
std::vector<RawShape> rawShapes(const rfb::PixelFormat& in) {
  const int wide = int(rfb::RawDecoder::kChunkBytes) / (in.bpp / 8) + 37;
  return {{"rows in chunks", 70, 33, plat::Rect(3, 2, 64, 31)},
          {"rows wider than a chunk", wide + 2, 4, plat::Rect(1, 1, wide + 1, 3)}};
}

// Every pixel of r drawn exactly once, and none outside it.
void expectDrawnOnce(const TranslatingFrame& frame, const plat::Rect& r) {
  for (int y = 0; y < frame.height; ++y)
    for (int x = 0; x < frame.width; ++x)
      ASSERT_EQ(r.contains(plat::Point(x, y)) ? 1 : 0, frame.draws[size_t(y) * frame.width + size_t(x)])
          << "pixel " << x << "," << y;
}

TEST(RawDecoderTest, DrawsEveryPixelOnceThroughTheTranslatorHoweverTheBytesArrive) {
  // Every true-colour server format, drawn through the translator into the
  // application's 32-bit frame, must match the per-pixel reference with
  // every pixel drawn exactly once: from a socket-like stream, and from 4.x
  // frames of 7 bytes that end inside pixels; in chunks of whole rows, and
  // in rows wider than a chunk; whatever the arrivals, down to single bytes
  // and pieces that split pixels.
  const rfb::PixelFormat out = rfb::PixelFormat::littleEndianBGRA32();
  const std::vector<std::pair<std::string, std::vector<size_t>>> plans = {
      {"whole", {}},      {"1", {1}},       {"3", {3}},
      {"1460", {1460}},   {"4096", {4096}}, {"5,2,7,1,11,6", {5, 2, 7, 1, 11, 6}},
  };
  for (const pixref::NamedFormat& format : pixref::sourceFormats()) {
    if (!format.pf.trueColour) continue;
    const rfb::PixelFormat& in = format.pf;
    for (const RawShape& shape : rawShapes(in)) {
      const Bytes data = shape.pixels(in);
      const Bytes expected = shape.reference(in, out, data);
      for (const bool framed : {false, true}) {
        const Bytes input = framed ? support::framedMessage(data, 7) : data;
        for (const auto& plan : plans) {
          for (const bool cheap : {false, true}) {
            SCOPED_TRACE(format.name + ", " + shape.name + (framed ? ", 4.x frames" : ", socket") +
                         ", arrivals " + plan.first + (cheap ? ", drawing cheaply" : ""));
            support::ScriptedInStream socket;
            TranslatingFrame frame(in, out, shape.frameWidth, shape.frameHeight, cheap);
            const support::Plan arrived = plan.second.empty() ? support::Plan{input.size()}
                                                              : arrivals(input.size(), plan.second);
            ASSERT_TRUE(decodeRawThrough(socket, framed, input, arrived, shape.r, in, frame));
            ASSERT_EQ(expected, frame.pixels);
            expectDrawnOnce(frame, shape.r);
          }
        }
      }
    }
  }
}

TEST(RawDecoderTest, BlocksLentInPiecesDrawTheSameAsTheCopyingStreamAndTheReference) {
  // Each arrival one block lent in place, drawn as it comes, against the
  // same arrivals through a copying stream and the per-pixel reference:
  // pixels of every size, rows that straddle the pieces (in chunks of rows,
  // in many chunks, wider than a chunk), plain and as 4.x frames of 1000
  // bytes; every pixel drawn exactly once.
  const rfb::PixelFormat out = rfb::PixelFormat::littleEndianBGRA32();
  const rfb::PixelFormat formats[] = {
      rfb::PixelFormat(8, 8, false, true, 7, 7, 3, 0, 3, 6), kRgb565,
      rfb::PixelFormat(24, 24, false, true, 255, 255, 255, 16, 8, 0), kRgb888};
  for (const rfb::PixelFormat& in : formats) {
    std::vector<RawShape> shapes = rawShapes(in);
    shapes.push_back({"many chunks", 100, 203, plat::Rect(2, 1, 99, 201)});
    for (const RawShape& shape : shapes) {
      const Bytes data = shape.pixels(in);
      const Bytes expected = shape.reference(in, out, data);
      for (const bool framed : {false, true}) {
        const Bytes input = framed ? support::framedMessage(data, 1000) : data;
        const size_t kMin = rfb::RawDecoder::kMinRunBytes;
        for (const size_t piece : {size_t(1), size_t(3), size_t(1460), kMin - 1, kMin, kMin + 1,
                                   input.size()}) {
          for (const bool cheap : {false, true}) {
            SCOPED_TRACE(std::to_string(in.bpp) + " bpp, " + shape.name +
                         (framed ? ", 4.x frames" : ", plain") + ", pieces of " +
                         std::to_string(piece) + (cheap ? ", drawing cheaply" : ""));
            const support::Plan plan = arrivals(input.size(), {piece});
            TranslatingFrame copied(in, out, shape.frameWidth, shape.frameHeight, cheap);
            TranslatingFrame lent(in, out, shape.frameWidth, shape.frameHeight, cheap);
            support::ScriptedInStream copying;
            support::LentBlocksInStream lending;
            ASSERT_TRUE(decodeRawThrough(copying, framed, input, plan, shape.r, in, copied));
            ASSERT_TRUE(decodeRawThrough(lending, framed, input, plan, shape.r, in, lent));
            ASSERT_EQ(expected, copied.pixels);
            ASSERT_EQ(expected, lent.pixels);
            expectDrawnOnce(lent, shape.r);
          }
        }
      }
    }
  }
}

// Records each run of pixels drawn into a frame, and whether it lay in a
// block the stream lends or elsewhere (the decoder's carry).
class LentBlockChecker : public rfb::RenderingHandler {
 public:
  LentBlockChecker(const support::LentBlocksInStream& in, const plat::Rect& r, size_t bpp,
                   bool cheap = false)
      : in_(in), width_(r.width()), bpp_(bpp), cheap_(cheap), frame(size_t(r.area()) * bpp) {}
  bool drawsCheaply() const override { return cheap_; }
  void imageRect(const plat::Rect& r, const void* pixels) override {
    const uint8_t* p = static_cast<const uint8_t*>(pixels);
    const size_t bytes = size_t(r.area()) * bpp_;
    const bool inBlock = in_.inLentBlock(p, bytes);
    (inBlock ? fromBlocks : carried).push_back(r);
    for (int y = 0; y < r.height(); ++y)
      std::copy(p + size_t(y) * r.width() * bpp_, p + size_t(y + 1) * r.width() * bpp_,
                frame.begin() + static_cast<std::ptrdiff_t>(
                                    (size_t(r.tl.y + y) * width_ + size_t(r.tl.x)) * bpp_));
  }
  std::vector<plat::Rect> fromBlocks, carried;

 private:
  const support::LentBlocksInStream& in_;
  const int width_;
  const size_t bpp_;
  const bool cheap_;

 public:
  Bytes frame;
};

TEST(RawDecoderTest, LentPiecesShorterThanTheMinimumRunAreCarriedAndDrawnByRows) {
  // 1920-pixel rows arriving one lent piece at a time. A piece holding at
  // least the minimum run of whole pixels is drawn straight from its
  // block; a shorter one (a lone TCP segment) is carried and drawn with
  // the pieces after it, a whole row at a time. A pixel split by a piece's
  // end is completed from the next piece and, when a minimum run follows
  // it there, drawn alone before that run. Where draws cost only their
  // copy (`cheap`), every piece's whole pixels are drawn from its block,
  // however short, and only split pixels are carried, each drawn alone.
  const size_t kMin = rfb::RawDecoder::kMinRunBytes;
  const rfb::PixelFormat rgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  enum Expect { kFromBlocks, kByRows, kSplitPixelsAlone, kOnlySplitPixelsCarried, kAnyway };
  struct Case {
    const char* name;
    const rfb::PixelFormat& pf;
    std::vector<size_t> pieces;
    Expect expect;
    bool cheap = false;
  } cases[] = {
      {"one TCP segment", kRgb888, {1460}, kByRows},
      {"just under the minimum run", kRgb888, {kMin - 4}, kByRows},
      {"the minimum run", kRgb888, {kMin}, kFromBlocks},
      {"just over the minimum run", kRgb888, {kMin + 4}, kFromBlocks},
      {"a split pixel, then the minimum run", kRgb888, {2, kMin + 2}, kSplitPixelsAlone},
      {"a split pixel, then one byte short of it", kRgb888, {2, kMin + 1}, kAnyway},
      {"24-bit pieces ending inside pixels at the minimum run", rgb24, {kMin + 1}, kAnyway},
      {"24-bit segments", rgb24, {1460}, kByRows},
      {"one TCP segment, drawn cheaply", kRgb888, {1460}, kOnlySplitPixelsCarried, true},
      {"single pixels, drawn cheaply", kRgb888, {4}, kOnlySplitPixelsCarried, true},
      {"a split pixel, then a minimum run, cheaply",
       kRgb888,
       {2, kMin + 2},
       kOnlySplitPixelsCarried,
       true},
      {"24-bit segments, drawn cheaply", rgb24, {1460}, kOnlySplitPixelsCarried, true},
      {"24-bit single bytes, drawn cheaply", rgb24, {1}, kOnlySplitPixelsCarried, true},
  };
  const plat::Rect r(0, 0, 1920, 8);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t bpp = size_t(c.pf.bpp / 8);
    const Bytes data = pattern(size_t(r.area()) * bpp, 12);
    support::LentBlocksInStream in;
    support::DecoderOnlyReader reader(&in);
    rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
    LentBlockChecker handler(in, r, bpp, c.cheap);
    bool done = false;
    size_t at = 0;
    size_t splitPixels = 0, lastSplit = SIZE_MAX;
    for (const size_t piece : arrivals(data.size(), c.pieces)) {
      ASSERT_FALSE(done) << "done before the last piece";
      in.arrive(data.data() + at, piece);
      at += piece;
      if (at % bpp != 0 && at / bpp != lastSplit) {
        ++splitPixels;
        lastSplit = at / bpp;
      }
      done = decoder->readRect(r, &in, &handler, c.pf);
    }
    ASSERT_TRUE(done);
    EXPECT_EQ(data, handler.frame);
    uint64_t drawn = 0;
    for (const std::vector<plat::Rect>* runs : {&handler.fromBlocks, &handler.carried})
      for (const plat::Rect& part : *runs) drawn += uint64_t(part.area());
    EXPECT_EQ(uint64_t(r.area()), drawn);
    switch (c.expect) {
      case kFromBlocks:
        EXPECT_TRUE(handler.carried.empty());
        break;
      case kByRows:
        EXPECT_TRUE(handler.fromBlocks.empty());
        ASSERT_EQ(size_t(r.height()), handler.carried.size());
        for (size_t i = 0; i < handler.carried.size(); ++i)
          EXPECT_EQ(plat::Rect(0, int(i), r.width(), int(i) + 1), handler.carried[i]) << i;
        break;
      case kSplitPixelsAlone:
        EXPECT_FALSE(handler.fromBlocks.empty());
        ASSERT_FALSE(handler.carried.empty());
        for (size_t i = 0; i + 1 < handler.carried.size(); ++i)
          EXPECT_EQ(1, handler.carried[i].area()) << i;
        break;
      case kOnlySplitPixelsCarried:
        EXPECT_EQ(splitPixels, handler.carried.size());
        for (const plat::Rect& part : handler.carried) EXPECT_EQ(1, part.area());
        break;
      case kAnyway:
        break;
    }
  }
}

TEST(RawDecoderTest, LentBlocksWaitingTogetherAreDrawnFromTheirBlocksUpToTheRectanglesEnd) {
  // Drawing cheaply, blocks that wait together (several arrived before the
  // decoder runs) are drawn one after another from their blocks, only
  // split pixels carried: blocks ending exactly at rows' ends and at a
  // chunk's end (40 rows of 100 32-bit pixels), inside pixels, inside the
  // last row; and bytes that follow the rectangle in the same block are
  // neither drawn nor consumed.
  const rfb::PixelFormat rgb24(24, 24, false, true, 255, 255, 255, 16, 8, 0);
  const plat::Rect r(0, 0, 100, 80);
  const Bytes after = {0xa1, 0xb2, 0xc3, 0xd4, 0xe5, 0xf6, 0x07};
  struct Case {
    const char* name;
    const rfb::PixelFormat& pf;
    size_t block;
    size_t blocksPerCall;  // 0: all of them before the first call
  } cases[] = {
      {"rows' ends, all waiting", kRgb888, 400, 0},
      {"two rows' ends, three at a time", kRgb888, 800, 3},
      {"a chunk's end, all waiting", kRgb888, 16000, 0},
      {"a segment, all waiting", kRgb888, 1460, 0},
      {"a segment, two at a time", kRgb888, 1460, 2},
      {"inside pixels, all waiting", kRgb888, 399, 0},
      {"24-bit, inside pixels, all waiting", rgb24, 1460, 0},
      {"24-bit, a row and a split pixel, four at a time", rgb24, 301, 4},
      {"the last row's second half and what follows, a call of its own", kRgb888, 31800, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t bpp = size_t(c.pf.bpp / 8);
    const Bytes pixels = pattern(size_t(r.area()) * bpp, 31);
    const Bytes input = concat({pixels, after});
    support::LentBlocksInStream in;
    in.splitArrivals(c.block);
    support::DecoderOnlyReader reader(&in);
    rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
    LentBlockChecker handler(in, r, bpp, true);
    const size_t perCall = c.blocksPerCall ? c.blocksPerCall * c.block : input.size();
    bool done = false;
    size_t at = 0;
    while (at < input.size() && !done) {
      const size_t n = std::min(perCall, input.size() - at);
      in.arrive(input.data() + at, n);
      at += n;
      done = decoder->readRect(r, &in, &handler, c.pf);
    }
    ASSERT_TRUE(done);
    in.arrive(input.data() + at, input.size() - at);
    size_t splitPixels = 0;
    for (size_t end = c.block; end < pixels.size(); end += c.block)
      if (end % bpp != 0) ++splitPixels;
    EXPECT_EQ(pixels, handler.frame);
    uint64_t drawn = 0;
    for (const std::vector<plat::Rect>* runs : {&handler.fromBlocks, &handler.carried})
      for (const plat::Rect& part : *runs) {
        EXPECT_TRUE(r.encloses(part)) << "drawn outside the rectangle";
        drawn += uint64_t(part.area());
      }
    EXPECT_EQ(uint64_t(r.area()), drawn);
    EXPECT_EQ(splitPixels, handler.carried.size());
    for (const plat::Rect& part : handler.carried) EXPECT_EQ(1, part.area());
    in.setCheckpoint();
    Bytes rest(after.size());
    in.readBytesInto(rest.data(), rest.size());
    EXPECT_EQ(after, rest);
  }
}

TEST(RawDecoderTest, WhetherDrawsAreCheapIsAskedAtEachRectanglesStart) {
  // One decoder, one handler whose answer changes between two rectangles
  // arriving in 1460-byte lent pieces: the second rectangle is gathered by
  // rows when draws have become costly, and drawn from the blocks when
  // they have become cheap, whatever the first one was.
  const plat::Rect r(0, 0, 1920, 4);
  class Switching : public LentBlockChecker {
   public:
    using LentBlockChecker::LentBlockChecker;
    bool drawsCheaply() const override { return cheapNow; }
    bool cheapNow = false;
  };
  for (const bool cheapFirst : {false, true}) {
    SCOPED_TRACE(cheapFirst ? "cheap, then costly" : "costly, then cheap");
    support::LentBlocksInStream in;
    support::DecoderOnlyReader reader(&in);
    rfb::Decoder* decoder = reader.getDecoder(rfb::encodingRaw);
    Switching handler(in, r, 4);
    for (const bool cheap : {cheapFirst, !cheapFirst}) {
      handler.cheapNow = cheap;
      handler.fromBlocks.clear();
      handler.carried.clear();
      const Bytes data = pattern(size_t(r.area()) * 4, cheap ? 17 : 18);
      bool done = false;
      size_t at = 0;
      for (const size_t piece : arrivals(data.size(), {1460})) {
        ASSERT_FALSE(done);
        in.arrive(data.data() + at, piece);
        at += piece;
        done = decoder->readRect(r, &in, &handler, kRgb888);
      }
      ASSERT_TRUE(done);
      EXPECT_EQ(data, handler.frame);
      if (cheap) {
        EXPECT_TRUE(handler.carried.empty());
      } else {
        EXPECT_TRUE(handler.fromBlocks.empty());
        EXPECT_EQ(size_t(r.height()), handler.carried.size());
      }
    }
  }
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
