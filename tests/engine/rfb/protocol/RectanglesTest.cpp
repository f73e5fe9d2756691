// The reader's rectangle layer: headers of both dialects, the frame checks,
// CopyRect, DesktopSize, the two cursor pseudo-encodings and the decoder
// cache, with small test decoders standing in for the real ones.
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "rfb/Exceptions.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/protocol/CMsgReaderV3.h"
#include "support/plat/CapturingLogger.h"
#include "support/rfb/AllocationProbe.h"
#include "support/rfb/ProtocolHarness.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace rectangles_test {

namespace {

using support::Bytes;
using support::concat;
using support::framed;
using support::ProtocolResult;
using support::ProtocolScript;
using support::TestDecoders;
using support::Wire;
using Calls = std::vector<std::string>;

const rfb::PixelFormat kPF32(32, 24, false, true, 255, 255, 255, 16, 8, 0);
const int kRows = TestDecoders::kRows;
const int kOps = TestDecoders::kOps;
const int kCursor = -239;
const int kCursorWithAlpha = -311;
const int kDesktopSize = -223;

const size_t kSmallAllocation = 256 * 1024;

// A rectangle: its header fields and the data after the header.
struct Rect {
  int x, y, w, h, encoding;
  Bytes data;
};

// A 3.x FramebufferUpdate holding the rectangles.
Bytes update3(const std::vector<Rect>& rects) {
  Wire w;
  w.u8(0).u8(0).u16(static_cast<uint32_t>(rects.size()));
  for (const Rect& r : rects) w.u16(r.x).u16(r.y).u16(r.w).u16(r.h).s32(r.encoding).raw(r.data);
  return w.bytes();
}

// The same as 4.x messages: start, one message per rectangle, end.
Bytes update4(const std::vector<Rect>& rects) {
  Bytes out = framed(Wire().u16(4).bytes());
  for (const Rect& r : rects) {
    const uint32_t type = 0x8000u | (static_cast<uint32_t>(r.encoding) & 0x7FFFu);
    out = concat(
        {out, framed(Wire().u16(type).u16(r.x).u16(r.y).u16(r.w).u16(r.h).raw(r.data).bytes())});
  }
  return concat({out, framed(Wire().u16(5).bytes())});
}

// Data of a kRows rectangle: pixels numbered from `first`.
Bytes rows(int w, int h, uint32_t first = 1, int bytesPerPixel = 4) {
  Wire data;
  data.u32(static_cast<uint32_t>(w * h * bytesPerPixel));
  for (int i = 0; i < w * h; ++i) data.pixel(first + static_cast<uint32_t>(i), bytesPerPixel);
  return data.bytes();
}

// Data of a kOps rectangle.
class Ops {
 public:
  Ops& fill(int x, int y, int w, int h, uint32_t pixel) {
    ++count_;
    body_.u8('F').u16(x).u16(y).u16(w).u16(h).u32(pixel);
    return *this;
  }
  Ops& copy(int x, int y, int w, int h, int srcX, int srcY) {
    ++count_;
    body_.u8('C').u16(x).u16(y).u16(w).u16(h).u16(srcX).u16(srcY);
    return *this;
  }
  // w x h pixels of R, G, B bytes.
  Ops& rgb(int x, int y, int w, int h, const Bytes& pixels) {
    ++count_;
    body_.u8('P').u16(x).u16(y).u16(w).u16(h).raw(pixels);
    return *this;
  }
  Bytes bytes() const { return concat({Wire().u8(count_).bytes(), body_.bytes()}); }

