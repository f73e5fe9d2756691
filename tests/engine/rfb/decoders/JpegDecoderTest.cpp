#include "rfb/decoders/JpegDecoder.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <functional>
#include <memory>
#include <string>

#include "rdr/Exceptions.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "support/pixels/PixelReference.h"
#include "support/pixels/SimdLevels.h"
#include "support/plat/CapturingLogger.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rfb/DecoderHarness.h"
#include "support/rfb/JpegTestSupport.h"

namespace {

using jpegtest::JpegSpec;
using support::Bytes;

const rfb::PixelFormat& rowFormat() {
  return rfb::jpegPixelFormat();
}

// One image filling a frame of its size, drawn in the rows' own format so
// that the frame's bytes are the decoded RGB bytes.
support::DecodeJob wholeFrameJob(const JpegSpec& spec, const Bytes& jpeg) {
  return {rfb::encodingJPEG,
          rowFormat(),
          spec.width,
          spec.height,
          {plat::Rect(0, 0, spec.width, spec.height)},
          jpeg};
}

struct ImageCase {
  const char* name;
  JpegSpec spec;
};

JpegSpec spec(int w, int h, std::function<void(JpegSpec&)> tweak = nullptr) {
  JpegSpec s;
  s.width = w;
  s.height = h;
  if (tweak) tweak(s);
  return s;
}

const ImageCase kImages[] = {
    {"baseline 4:2:0, odd size", spec(37, 23)},
    {"4:4:4 at quality 95", spec(40, 16, [](JpegSpec& s) { s.fullChroma = true, s.quality = 95; })},
    {"progressive", spec(33, 30, [](JpegSpec& s) { s.progressive = true; })},
    {"restart marker every MCU row", spec(48, 40, [](JpegSpec& s) { s.restartRows = 1; })},
    {"optimised Huffman tables", spec(20, 20, [](JpegSpec& s) { s.optimize = true; })},
    {"one pixel", spec(1, 1)},
    // Skipped by the library without being buffered whole.
    {"APP segment larger than the stream's buffer",
     spec(24, 24, [](JpegSpec& s) { s.appBytes = 40000; })},
};

// The same pixels as the library's own decode, whatever the arrivals, on a
// plain stream, on one whose small buffer cannot hold the library's markers
// and block groups next to new bytes, and inside small 4.x frames.
TEST(JpegDecoderTest, DecodesAsTheLibraryDoesWhateverTheArrivals) {
  const jpegtest::StreamShape shapes[] = {{0, 0}, {160, 0}, {0, 100}, {300, 257}};
  for (const ImageCase& c : kImages) {
    SCOPED_TRACE(c.name);
    const Bytes jpeg = jpegtest::makeJpeg(c.spec);
    const support::DecodeJob job = wholeFrameJob(c.spec, jpeg);
    const support::DecodeResult whole = support::decodeWhole(job);
    ASSERT_TRUE(whole.complete);
    ASSERT_EQ(whole.pixels, jpegtest::referenceRgb(jpeg));
    for (const jpegtest::StreamShape& shape : shapes) {
      SCOPED_TRACE("buffer " + std::to_string(shape.bufSize) + ", frames of " +
                   std::to_string(shape.framePayload));
      jpegtest::expectSameForEverySplitShaped(job, shape, shape.bufSize ? 400 : 2500);
    }
  }
}

// Back-to-back images: one decompressor serves both, and each stops exactly
// at its end-of-image marker.
TEST(JpegDecoderTest, ConsecutiveImagesEndExactlyAtTheirEndMarkers) {
  const JpegSpec a = spec(30, 10);
  const JpegSpec b = spec(30, 12, [](JpegSpec& s) { s.seed = 9; });
  const Bytes first = jpegtest::makeJpeg(a), second = jpegtest::makeJpeg(b);
  Bytes data = first;
  data.insert(data.end(), second.begin(), second.end());
  support::DecodeJob job{rfb::encodingJPEG,
                         rowFormat(),
                         30,
                         22,
                         {plat::Rect(0, 0, 30, 10), plat::Rect(0, 10, 30, 22)},
                         data};
  Bytes expected = jpegtest::referenceRgb(first);
  const Bytes lower = jpegtest::referenceRgb(second);
  expected.insert(expected.end(), lower.begin(), lower.end());

  const support::DecodeResult whole = support::decodeWhole(job);
  EXPECT_TRUE(whole.complete);
  EXPECT_EQ(whole.pixels, expected);
  support::expectSameForEverySplit(job);
  jpegtest::expectSameForEverySplitShaped(job, {0, 64}, 1500);

  // The stream stands on the first byte after the image.
  support::ScriptedInStream in;
  in.arrive(first);
  in.arrive(Bytes{0xAB, 0xCD});
  rfb::JpegDecoder decoder;
  support::FrameRenderer frame(rowFormat(), 30, 10);
  ASSERT_TRUE(decoder.readRect(plat::Rect(0, 0, 30, 10), &in, &frame, rowFormat()));
  EXPECT_EQ(in.pos(), static_cast<int64_t>(first.size()));
  EXPECT_EQ(in.readU8(), 0xAB);
}

// Each row is one imageRect call in the rows' format, also when the
// connection's format is 8 bits per pixel.
TEST(JpegDecoderTest, DrawsEachRowInItsOwnFormat) {
  const JpegSpec s = spec(19, 5);
  const rfb::PixelFormat bgr233;
  ASSERT_EQ(bgr233.bpp, 8);
  support::DecodeJob job{rfb::encodingJPEG,    bgr233, 25, 9, {plat::Rect(3, 2, 22, 7)},
                         jpegtest::makeJpeg(s)};
  const support::DecodeResult result = support::decodeWhole(job);
  ASSERT_TRUE(result.complete);
  std::vector<std::string> rows;
  for (int y = 2; y < 7; ++y) rows.push_back("image(pf) 3," + std::to_string(y) + " 19x1");
  EXPECT_EQ(result.calls, rows);
}

// A frame that lends its memory for rows in its own format (every
// refuseEvery-th lock refused, drawn through imageRect instead), into a
// scratch row that is filled with junk and copied into the frame only when
// the decoder says it wrote it. The row starts `offset` bytes past a 64-byte
// boundary: aligned rows are written past the cache.
class LendingFrame : public support::FrameRenderer {
 public:
  LendingFrame(const rfb::PixelFormat& format, int w, int h, int refuseEvery, size_t offset)
      : support::FrameRenderer(format, w, h), refuseEvery_(refuseEvery), offset_(offset) {}
  const rfb::PixelFormat* directFormat(const plat::Rect&) override { return &pf; }
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& want,
                      int* strideBytes) override {
    EXPECT_FALSE(locked_);
    EXPECT_TRUE(want == pf);
    if (refuseEvery_ && ++asked_ % refuseEvery_ == 0) return nullptr;
    locked_ = true;
    lockedRect_ = r;
    lent_.assign(static_cast<size_t>(r.area()) * 4 + 128, 0xEE);
    *strideBytes = r.width() * 4;
    return row();
  }
  void unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) override {
    EXPECT_TRUE(locked_);
    EXPECT_EQ(r, lockedRect_);
    EXPECT_EQ(memory, row());
    locked_ = false;
    if (!written) return;
    ++rowsWritten;
    const uint8_t* p = row();
    for (int y = r.tl.y; y < r.br.y; ++y)
      for (int x = r.tl.x; x < r.br.x; ++x, p += 4)
        setPixel(x, y, uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 |
                           uint32_t(p[3]) << 24);
  }
  int rowsWritten = 0;

 private:
  uint8_t* row() {
    const size_t misalignment = reinterpret_cast<uintptr_t>(lent_.data()) % 64;
    return lent_.data() + (64 - misalignment) % 64 + offset_;
  }

  const int refuseEvery_;
  const size_t offset_;
  int asked_ = 0;
  bool locked_ = false;
  plat::Rect lockedRect_;
  Bytes lent_;
};