 private:
  int count_ = 0;
  Wire body_;
};

// Cursor data: w x h pixels of the frame format numbered from `first`,
// then the mask rows given as bytes.
Bytes cursorData(int w, int h, const Bytes& mask, uint32_t first = 1) {
  Wire data;
  for (int i = 0; i < w * h; ++i) data.pixel(first + static_cast<uint32_t>(i), 4);
  return data.raw(mask).bytes();
}

std::string pixelsHex(const std::vector<uint32_t>& pixels) {
  Bytes b;
  for (uint32_t p : pixels) support::putPixel(b, p, 4);
  return support::digest(b.data(), b.size());
}

// R, G, B, A bytes of a pixel of a cursor with alpha.
uint32_t rgba(int r, int g, int b, int a) {
  return uint32_t(r) | uint32_t(g) << 8 | uint32_t(b) << 16 | uint32_t(a) << 24;
}

uint32_t framePixel(const ProtocolResult& r, int x, int y, int width = 16) {
  const size_t at = (static_cast<size_t>(y) * width + x) * 4;
  return r.frame[at] | r.frame[at + 1] << 8 | r.frame[at + 2] << 16 |
         static_cast<uint32_t>(r.frame[at + 3]) << 24;
}

struct Case {
  std::string what;
  std::vector<Rect> rects;
  Calls calls;  // between framebufferUpdateStart and framebufferUpdateEnd
  std::string error = "";
};

// Runs the case in the given dialect on a 16 x 16 frame.
ProtocolScript scriptFor(const Case& c, bool v4) {
  ProtocolScript s;
  if (v4) s.versionMajor = 4, s.versionMinor = 1;
  s.pf = kPF32;
  s.bytes = v4 ? update4(c.rects) : update3(c.rects);
  return s;
}

Calls inUpdate(const Calls& calls, bool complete) {
  Calls all = {"framebufferUpdateStart"};
  all.insert(all.end(), calls.begin(), calls.end());
  if (complete) all.push_back("framebufferUpdateEnd");
  return all;
}

class RectanglesTest : public testing::TestWithParam<bool> {
 protected:
  bool v4() const { return GetParam(); }
  TestDecoders decoders_;
};

INSTANTIATE_TEST_SUITE_P(Dialects, RectanglesTest, testing::Values(false, true),
                         [](const testing::TestParamInfo<bool>& info) {
                           return info.param ? "V4" : "V3";
                         });

// ---------------------------------------------------------------------------
// Valid rectangles

std::vector<Case> validCases() {
  return {
      {"a decoded rectangle",
       {{1, 2, 3, 2, kRows, rows(3, 2)}},
       {"beginRect 1,2 3x2 enc 1000", "endRect 1,2 3x2 enc 1000"}},
      {"a rectangle ending on the right and bottom edges",
       {{13, 14, 3, 2, kRows, rows(3, 2)}},
       {"beginRect 13,14 3x2 enc 1000", "endRect 13,14 3x2 enc 1000"}},
      {"an empty rectangle",
       {{3, 4, 0, 0, kRows, rows(0, 0)}},
       {"beginRect 3,4 0x0 enc 1000", "endRect 3,4 0x0 enc 1000"}},
      {"an empty rectangle on the edge",
       {{16, 0, 0, 5, kRows, rows(0, 5)}},
       {"beginRect 16,0 0x5 enc 1000", "endRect 16,0 0x5 enc 1000"}},
      {"CopyRect from the bottom-right corner",
       {{14, 14, 2, 2, kOps, Ops().fill(0, 0, 2, 2, 0x123456).bytes()},
        {0, 0, 2, 2, 1, Wire().u16(14).u16(14).bytes()}},
       {"beginRect 14,14 2x2 enc 1001", "endRect 14,14 2x2 enc 1001", "beginRect 0,0 2x2 enc 1",
        "endRect 0,0 2x2 enc 1"}},
      {"two encodings and drawing in another format",
       {{0, 0, 4, 4, kOps, Ops().fill(0, 0, 4, 4, 7).rgb(1, 1, 1, 1, {0x10, 0x20, 0x30}).bytes()},
        {4, 0, 2, 2, kRows, rows(2, 2)}},
       {"beginRect 0,0 4x4 enc 1001", "endRect 0,0 4x4 enc 1001", "beginRect 4,0 2x2 enc 1000",
        "endRect 4,0 2x2 enc 1000"}},
      {"DesktopSize", {{9, 9, 20, 10, kDesktopSize, {}}}, {"setDesktopSize 20x10"}},
      {"DesktopSize, then a rectangle of the new frame",
       {{0, 0, 30, 20, kDesktopSize, {}}, {20, 18, 10, 2, kRows, rows(10, 2)}},
       {"setDesktopSize 30x20", "beginRect 20,18 10x2 enc 1000", "endRect 20,18 10x2 enc 1000"}},
      {"a cursor with its mask",
       {{1, 0, 2, 2, kCursor, cursorData(2, 2, {0xC0, 0x40})}},
       {"setCursor mask 2x2 hotspot 1,0 pixels " + pixelsHex({1, 2, 3, 4}) + " mask c040"}},
      {"a cursor cropped to its visible pixels",
       {{0, 0, 3, 2, kCursor, cursorData(3, 2, {0x60, 0x00})}},
       {"setCursor mask 3x1 hotspot 0,0 pixels " + pixelsHex({1, 2, 3}) + " mask 60"}},
      {"a cursor with nothing visible",
       {{0, 0, 2, 2, kCursor, cursorData(2, 2, {0, 0})}},
       {"setCursor null"}},
      {"an empty cursor", {{0, 0, 0, 0, kCursor, {}}}, {"setCursor null"}},
      {"a cursor as large as the frame",
       {{0, 0, 16, 16, kCursor, cursorData(16, 16, Bytes(32, 0))}},
       {"setCursor null"}},
      {"a cursor with alpha",
       {{0, 1, 2, 2, kCursorWithAlpha,
         concat({Wire().s32(kRows).bytes(), Wire()
                                                .u32(16)
                                                .pixel(rgba(1, 2, 3, 255), 4)
                                                .pixel(rgba(0, 0, 0, 0), 4)
                                                .pixel(rgba(4, 5, 6, 128), 4)
                                                .pixel(rgba(7, 8, 9, 1), 4)
                                                .bytes()})}},
       {"setCursor alpha 2x2 hotspot 0,1 pixels " +
        pixelsHex({rgba(1, 2, 3, 255), 0, rgba(4, 5, 6, 128), rgba(7, 8, 9, 1)})}},
      {"a cursor with alpha starts transparent",
       {{0, 0, 2, 2, kCursorWithAlpha,
         concat({Wire().s32(kOps).bytes(), Ops().fill(1, 1, 1, 1, rgba(9, 9, 9, 9)).bytes()})}},
       {"setCursor alpha 2x2 hotspot 0,0 pixels " + pixelsHex({0, 0, 0, rgba(9, 9, 9, 9)})}},
      {"a cursor with alpha drawn by copying and in another format",
       {{0, 0, 3, 1, kCursorWithAlpha,
         concat({Wire().s32(kOps).bytes(), Ops()
                                               .fill(0, 0, 1, 1, rgba(1, 2, 3, 4))
                                               .copy(2, 0, 1, 1, 0, 0)
                                               .rgb(1, 0, 1, 1, {0x10, 0x20, 0x30})
                                               .bytes()})}},
       {"setCursor alpha 3x1 hotspot 0,0 pixels " +
        pixelsHex({rgba(1, 2, 3, 4), rgba(0x10, 0x20, 0x30, 255), rgba(1, 2, 3, 4)})}},
      {"a transparent cursor with alpha",
       {{0, 0, 2, 2, kCursorWithAlpha, concat({Wire().s32(kOps).bytes(), Ops().bytes()})}},
       {"setCursor null"}},
      {"pseudo-encodings between decoded rectangles",
       {{0, 0, 1, 1, kRows, rows(1, 1)},
        {0, 0, 1, 1, kCursor, cursorData(1, 1, {0x80})},
        {0, 0, 1, 1, kRows, rows(1, 1)}},
       {"beginRect 0,0 1x1 enc 1000", "endRect 0,0 1x1 enc 1000",
        "setCursor mask 1x1 hotspot 0,0 pixels 01000000 mask 80", "beginRect 0,0 1x1 enc 1000",
        "endRect 0,0 1x1 enc 1000"}},
  };
}

TEST_P(RectanglesTest, ValidRectanglesGiveTheSameCallsAndPixelsHoweverTheyArrive) {
  for (const Case& c : validCases()) {
    SCOPED_TRACE(c.what);
    const ProtocolResult r = support::expectSameForEverySplit(scriptFor(c, v4()));
    EXPECT_EQ(r.calls, inUpdate(c.calls, true));
    EXPECT_EQ(r.error, "");
    EXPECT_TRUE(r.complete);
  }
}

// Rectangles of about 1 KiB, as a busy update sends them, in lent blocks of
// the sizes a socket delivers: headers and data straddle the blocks at every
// kind of offset, and the calls and pixels are those of the whole input.
// The blocks arrive one at a time (a rectangle's rest comes after its
// header was read), or several at once (its rest waits in the next block).
TEST_P(RectanglesTest, ManyRectanglesGiveTheSameCallsAndPixelsInLentBlocks) {
  Case c{"", {}, {}};
  for (int i = 0; i < 24; ++i)
    c.rects.push_back({0, 0, 16 - i % 5, 16, kRows, rows(16 - i % 5, 16, 1000u * i)});
  const ProtocolScript s = scriptFor(c, v4());
  const ProtocolResult whole = support::runWhole(s);
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.calls.size(), 2 + 2 * c.rects.size());
  auto pieces = [&](size_t n) { return support::Plan((s.bytes.size() + n - 1) / n, n); };
  for (size_t block : {size_t(1), size_t(3), size_t(1460), size_t(4096), s.bytes.size()}) {
    SCOPED_TRACE("blocks of " + std::to_string(block));
    EXPECT_EQ(whole, support::runProtocolLent(s, pieces(block)));
  }
  for (size_t block : {size_t(1), size_t(3), size_t(1000), size_t(1460)}) {
    SCOPED_TRACE("blocks of " + std::to_string(block) + ", 5000 bytes at a time and all at once");
    EXPECT_EQ(whole, support::runProtocolLent(s, pieces(5000), block));
    EXPECT_EQ(whole, support::runProtocolLent(s, pieces(s.bytes.size()), block));
  }
}

// A rectangle whose data is cut short while blocks wait after its header
// (arrived together, too few for the rest): it resumes after its header,
// begun once, wherever the cut falls.
TEST_P(RectanglesTest, ARectangleCutShortWithBlocksWaitingResumesAfterItsHeader) {
  const Case c{"", {{0, 0, 16, 16, kRows, rows(16, 16, 7)}}, {}, ""};
  const ProtocolScript s = scriptFor(c, v4());
  const ProtocolResult whole = support::runWhole(s);
  for (size_t block : {size_t(1), size_t(3), size_t(40)}) {
    for (size_t cut = 1; cut < s.bytes.size(); cut += cut < 200 ? 1 : 97) {
      SCOPED_TRACE("blocks of " + std::to_string(block) + ", cut at " + std::to_string(cut));
      EXPECT_EQ(whole, support::runProtocolLent(s, {cut, s.bytes.size() - cut}, block));
    }
  }
}

TEST_P(RectanglesTest, DecodersDrawIntoTheFrame) {
  Case c{"", {{1, 2, 3, 2, kRows, rows(3, 2, 0x10)}}, {}, ""};
  const ProtocolResult r = support::runWhole(scriptFor(c, v4()));
  ASSERT_EQ(r.frame.size(), 16u * 16 * 4);
  EXPECT_EQ(framePixel(r, 1, 2), 0x10u);
  EXPECT_EQ(framePixel(r, 3, 2), 0x12u);
  EXPECT_EQ(framePixel(r, 1, 3), 0x13u);
  EXPECT_EQ(framePixel(r, 3, 3), 0x15u);
  EXPECT_EQ(framePixel(r, 4, 2), 0u);
}