using JpegDirectDrawingTest = support::SimdLevelTest;

// Rows decoded straight into the frame's own layout (the library's
// extended colour spaces, the pad byte cleared at each SIMD level) give the
// bytes of the per-pixel reference conversion of the library's RGB decode,
// whatever the arrivals and refusals; formats without such a layout are
// drawn as rows of RGB.
TEST_F(JpegDirectDrawingTest, DecodesStraightIntoFramesOfTheirOwnLayout) {
  const JpegSpec images[] = {spec(37, 23), spec(40, 16, [](JpegSpec& s) { s.fullChroma = true; }),
                             spec(48, 40, [](JpegSpec& s) { s.restartRows = 1; })};
  std::vector<pixref::NamedFormat> formats = {
      {"xrgb32be", rfb::PixelFormat(32, 24, true, true, 255, 255, 255, 16, 8, 0)},
      {"xbgr32be", rfb::PixelFormat(32, 24, true, true, 255, 255, 255, 0, 8, 16)},
      {"rbgx32 (no library layout)", rfb::PixelFormat(32, 24, false, true, 255, 255, 255, 0, 16, 8)},
  };
  // True colour, 24-bit layouts aside (drawn as rows of RGB like 16 bits,
  // and laid out in memory differently by the frame and the reference).
  for (const pixref::NamedFormat& f : pixref::destinationFormats())
    if (f.pf.trueColour && f.pf.bpp != 24) formats.push_back(f);
  struct Arrival {
    size_t piece;    // bytes a step (0: all at once)
    size_t bufSize;  // the stream's buffer (0: its default)
    int refuseEvery;
    size_t offset;  // the lent row's address past a 64-byte boundary
  } arrivals[] = {{0, 0, 0, 0},  {1460, 0, 0, 0}, {1460, 0, 0, 4}, {37, 0, 3, 32},
                  {0, 0, 2, 16}, {211, 160, 0, 0}, {0, 0, 0, 4}};
  const plat::Rect frameRect(0, 0, 53, 45);
  for (const JpegSpec& image : images) {
    const Bytes jpeg = jpegtest::makeJpeg(image);
    const Bytes rgb = jpegtest::referenceRgb(jpeg);
    const plat::Rect r = plat::Rect::fromXYWH(3, 2, image.width, image.height);
    for (const pixref::NamedFormat& f : formats) {
      SCOPED_TRACE(f.name + " " + std::to_string(image.width) + "x" + std::to_string(image.height));
      // The reference frame: each decoded colour converted by the formulas.
      Bytes expected(static_cast<size_t>(frameRect.area()) * (f.pf.bpp / 8));
      for (int y = 0; y < r.height(); ++y)
        for (int x = 0; x < r.width(); ++x) {
          const uint8_t* c = &rgb[(static_cast<size_t>(y) * r.width() + x) * 3];
          const rfb::ColourWithAlpha colour(c[0], c[1], c[2], 255);
          pixref::writePixel(
              f.pf,
              &expected[(static_cast<size_t>(r.tl.y + y) * frameRect.width() + r.tl.x + x) *
                        (f.pf.bpp / 8)],
              pixref::pixelOf(f.pf, nullptr, colour));
        }
      const bool ownLayout = f.pf.bpp == 32 && f.name.find("no library") == std::string::npos;
      for (const rfb::SimdLevel level : support::simdLevels()) {
        for (const Arrival& a : arrivals) {
          rfb::setActiveSimdLevel(level);
          SCOPED_TRACE(std::string(rfb::simdLevelName(level)) + ", pieces of " +
                       std::to_string(a.piece) + ", buffer " + std::to_string(a.bufSize) +
                       ", refusing every " + std::to_string(a.refuseEvery) +
                       ", row at +" + std::to_string(a.offset));
          support::ScriptedInStream in({}, a.bufSize);
          LendingFrame frame(f.pf, frameRect.width(), frameRect.height(), a.refuseEvery,
                             a.offset);
          rfb::JpegDecoder decoder;
          size_t at = 0;
          bool done = false;
          while (!done) {
            ASSERT_LT(at, jpeg.size() + 1) << "the decoder stalls on the whole image";
            const size_t n = a.piece ? std::min(a.piece, jpeg.size() - at) : jpeg.size() - at;
            in.arrive(jpeg.data() + at, n);
            at += n ? n : 1;
            try {
              done = decoder.readRect(r, &in, &frame, f.pf);
            } catch (rdr::BlockException&) {
            }
          }
          EXPECT_EQ(frame.bytes(), expected);
          EXPECT_EQ(frame.rowsWritten > 0, ownLayout);
        }
      }
    }
  }
}