TEST_P(RectanglesTest, CopyRectAndOtherFormatsReachTheFrame) {
  const Case c{"",
               {{14, 14, 2, 2, kOps, Ops().fill(0, 0, 2, 2, 0x123456).bytes()},
                {0, 0, 2, 2, 1, Wire().u16(14).u16(14).bytes()},
                {5, 5, 1, 1, kOps, Ops().rgb(0, 0, 1, 1, {0x10, 0x20, 0x30}).bytes()}},
               {},
               ""};
  const ProtocolResult r = support::runWhole(scriptFor(c, v4()));
  EXPECT_EQ(framePixel(r, 0, 0), 0x123456u);
  EXPECT_EQ(framePixel(r, 1, 1), 0x123456u);
  EXPECT_EQ(framePixel(r, 2, 2), 0u);
  EXPECT_EQ(framePixel(r, 5, 5), 0x102030u);  // rgb888: red at bit 16
}

TEST_P(RectanglesTest, DesktopSizeResizesTheFrame) {
  const Case c{"", {{0, 0, 20, 10, kDesktopSize, {}}}, {}, ""};
  const ProtocolResult r = support::runWhole(scriptFor(c, v4()));
  EXPECT_EQ(r.frame.size(), 20u * 10 * 4);
}

// The hotspot is clamped into the image (onto its last pixel), and the
// image shrinks to the visible pixels and the hotspot.
TEST_P(RectanglesTest, CursorHotspotOutsideItsImageIsClamped) {
  Bytes mask(32, 0);
  mask[4 * 2] = 0x10;  // (3, 4) visible
  const Case c{"", {{100, 100, 16, 16, kCursor, cursorData(16, 16, mask, 0)}}, {}};
  std::vector<uint32_t> expected;
  for (int y = 4; y < 15; ++y)
    for (int x = 3; x < 15; ++x) expected.push_back(static_cast<uint32_t>(y * 16 + x));
  Bytes expectedMask(22, 0);
  expectedMask[0] = 0x80;
  const ProtocolResult r = support::expectSameForEverySplit(scriptFor(c, v4()));
  EXPECT_EQ(r.calls,
            inUpdate({"setCursor mask 12x11 hotspot 12,11 pixels " + pixelsHex(expected) +
                      " mask " + support::digest(expectedMask.data(), expectedMask.size())},
                     true));
}

// The inner decoder reads its length and first row as one unit: a shortage
// there must not make the next attempt read the inner encoding number again
// (or its bytes as pixels).
TEST_P(RectanglesTest, CursorWithAlphaReadsItsInnerEncodingOnce) {
  Wire pixels;
  for (int i = 0; i < 12; ++i) pixels.pixel(rgba(i, i, i, 255), 4);
  const Case c{
      "",
      {{0, 0, 4, 3, kCursorWithAlpha, concat({Wire().s32(kRows).u32(48).bytes(), pixels.bytes()})}},
      {},
      ""};
  const ProtocolScript s = scriptFor(c, v4());
  const ProtocolResult whole = support::expectSameForEverySplit(s);
  EXPECT_EQ(whole.calls.size(), 3u);
  // Two pieces: one setCursor, after the second.
  const ProtocolResult twoPieces = support::runProtocol(s, {s.bytes.size() - 10, 10});
  EXPECT_EQ(twoPieces, whole);
}

TEST_P(RectanglesTest, EmptyRectangleLogsAPlainWarning) {
  support::CapturingLogger logger;
  support::ScopedDefaultLogger scope(&logger);
  const Case c{"", {{3, 4, 0, 0, kRows, rows(0, 0)}}, {}, ""};
  support::runWhole(scriptFor(c, v4()));
  const std::vector<support::LogLine> lines = logger.lines();
  ASSERT_EQ(lines.size(), 1u);
  EXPECT_EQ(lines[0].text, "Warning: empty rectangle 0x0 at 3,4, encoding 1000");
}

// ---------------------------------------------------------------------------
// Hostile rectangles