TEST(JpegDecoderTest, IsRegisteredForEncoding21) {
  std::unique_ptr<rfb::Decoder> d(rfb::DecoderRegistry::createDecoder(rfb::encodingJPEG, nullptr));
  EXPECT_NE(dynamic_cast<rfb::JpegDecoder*>(d.get()), nullptr);
}

// Sets the size a progressive image's frame header announces.
Bytes announceProgressiveSize(Bytes jpeg, int width, int height) {
  for (size_t i = 0; i + 9 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xC2) {
      jpeg[i + 5] = static_cast<uint8_t>(height >> 8);
      jpeg[i + 6] = static_cast<uint8_t>(height);
      jpeg[i + 7] = static_cast<uint8_t>(width >> 8);
      jpeg[i + 8] = static_cast<uint8_t>(width);
      return jpeg;
    }
  ADD_FAILURE() << "no progressive frame header";
  return jpeg;
}

// Everything up to the first scan, then an end-of-image marker.
Bytes headersThenEnd(const Bytes& jpeg) {
  for (size_t i = 2; i + 1 < jpeg.size(); ++i)
    if (jpeg[i] == 0xFF && jpeg[i + 1] == 0xDA) {
      Bytes cut(jpeg.begin(), jpeg.begin() + i);
      cut.push_back(0xFF);
      cut.push_back(0xD9);
      return cut;
    }
  ADD_FAILURE() << "no scan";
  return jpeg;
}