std::vector<Case> hostileCases() {
  const std::string e = "RFB protocol error: ";
  return {
      {"one pixel past the right edge",
       {{14, 0, 3, 1, kRows, rows(3, 1)}},
       {},
       e + "bad rectangle: 3x1 at 14,0 exceeds 16x16"},
      {"one pixel past the bottom edge",
       {{0, 15, 1, 2, kRows, rows(1, 2)}},
       {},
       e + "bad rectangle: 1x2 at 0,15 exceeds 16x16"},
      {"a frame of 65535x65535",
       {{0, 0, 65535, 65535, kRows, {}}},
       {},
       e + "bad rectangle: 65535x65535 at 0,0 exceeds 16x16"},
      {"a rectangle far outside",
       {{65535, 65535, 1, 1, 1, {}}},
       {},
       e + "bad rectangle: 1x1 at 65535,65535 exceeds 16x16"},
      {"CopyRect source past the right edge",
       {{0, 0, 2, 2, 1, Wire().u16(15).u16(0).bytes()}},
       {"beginRect 0,0 2x2 enc 1"},
       e + "bad CopyRect: 2x2 at 15,0 exceeds 16x16"},
      {"CopyRect source far outside",
       {{0, 0, 1, 1, 1, Wire().u16(65535).u16(65535).bytes()}},
       {"beginRect 0,0 1x1 enc 1"},
       e + "bad CopyRect: 1x1 at 65535,65535 exceeds 16x16"},
      {"an encoding without a decoder",
       {{0, 0, 1, 1, 7, Bytes(16, 0)}},
       {"beginRect 0,0 1x1 enc 7"},
       e + "unknown rect encoding 7"},
      {"a pseudo-encoding the reader does not know",
       {{0, 0, 1, 1, -224, {}}},
       {"beginRect 0,0 1x1 enc -224"},
       e + "unknown rect encoding -224"},
      {"a decoder's own error",
       {{0, 0, 2, 2, kRows, Wire().u32(3).bytes()}},
       {"beginRect 0,0 2x2 enc 1000"},
       e + "test rows: 3 bytes for 2x2"},
      {"DesktopSize of width 0", {{0, 0, 0, 5, kDesktopSize, {}}}, {}, e + "bad desktop size 0x5"},
      {"DesktopSize of 65535x65535",
       {{0, 0, 65535, 65535, kDesktopSize, {}}},
       {},
       e + "bad desktop size 65535x65535"},
      {"DesktopSize one pixel taller than allowed",
       {{0, 0, 8, 16385, kDesktopSize, {}}},
       {},
       e + "bad desktop size 8x16385"},
      {"a cursor of 65535x65535",
       {{0, 0, 65535, 65535, kCursor, Bytes(64, 0)}},
       {},
       e + "cursor too large: 65535x65535 exceeds 16x16"},
      {"a cursor wider than the frame",
       {{0, 0, 17, 1, kCursor, Bytes(64, 0)}},
       {},
       e + "cursor too large: 17x1 exceeds 16x16"},
      {"a cursor with alpha of 65535x65535",
       {{0, 0, 65535, 65535, kCursorWithAlpha, Wire().s32(kRows).fill(64, 0).bytes()}},
       {},
       e + "cursor too large: 65535x65535 exceeds 16x16"},
      {"a cursor with alpha in CopyRect",
       {{0, 0, 1, 1, kCursorWithAlpha, Wire().s32(1).bytes()}},
       {},
       e + "unknown rect encoding 1"},
      {"a cursor with alpha in a pseudo-encoding",
       {{0, 0, 1, 1, kCursorWithAlpha, Wire().s32(kCursor).bytes()}},
       {},
       e + "unknown rect encoding -239"},
  };
}

TEST_P(RectanglesTest, HostileRectanglesEndInAClearErrorAndAllocateNothingLarge) {
  for (const Case& c : hostileCases()) {
    SCOPED_TRACE(c.what);
    const ProtocolScript s = scriptFor(c, v4());
    support::AllocationProbe probe;
    const ProtocolResult whole = support::runWhole(s);
    EXPECT_LT(probe.largest(), kSmallAllocation);
    EXPECT_EQ(whole.calls, inUpdate(c.calls, false));
    EXPECT_EQ(whole.error, c.error);
    support::expectSameForEverySplit(s);
  }
}

// On a frame larger than the cursor classes' bound, the bound applies.
TEST_P(RectanglesTest, CursorsAreBoundedOnLargeFramesToo) {
  for (int encoding : {kCursor, kCursorWithAlpha}) {
    Case c{"", {{0, 0, 1025, 1, encoding, Wire().s32(kRows).fill(64, 0).bytes()}}, {}, ""};
    ProtocolScript s = scriptFor(c, v4());
    s.fbWidth = s.fbHeight = 2000;
    support::AllocationProbe probe;
    const ProtocolResult r = support::runWhole(s);
    EXPECT_LT(probe.largest(), kSmallAllocation);
    EXPECT_EQ(r.error, "RFB protocol error: cursor too large: 1025x1 exceeds 1024x1024");
  }
}

TEST_P(RectanglesTest, RectangleMessageCutShortIsAnError) {
  if (!v4()) return;
  ProtocolScript s;
  s.versionMajor = 4, s.versionMinor = 1;
  s.bytes = framed(Wire().u16(0x8000 | kRows).u16(0).u16(0).u16(2).u16(2).u32(16).bytes());
  EXPECT_EQ(support::expectSameForEverySplit(s).error, "End of message");
}