enum class Fails { kProtocol, kJpeg };

struct HostileCase {
  const char* name;
  std::function<Bytes()> data;
  plat::Rect rect;
  Fails fails;
  const char* message;
};

const HostileCase kHostile[] = {
    {"one pixel wider than the rectangle", [] { return jpegtest::makeJpeg(spec(17, 16)); },
     plat::Rect(0, 0, 16, 16), Fails::kProtocol,
     "RFB protocol error: bad jpeg header 17x16 colorspace 2 components 3"},
    {"grayscale",
     [] { return jpegtest::makeJpeg(spec(16, 16, [](JpegSpec& s) { s.kind = JpegSpec::kGray; })); },
     plat::Rect(0, 0, 16, 16), Fails::kProtocol,
     "RFB protocol error: bad jpeg header 16x16 colorspace 1 components 1"},
    {"four components",
     [] { return jpegtest::makeJpeg(spec(16, 16, [](JpegSpec& s) { s.kind = JpegSpec::kCmyk; })); },
     plat::Rect(0, 0, 16, 16), Fails::kProtocol,
     "RFB protocol error: bad jpeg header 16x16 colorspace 4 components 4"},
    // Refused from its header, before the library sizes a whole-image buffer.
    {"progressive image announcing 65500x65500",
     [] {
       return announceProgressiveSize(
           jpegtest::makeJpeg(spec(16, 16, [](JpegSpec& s) { s.progressive = true; })), 65500,
           65500);
     },
     plat::Rect(0, 0, 16, 16), Fails::kProtocol,
     "RFB protocol error: bad jpeg header 65500x65500 colorspace 2 components 3"},
    // In a rectangle of that size its whole-image buffers exceed the
    // library's memory cap, which it reports this way.
    {"progressive image of a 65500x65500 rectangle",
     [] {
       return announceProgressiveSize(
           jpegtest::makeJpeg(spec(16, 16, [](JpegSpec& s) { s.progressive = true; })), 65500,
           65500);
     },
     plat::Rect(0, 0, 65500, 65500), Fails::kJpeg, "JPEG error: Backing store not supported"},
    {"garbage", [] { return Bytes(300, 'x'); }, plat::Rect(0, 0, 16, 16), Fails::kJpeg,
     "JPEG error: Not a JPEG file: starts with 0x78 0x78"},
    {"headers cut short by an end marker",
     [] { return headersThenEnd(jpegtest::makeJpeg(spec(16, 16))); }, plat::Rect(0, 0, 16, 16),
     Fails::kJpeg, "JPEG error: Invalid JPEG file structure: missing SOS marker"},
    // Fill bytes before a marker never let the library resume further on.
    {"endless fill bytes",
     [] {
       Bytes b{0xFF, 0xD8};
       b.resize(400000, 0xFF);
       return b;
     },
     plat::Rect(0, 0, 16, 16), Fails::kProtocol,
     "RFB protocol error: JPEG marker or data unit too long"},
};