// 4.x encodings are signed 15-bit numbers.
TEST(Rectangles4x, TypeCarriesASignedEncoding) {
  TestDecoders decoders;
  ProtocolScript s;
  s.versionMajor = 4, s.versionMinor = 1;
  s.bytes =
      concat({framed(Wire().u16(0xFF11).u16(0).u16(0).u16(0).u16(0).bytes()),
              framed(Wire().u16(0xFF21).u16(0).u16(0).u16(5).u16(6).bytes()),
              framed(Wire().u16(0x83E9).u16(0).u16(0).u16(1).u16(1).raw(Ops().bytes()).bytes()),
              framed(Wire().u16(0xFEC9).u16(0).u16(0).u16(0).u16(0).s32(kOps).u8(0).bytes())});
  EXPECT_EQ(support::expectSameForEverySplit(s).calls,
            (Calls{"setCursor null", "setDesktopSize 5x6", "beginRect 0,0 1x1 enc 1001",
                   "endRect 0,0 1x1 enc 1001", "setCursor null"}));
}

// Rectangle messages in small frames, so that the type and the header run
// over several frames and the data begins inside one (frames of 1 to 7
// bytes), or the first frame holds them whole, read in the reader's
// straight step, and the data runs on over more (10 to 16): data cut short
// anywhere resumes after the header, begun once, whether the decoder
// committed rows of its own (kRows) or nothing (kOps).
TEST(Rectangles4x, ARectangleInSmallFramesCutShortResumesAfterItsHeader) {
  TestDecoders decoders;
  const Bytes ops = Ops().fill(0, 0, 2, 1, 0x112233).fill(1, 1, 1, 1, 0x445566).bytes();
  for (size_t frame : {size_t(1), size_t(3), size_t(7), size_t(10), size_t(11), size_t(16)}) {
    SCOPED_TRACE("frames of " + std::to_string(frame) + " bytes");
    ProtocolScript s;
    s.versionMajor = 4, s.versionMinor = 1;
    s.pf = kPF32;
    s.bytes = concat(
        {framed(Wire().u16(4).bytes()),
         framed(Wire().u16(0x8000 | kRows).u16(1).u16(2).u16(3).u16(2).raw(rows(3, 2)).bytes(),
                frame),
         framed(Wire().u16(0x8000 | kOps).u16(4).u16(4).u16(2).u16(2).raw(ops).bytes(), frame),
         framed(Wire().u16(5).bytes())});
    const ProtocolResult r = support::expectSameForEverySplit(s);
    EXPECT_EQ(r.calls, inUpdate({"beginRect 1,2 3x2 enc 1000", "endRect 1,2 3x2 enc 1000",
                                 "beginRect 4,4 2x2 enc 1001", "endRect 4,4 2x2 enc 1001"},
                                true));
    EXPECT_EQ(framePixel(r, 1, 3), 4u);
    EXPECT_EQ(framePixel(r, 5, 5), 0x445566u);
  }
}

// ---------------------------------------------------------------------------
// Decoder cache

int countedCreations = 0;

class NullDecoder : public rfb::Decoder {
 public:
  bool readRect(const plat::Rect&, rdr::InStream*, rfb::RenderingHandler*,
                const rfb::PixelFormat&) override {
    return true;
  }
};

rfb::Decoder* makeCounted(rfb::DecoderContext*) {
  ++countedCreations;
  return new NullDecoder;
}

TEST(DecoderCache, OneDecoderPerEncodingForTheReadersLifetime) {
  const int kCounted = 1002;
  rfb::DecoderRegistry::registerDecoder(kCounted, makeCounted);
  countedCreations = 0;
  {
    ProtocolScript s;
    s.bytes = update3({{0, 0, 1, 1, kCounted, {}}, {0, 0, 2, 2, kCounted, {}}});
    EXPECT_TRUE(support::runWhole(s).complete);
    EXPECT_EQ(countedCreations, 1);

    support::ScriptedInStream in;
    support::RecordingHandler handler;
    rfb::CMsgReaderV3 reader(&handler, &in);
    rfb::Decoder* first = reader.getDecoder(kCounted);
    EXPECT_NE(first, nullptr);
    EXPECT_EQ(reader.getDecoder(kCounted), first);
    EXPECT_EQ(reader.getDecoder(1), nullptr);
    EXPECT_EQ(reader.getDecoder(kCursor), nullptr);
  }
  rfb::DecoderRegistry::registerDecoder(kCounted, nullptr);
}