// Each bad image ends in its error, and the decoder then decodes a good one.
TEST(JpegDecoderTest, RefusesHostileImagesAndRecovers) {
  rfb::RenderingHandler drawsNothing;
  for (const HostileCase& c : kHostile) {
    SCOPED_TRACE(c.name);
    rfb::JpegDecoder decoder;
    {
      support::ScriptedInStream in({}, 0);
      in.arrive(c.data());
      try {
        decoder.readRect(c.rect, &in, &drawsNothing, rowFormat());
        ADD_FAILURE() << "no error";
      } catch (rfb::ProtocolError& e) {
        EXPECT_EQ(c.fails, Fails::kProtocol) << e.what();
        EXPECT_STREQ(e.what(), c.message);
      } catch (rfb::JpegException& e) {
        EXPECT_EQ(c.fails, Fails::kJpeg) << e.what();
        EXPECT_STREQ(e.what(), c.message);
      }
    }
    const JpegSpec good = spec(21, 13);
    const Bytes jpeg = jpegtest::makeJpeg(good);
    support::ScriptedInStream in;
    in.arrive(jpeg);
    support::FrameRenderer frame(rowFormat(), 21, 13);
    ASSERT_TRUE(decoder.readRect(plat::Rect(0, 0, 21, 13), &in, &frame, rowFormat()));
    EXPECT_EQ(frame.bytes(), jpegtest::referenceRgb(jpeg));
  }
}

// A truncated image waits for the rest; when the data ends instead, the
// stream's error comes out and the decoder starts afresh next time.
TEST(JpegDecoderTest, TruncatedImageWaitsThenFailsWithTheStream) {
  const JpegSpec s = spec(40, 40);
  const Bytes jpeg = jpegtest::makeJpeg(s);
  rfb::JpegDecoder decoder;
  support::FrameRenderer frame(rowFormat(), 40, 40);
  {
    support::ScriptedInStream in;
    in.arrive(jpeg.data(), jpeg.size() * 2 / 3);
    EXPECT_FALSE(decoder.readRect(plat::Rect(0, 0, 40, 40), &in, &frame, rowFormat()));
    EXPECT_FALSE(decoder.readRect(plat::Rect(0, 0, 40, 40), &in, &frame, rowFormat()));
    in.endOfData();
    EXPECT_THROW(decoder.readRect(plat::Rect(0, 0, 40, 40), &in, &frame, rowFormat()),
                 rdr::EndOfStream);
  }
  support::ScriptedInStream in;
  in.arrive(jpeg);
  ASSERT_TRUE(decoder.readRect(plat::Rect(0, 0, 40, 40), &in, &frame, rowFormat()));
  EXPECT_EQ(frame.bytes(), jpegtest::referenceRgb(jpeg));
}

// The library's messages are logged through "JpegDecoder" with the text the
// exception carries; a logger that throws cannot break out through the
// library.
TEST(JpegDecoderTest, LogsLibraryErrors) {
  for (bool loggerThrows : {false, true}) {
    SCOPED_TRACE(loggerThrows ? "logger throws" : "logger works");
    support::CapturingLogger logger;
    support::ScopedDefaultLogger scope(&logger);
    if (loggerThrows) logger.throwOnWrite(support::CapturingLogger::Throw::kStdException);
    rfb::JpegDecoder decoder;
    rfb::RenderingHandler drawsNothing;
    support::ScriptedInStream in;
    in.arrive(Bytes(64, 0x00));
    std::string text;
    try {
      decoder.readRect(plat::Rect(0, 0, 8, 8), &in, &drawsNothing, rowFormat());
    } catch (rfb::JpegException& e) {
      text = e.what();
    }
    EXPECT_EQ(text, "JPEG error: Not a JPEG file: starts with 0x00 0x00");
    ASSERT_EQ(logger.lines().size(), 1u);
    EXPECT_EQ(logger.lines()[0], (support::LogLine{30, "JpegDecoder", text}));
  }
}

}  // namespace