// ---------------------------------------------------------------------------
// A 4.x rectangle whose message lies whole in the window is read with its
// header as one unit

class GivingUpDecoder : public rfb::Decoder {
 public:
  bool readRect(const plat::Rect&, rdr::InStream*, rfb::RenderingHandler*,
                const rfb::PixelFormat&) override {
    return false;
  }
};

rfb::Decoder* makeGivingUp(rfb::DecoderContext*) {
  return new GivingUpDecoder;
}

// Giving up there can only mean data ending before the message does: a
// clear error, never the header read again as data.
TEST(WholeMessage, ADecoderGivingUpInsideItIsAnError) {
  const int kGivingUp = 1003;
  rfb::DecoderRegistry::registerDecoder(kGivingUp, makeGivingUp);
  ProtocolScript s;
  s.versionMajor = 4, s.versionMinor = 1;
  s.bytes = update4({{0, 0, 1, 1, kGivingUp, Bytes(4, 0)}});
  const ProtocolResult r = support::runWhole(s);
  EXPECT_EQ(r.calls, inUpdate({"beginRect 0,0 1x1 enc 1003"}, false));
  EXPECT_EQ(r.error, "RFB protocol error: rectangle data ends before its message");
  rfb::DecoderRegistry::registerDecoder(kGivingUp, nullptr);
}

// ---------------------------------------------------------------------------
// The decoders' shared pixel buffer

TEST(ImageBuffer, SizedFromRequestAndRequirementNeverShrinking) {
  support::ScriptedInStream in;
  support::RecordingHandler handler;
  rfb::CMsgReaderV3 reader(&handler, &in);
  int n = 0;
  void* small = reader.getImageBuf(4, 10, 100, &n);
  EXPECT_NE(small, nullptr);
  EXPECT_EQ(n, 100);
  reader.getImageBuf(4, 10, 1000000, &n);  // cut to 16384 bytes
  EXPECT_EQ(n, 4096);
  reader.getImageBuf(4, 5000, 0, &n);  // raised to what is required
  EXPECT_EQ(n, 5000);
  reader.getImageBuf(1, 1, 1, &n);  // never smaller
  EXPECT_EQ(n, 20000);
  reader.getImageBuf(3, 1, 1, &n);  // capacity in whole pixels
  EXPECT_EQ(n, 6666);
  // Without a capacity asked for: the same buffer while it holds what is
  // required, grown past that.
  void* held = reader.getImageBuf(4, 1, 1, nullptr);
  EXPECT_EQ(held, reader.getImageBuf(4, 5000, 0, nullptr));
  reader.getImageBuf(4, 6000, 0, nullptr);
  reader.getImageBuf(4, 1, 1, &n);
  EXPECT_EQ(n, 6000);
}

TEST(ImageBuffer, HugeRequirementsAreRefusedWithoutOverflow) {
  support::ScriptedInStream in;
  support::RecordingHandler handler;
  rfb::CMsgReaderV3 reader(&handler, &in);
  support::AllocationProbe probe;
  EXPECT_THROW(reader.getImageBuf(4, 40000 * 40000, 0, nullptr), rfb::ProtocolError);
  EXPECT_THROW(reader.getImageBuf(4, 0x7FFFFFFF, 0x7FFFFFFF, nullptr), rfb::ProtocolError);
  EXPECT_THROW(reader.getImageBuf(0, 1, 1, nullptr), rfb::ProtocolError);
  EXPECT_THROW(reader.getImageBuf(4, -1, 1, nullptr), rfb::ProtocolError);
  EXPECT_LT(probe.largest(), kSmallAllocation);
  int n = 0;
  reader.getImageBuf(4, 0, 0x7FFFFFFF, &n);  // a huge request is only a wish
  EXPECT_EQ(n, 4096);
}

}  // namespace

}  // namespace rectangles_test
