// The frame-buffer utilities: the session frame buffer's pixel format, the
// alpha mask, the black fill, and the copy of a frame into a browser image
// (word for word, or scaled, centred, between black bars) under the frame
// buffer's read side.
#include "framebuffer/FrameBufferUtils.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <iostream>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "FakeFrameBuffer.h"
#include "platform/browser/BrowserFixture.h"
#include "pp/ImageData.h"
#include "rfb/pixels/SimdLevel.h"
#include "toolbase/ScaledReference.h"
#include "util/Assertion.h"

namespace {

namespace fbu = nacl::FrameBufferUtils;
using test::FakeFrameBuffer;

constexpr uint32_t kOpaque = 0xff000000u;
constexpr uint32_t kBlack = kOpaque;
constexpr uint32_t kCanary = 0x5ca1ab1eu;
const auto kBgra = PP_IMAGEDATAFORMAT_BGRA_PREMUL;
const auto kRgba = PP_IMAGEDATAFORMAT_RGBA_PREMUL;
constexpr int32_t kNoFormat = 2;

// An image held in a vector, described as the utilities see images.
struct Image {
  Image(int32_t w, int32_t h, int32_t strideBytes, int32_t f = kBgra,
        uint32_t fill = kCanary)
      : words(static_cast<size_t>(std::max(h, 1)) * std::max(strideBytes / 4, w) + 1, fill) {
    layout = fbu::ImageLayout{words.data(), w, h, strideBytes, f};
  }
  uint32_t at(uint32_t x, uint32_t y) const {
    return words[size_t{y} * (static_cast<uint32_t>(layout.stride) / 4) + x];
  }
  bool untouched() const {
    return std::all_of(words.begin(), words.end(), [](uint32_t v) { return v == kCanary; });
  }
  std::vector<uint32_t> words;
  fbu::ImageLayout layout;
};

std::shared_ptr<FakeFrameBuffer> frame(uint32_t w, uint32_t h, uint32_t word = 0) {
  return std::make_shared<FakeFrameBuffer>(w, h, w * 4, word);
}

// The plain resampling of the whole frame into w x h.
std::vector<uint32_t> reference(FakeFrameBuffer& f, uint32_t w, uint32_t h, uint32_t mask) {
  return toolbase::scaledReference(f.pixels.data(), f.width, f.height, f.stride / 4, w, h, mask);
}

std::vector<uint32_t> picture(const Image& image) {
  std::vector<uint32_t> out;
  for (int32_t y = 0; y < image.layout.height; ++y)
    for (int32_t x = 0; x < image.layout.width; ++x) out.push_back(image.at(x, y));
  return out;
}

TEST(FrameBufferUtilsTest, ConvertGivesTheBrowserLayoutForEachFormatAndHostOrder) {
  struct Case {
    int32_t format;
    bool bigEndian;
    uint8_t red, green, blue;
  } cases[] = {
      {kBgra, false, 16, 8, 0},
      {kBgra, true, 8, 16, 24},
      {kRgba, false, 0, 8, 16},
      {kRgba, true, 24, 16, 8},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.format << (c.bigEndian ? " big" : " little"));
    const QovPixelFormat pf = fbu::convert(c.format, c.bigEndian);
    EXPECT_EQ(pf.bitsPerPixel, 32);
    EXPECT_EQ(pf.depth, 24);
    EXPECT_EQ(pf.bigEndian, c.bigEndian ? 1 : 0);
    EXPECT_EQ(pf.trueColour, 1);
    EXPECT_EQ(pf.redMax, 255);
    EXPECT_EQ(pf.greenMax, 255);
    EXPECT_EQ(pf.blueMax, 255);
    EXPECT_EQ(pf.redShift, c.red);
    EXPECT_EQ(pf.greenShift, c.green);
    EXPECT_EQ(pf.blueShift, c.blue);
  }
  EXPECT_THROW(fbu::convert(kNoFormat, false), util::Assertion);
  EXPECT_THROW(fbu::convert(kNoFormat), util::Assertion);
  // This host is little-endian; without a browser the native format is BGRA.
  EXPECT_EQ(fbu::convert().redShift, 16);
  EXPECT_EQ(fbu::convert(kRgba).bigEndian, 0);
}

TEST(FrameBufferUtilsTest, OpaqueAlphaMaskKnowsOnlyTheTwoFormats) {
  EXPECT_EQ(fbu::opaqueAlphaMask(kBgra), kOpaque);
  EXPECT_EQ(fbu::opaqueAlphaMask(kRgba), kOpaque);
  EXPECT_THROW(fbu::opaqueAlphaMask(kNoFormat), util::Assertion);
  EXPECT_THROW(fbu::opaqueAlphaMask(-1), util::Assertion);
}

TEST(FrameBufferUtilsTest, FillOpaqueBlackRefusesBadLayoutsAndTouchesNothing) {
  struct Case {
    const char* name;
    bool null;
    int32_t width, height, stride;
  } cases[] = {
      {"null image", true, 4, 4, 16},      {"width 0", false, 0, 4, 16},
      {"width -1", false, -1, 4, 16},      {"height 0", false, 4, 0, 16},
      {"height -2", false, 4, -2, 16},     {"stride 0", false, 4, 4, 0},
      {"stride -16", false, 4, 4, -16},    {"stride 18", false, 4, 4, 18},
      {"stride x height over 32 bits", false, 4, 4, 0x40000000},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    Image image(8, 8, 32);
    fbu::ImageLayout layout{c.null ? nullptr : image.words.data(), c.width, c.height, c.stride,
                            kBgra};
    EXPECT_FALSE(fbu::fillOpaqueBlack(layout));
    EXPECT_TRUE(image.untouched());
  }
  Image bad(2, 2, 8, kNoFormat);
  EXPECT_THROW(fbu::fillOpaqueBlack(bad.layout), util::Assertion);
}

TEST(FrameBufferUtilsTest, FillOpaqueBlackCoversEveryWordOfEveryRowPaddingIncluded) {
  for (PP_ImageDataFormat format : {kBgra, kRgba}) {
    Image image(3, 5, 20, format);  // two words of padding a row
    ASSERT_TRUE(fbu::fillOpaqueBlack(image.layout));
    EXPECT_TRUE(std::all_of(image.words.begin(), image.words.end() - 1,
                            [](uint32_t v) { return v == kBlack; }));
    EXPECT_EQ(image.words.back(), kCanary);  // the word after the image
  }
}

TEST(FrameBufferUtilsTest, CopyRefusesBadLayoutsLeavingTheImageAsItWas) {
  struct Case {
    const char* name;
    uint32_t W, H, S;
    int64_t storage;  // -1: H x S
    int32_t w, h, T;
    bool nullImage;
    int locks;  // taken (and given back) before refusing
  } cases[] = {
      {"null image", 4, 4, 16, -1, 4, 4, 16, true, 0},
      {"view width 0", 4, 4, 16, -1, 0, 4, 16, false, 1},
      {"view height -1", 4, 4, 16, -1, 4, -1, 16, false, 1},
      {"frame width 0", 0, 4, 16, -1, 4, 4, 16, false, 1},
      {"frame height 0", 4, 0, 16, -1, 4, 4, 16, false, 1},
      {"frame stride 0", 4, 4, 0, 64, 4, 4, 16, false, 1},
      {"frame stride 18", 4, 4, 18, -1, 4, 4, 16, false, 1},
      {"image stride 0", 4, 4, 16, -1, 4, 4, 0, false, 1},
      {"image stride -16", 4, 4, 16, -1, 4, 4, -16, false, 1},
      {"image stride 18", 4, 4, 16, -1, 4, 4, 18, false, 1},
      {"frame bytes over 32 bits", 4, 4, 0x40000000, 64, 4, 4, 16, false, 1},
      {"image bytes over 32 bits", 4, 4, 16, -1, 4, 4, 0x40000000, false, 1},
      {"frame rows shorter than its width", 8, 4, 16, -1, 4, 4, 16, false, 1},
      {"frame storage short of its rows", 4, 4, 16, 60, 4, 4, 16, false, 1},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = std::make_shared<FakeFrameBuffer>(c.W, std::min(c.H, 4u), std::min(c.S, 64u), 7);
    f->height = c.H;
    f->stride = c.S;
    f->size = c.storage < 0 ? size_t{c.H} * c.S : static_cast<size_t>(c.storage);
    Image image(8, 8, 32);
    fbu::ImageLayout layout{c.nullImage ? nullptr : image.words.data(), c.w, c.h, c.T, kBgra};
    EXPECT_FALSE(fbu::copyFrameBuffer(std::shared_ptr<viewer::ViewerFrameBuffer>(f), layout));
    EXPECT_TRUE(image.untouched());
    EXPECT_EQ(f->read.locks, c.locks);
    EXPECT_EQ(f->read.unlocks, c.locks);
  }
  Image image(4, 4, 16);
  EXPECT_FALSE(fbu::copyFrameBuffer(nullptr, image.layout));
  EXPECT_TRUE(image.untouched());
  auto f = frame(4, 4);
  Image odd(4, 4, 16, kNoFormat);
  EXPECT_THROW(fbu::copyFrameBuffer(f, odd.layout), util::Assertion);
  EXPECT_EQ(f->read.unlocks, 1);
}

TEST(FrameBufferUtilsTest, SameSizeCopyIsTheFrameWithAlphaForcedOpaque) {
  std::mt19937 random(7);
  for (PP_ImageDataFormat format : {kBgra, kRgba}) {
    auto f = frame(37, 3);  // 111 words: the tail after whole blocks too
    for (uint32_t& word : f->pixels) word = random();  // garbage alpha included
    Image image(37, 3, 37 * 4, format);
    ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout));
    for (size_t i = 0; i < f->pixels.size(); ++i)
      ASSERT_EQ(image.words[i], f->pixels[i] | kOpaque) << i;
    EXPECT_EQ(image.words.back(), kCanary);
  }
}

TEST(FrameBufferUtilsTest, ScaledCasesOfThePicture) {
  // 2 x 2 into 1 x 1: each row averaged first, rounding half up, then the rows.
  auto tiny = frame(2, 2);
  tiny->pixels = {0x0a0a0a, 0x141414, 0x1e1e1e, 0x292929};
  Image one(1, 1, 4);
  ASSERT_TRUE(fbu::copyFrameBuffer(tiny, one.layout));
  EXPECT_EQ(one.at(0, 0), 0xff1a1a1au);

  // 100 x 50 into 200 x 200: scale 2, rows 0-49 and 150-199 black.
  auto wide = frame(100, 50, 0x123456);
  Image square(200, 200, 800);
  ASSERT_TRUE(fbu::copyFrameBuffer(wide, square.layout));
  for (uint32_t y = 0; y < 200; ++y) {
    const uint32_t expected = y < 50 || y >= 150 ? kBlack : 0xff123456u;
    for (uint32_t x = 0; x < 200; ++x) ASSERT_EQ(square.at(x, y), expected) << x << "," << y;
  }

  // Rows longer than the width: the scaled path at scale 1 gives the source.
  std::mt19937 random(3);
  auto same = frame(9, 5);
  for (uint32_t& word : same->pixels) word = random();
  Image padded(9, 5, 9 * 4 + 12);
  ASSERT_TRUE(fbu::copyFrameBuffer(same, padded.layout));
  for (uint32_t y = 0; y < 5; ++y)
    for (uint32_t x = 0; x < 9; ++x) ASSERT_EQ(padded.at(x, y), same->at(x, y) | kOpaque);

  // The same bytes, other sides: scaled, not copied word for word.
  auto landscape = frame(1024, 768);
  for (uint32_t& word : landscape->pixels) word = random() & 0xffffff;
  Image portrait(768, 1024, 768 * 4);
  ASSERT_TRUE(fbu::copyFrameBuffer(landscape, portrait.layout));
  EXPECT_EQ(picture(portrait), reference(*landscape, 768, 1024, kOpaque));
  EXPECT_EQ(portrait.at(0, 223), kBlack);
  EXPECT_EQ(portrait.at(767, 800), kBlack);
  EXPECT_NE(portrait.at(0, 224), kBlack);
}

TEST(FrameBufferUtilsTest, TheLimitingSideIsTheViewsSideWithNoBlackLine) {
  // Every frame and view side from 1 to 512, both ways round.
  for (uint32_t frameSide = 1; frameSide <= 512; ++frameSide) {
    for (uint32_t viewSide = 1; viewSide <= 512; ++viewSide) {
      const fbu::Placement across = fbu::placeFrame(frameSide, 1, viewSide, 1024);
      ASSERT_EQ(across.width, viewSide) << frameSide << " -> " << viewSide;
      ASSERT_EQ(across.x, 0u);
      ASSERT_EQ(across.height, viewSide / frameSide);
      ASSERT_EQ(across.y, (1024 - across.height) / 2);
      const fbu::Placement down = fbu::placeFrame(1, frameSide, 1024, viewSide);
      ASSERT_EQ(down.height, viewSide) << frameSide << " -> " << viewSide;
      ASSERT_EQ(down.y, 0u);
      ASSERT_EQ(down.width, viewSide / frameSide);
    }
  }
  // A white frame fills its placement whole, to the last row and column.
  for (uint32_t W = 1; W <= 512; W += 13) {
    for (uint32_t w = 1; w <= 512; w += 11) {
      const uint32_t H = (W + w - 1) / w, h = H * w / W + 2;
      auto white = frame(W, H, 0xffffff);
      auto white2 = frame(H, W, 0xffffff);
      for (auto& pair : {std::make_pair(white, std::make_pair(w, h)),
                         std::make_pair(white2, std::make_pair(h, w))}) {
        const uint32_t vw = pair.second.first, vh = pair.second.second;
        Image image(static_cast<int32_t>(vw), static_cast<int32_t>(vh),
                    static_cast<int32_t>(vw * 4));
        ASSERT_TRUE(fbu::copyFrameBuffer(pair.first, image.layout));
        const fbu::Placement p = fbu::placeFrame(pair.first->width, pair.first->height, vw, vh);
        for (uint32_t y = 0; y < vh; ++y) {
          for (uint32_t x = 0; x < vw; ++x) {
            const bool inside = x >= p.x && x < p.x + p.width && y >= p.y && y < p.y + p.height;
            ASSERT_EQ(image.at(x, y), inside ? 0xffffffffu : kBlack)
                << pair.first->width << "x" << pair.first->height << " -> " << vw << "x" << vh
                << " at " << x << "," << y;
          }
        }
      }
    }
  }
}

// How much of view pixel c's span [c·F, (c + 1)·F) frame pixel i's span
// [i·P, (i + 1)·P) covers: its weight in the copy's average.
uint64_t coverage(uint64_t i, uint64_t c, uint64_t F, uint64_t P) {
  const uint64_t from = std::max(i * P, c * F);
  const uint64_t to = std::min((i + 1) * P, (c + 1) * F);
  return to > from ? to - from : 0;
}

// Along one axis, what framePixelUnder says of every view pixel: -1 in the
// bars, inside the picture a frame pixel of the largest weight in the view
// pixel's average. '' when so, else the first view pixel that is not.
std::string checkAxis(uint32_t view, uint32_t offset, uint32_t picture, uint32_t frameSide) {
  for (uint32_t v = 0; v < view; ++v) {
    const int64_t i = fbu::framePixelUnder(v, offset, picture, frameSide);
    const std::string at = "view pixel " + std::to_string(v) + " -> " + std::to_string(i);
    if (v < offset || v >= offset + picture) {
      if (i != -1) return at + " in the bar";
      continue;
    }
    if (i < 0 || i >= frameSide) return at + " outside the frame";
    const uint64_t c = v - offset;
    uint64_t most = 0;
    for (uint64_t j = c * frameSide / picture; j * picture < (c + 1) * frameSide; ++j)
      most = std::max(most, coverage(j, c, frameSide, picture));
    const uint64_t weight = coverage(static_cast<uint64_t>(i), c, frameSide, picture);
    if (weight == 0 || weight < most)
      return at + " weighs " + std::to_string(weight) + " of the most " + std::to_string(most);
  }
  if (fbu::framePixelUnder(-1, offset, picture, frameSide) != -1 ||
      fbu::framePixelUnder(int64_t{offset} + picture, offset, picture, frameSide) != -1)
    return "a pixel beyond the picture maps";
  return "";
}

// Every view pixel of a W x H frame copied into a w x h view maps to the
// frame pixel that the copy draws there (and the bars to none): the
// pointer's arithmetic on the page is checked against this table. In the
// frames painted, frame columns i ≡ k (mod mx) are red and rows j ≡ k
// (mod my) green, the periods longer than any view pixel's span: a view
// pixel's red (green) can come only from the one such column (row) in its
// reach.
TEST(FrameBufferUtilsTest, EveryViewPixelMapsToTheFramePixelTheCopyDrawsUnderIt) {
  struct Case {
    uint32_t W, H, w, h;
  };
  std::vector<Case> cases = {
      {40, 30, 40, 30},      // 1:1, the copy word for word
      {20, 10, 20, 30},      // scale 1, bars above and below
      {100, 50, 200, 200},   // up 2, bars above and below
      {100, 100, 200, 100},  // up 1, bars left and right
      {320, 240, 1000, 650}, // up 2.7, the measured case's kind
      {320, 240, 563, 869},  // up, bars above and below
      {37, 23, 101, 67},     // odd sides, blended columns and rows
      {1, 1, 7, 5},          // one pixel everywhere
      {9, 4, 1, 1},          // everything in one
      {1920, 1080, 800, 600},  // down 2.4
      {500, 100, 10, 10},    // down 50
      {100, 1, 50, 50},      // a picture no row high: all bars
  };
  std::mt19937 random(79);
  std::uniform_int_distribution<uint32_t> frameSide(1, 48), viewSide(1, 96);
  for (int n = 0; n < 300; ++n)
    cases.push_back({frameSide(random), frameSide(random), viewSide(random), viewSide(random)});
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.W << "x" << c.H << " -> " << c.w << "x" << c.h);
    const fbu::Placement p = fbu::placeFrame(c.W, c.H, c.w, c.h);
    ASSERT_EQ(checkAxis(c.w, p.x, p.width, c.W), "");
    ASSERT_EQ(checkAxis(c.h, p.y, p.height, c.H), "");
    if (p.width == 0 || p.height == 0) continue;
    const uint32_t mx = (c.W + p.width - 1) / p.width + 1;
    const uint32_t my = (c.H + p.height - 1) / p.height + 1;
    for (uint32_t k = 0; k < std::max(mx, my); ++k) {
      auto f = frame(c.W, c.H);
      for (uint32_t y = 0; y < c.H; ++y)
        for (uint32_t x = 0; x < c.W; ++x)
          f->at(x, y) = (x % mx == k ? 0xff0000u : 0) | (y % my == k ? 0x00ff00u : 0);
      Image image(static_cast<int32_t>(c.w), static_cast<int32_t>(c.h),
                  static_cast<int32_t>(c.w * 4));
      ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout));
      for (uint32_t vy = 0; vy < c.h; ++vy) {
        const int64_t y = fbu::framePixelUnder(vy, p.y, p.height, c.H);
        for (uint32_t vx = 0; vx < c.w; ++vx) {
          const int64_t x = fbu::framePixelUnder(vx, p.x, p.width, c.W);
          const uint32_t word = image.at(vx, vy);
          if (x < 0 || y < 0) {
            ASSERT_EQ(word, kBlack) << vx << "," << vy;
            continue;
          }
          // Its pixel, the one red (green) one in reach, is in what it shows.
          if (x % mx == k) {
            ASSERT_NE(word >> 16 & 0xff, 0u) << vx << "," << vy << " -> " << x;
          }
          if (y % my == k) {
            ASSERT_NE(word >> 8 & 0xff, 0u) << vx << "," << vy << " -> " << y;
          }
        }
      }
    }
  }
}

TEST(FrameBufferUtilsTest, RandomFramesMatchThePlainResamplingWithEveryResampler) {
  const struct {
    fbu::Resampler resampler;
    const char* name;
  } resamplers[] = {{fbu::Resampler::kFastest, "fastest"},
                    {fbu::Resampler::kPortable, "portable"},
                    {fbu::Resampler::kSse2, "sse2"},
                    {fbu::Resampler::kAvx2, "avx2"}};
  std::mt19937 random(2026);
  std::uniform_int_distribution<uint32_t> side(1, 48);
  for (int round = 0; round < 1600; ++round) {
    const auto& resampler = resamplers[round / 2 % 4];
    const uint32_t W = side(random), H = side(random), w = side(random), h = side(random);
    const uint32_t padding = random() % 3 * 4;
    auto f = std::make_shared<FakeFrameBuffer>(W, H, W * 4 + (random() % 2) * 8);
    for (uint32_t& word : f->pixels) word = random();
    Image image(static_cast<int32_t>(w), static_cast<int32_t>(h),
                static_cast<int32_t>(w * 4 + padding), round % 2 ? kRgba : kBgra);
    ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout, resampler.resampler));
    if (W == w && H == h && f->stride == w * 4 + padding) continue;  // copied word for word
    ASSERT_EQ(picture(image), reference(*f, w, h, kOpaque))
        << W << "x" << H << " -> " << w << "x" << h << " " << resampler.name;
  }
  // Large ratios and wide frames (the bench's sizes among them): every
  // resampler agrees with the plain one.
  const struct {
    uint32_t W, H, w, h;
  } sizes[] = {{1920, 20, 7, 3},        {300, 200, 1199, 801},   {4000, 3, 1000, 1},
               {640, 480, 641, 479},    {1920, 1080, 1366, 768}, {2560, 1440, 1024, 768},
               {800, 600, 1920, 1080},  {1000, 200, 10, 130},    {200, 1000, 130, 10}};
  for (const auto& s : sizes) {
    auto f = frame(s.W, s.H);
    for (uint32_t& word : f->pixels) word = random();
    Image portable(static_cast<int32_t>(s.w), static_cast<int32_t>(s.h),
                   static_cast<int32_t>(s.w * 4));
    ASSERT_TRUE(fbu::copyFrameBuffer(f, portable.layout, fbu::Resampler::kPortable));
    for (const auto& resampler : resamplers) {
      Image image(static_cast<int32_t>(s.w), static_cast<int32_t>(s.h),
                  static_cast<int32_t>(s.w * 4));
      ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout, resampler.resampler));
      EXPECT_EQ(image.words, portable.words)
          << s.W << "x" << s.H << " -> " << s.w << "x" << s.h << " " << resampler.name;
    }
  }
}

// The widest steps average source rows several at a time into a ring and
// read each block of columns from one window of pixels, masked at the
// row's end: frames whose width is near the window, whose rows end the
// storage, and heights that leave 1 to 3 rows after the last whole group,
// at ratios where a column meets one, two or three pixels, each against
// the plain resampling and against the AVX2 steps.
TEST(FrameBufferUtilsTest, SeveralRowsAtATimeMatchThePlainResampling) {
  const bool widest = rfb::supportedSimdLevel() >= rfb::SimdLevel::kAvx512;
  if (!widest) std::cout << "no AVX-512 here: its resampler runs the plain loops\n";
  std::mt19937 random(44);
  const struct {
    uint32_t W, H, w, h;
  } sizes[] = {{31, 9, 20, 7},   {32, 10, 23, 7},      {33, 11, 24, 8},      {47, 13, 40, 11},
               {64, 64, 46, 46}, {100, 39, 70, 27},    {97, 41, 241, 102},   {300, 61, 299, 60},
               {5, 3, 12, 7},    {1920, 17, 1366, 12}, {1366, 22, 1920, 31}, {40, 90, 21, 47}};
  for (const auto& s : sizes) {
    for (int round = 0; round < 4; ++round) {
      // Rows that end the storage in even rounds, padded rows in odd ones.
      auto f = std::make_shared<FakeFrameBuffer>(s.W, s.H, s.W * 4 + round % 2 * 4);
      for (uint32_t& word : f->pixels) word = random();
      const std::vector<uint32_t> expected = reference(*f, s.w, s.h, kOpaque);
      for (auto resampler : {fbu::Resampler::kAvx512, fbu::Resampler::kAvx2}) {
        Image image(static_cast<int32_t>(s.w), static_cast<int32_t>(s.h),
                    static_cast<int32_t>(s.w * 4), round / 2 ? kRgba : kBgra);
        ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout, resampler));
        ASSERT_EQ(picture(image), expected) << s.W << "x" << s.H << " -> " << s.w << "x" << s.h
                                            << (resampler == fbu::Resampler::kAvx2 ? " avx2" : "");
      }
    }
  }
  // Random sides, as the other resamplers are checked.
  std::uniform_int_distribution<uint32_t> side(1, 80);
  for (int round = 0; round < 400; ++round) {
    const uint32_t W = side(random), H = side(random), w = side(random), h = side(random);
    auto f = std::make_shared<FakeFrameBuffer>(W, H, W * 4 + (random() % 2) * 8);
    for (uint32_t& word : f->pixels) word = random();
    Image image(static_cast<int32_t>(w), static_cast<int32_t>(h), static_cast<int32_t>(w * 4 + 4));
    ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout, fbu::Resampler::kAvx512));
    ASSERT_EQ(picture(image), reference(*f, w, h, kOpaque))
        << W << "x" << H << " -> " << w << "x" << h;
  }
}

// Where the widest steps sum rows in 32-bit lanes, their blocks of columns
// come in pairs: a block wholly past the picture's last column is never
// stored, neither into the bar beside the picture nor, where the picture
// reaches the image's edge, past the row and on the last row past the
// image. Each with padded rows (the padding must stay black) and with rows
// that end the image's storage.
TEST(FrameBufferUtilsTest, NothingIsWrittenPastThePicturesLastColumn) {
  const struct {
    uint32_t W, H, w, h;
  } sizes[] = {{400, 300, 517, 233},  // 310 columns between bars 103 and 104 wide
               {466, 233, 306, 153},  // the whole view, 306 columns
               {400, 300, 611, 457}};
  std::mt19937 random(517);
  for (const auto& s : sizes) {
    auto f = frame(s.W, s.H);
    for (uint32_t& word : f->pixels) word = random();
    const std::vector<uint32_t> expected = reference(*f, s.w, s.h, kOpaque);
    for (auto resampler : {fbu::Resampler::kFastest, fbu::Resampler::kAvx512,
                           fbu::Resampler::kAvx2, fbu::Resampler::kSse2}) {
      for (uint32_t padding : {16u, 0u}) {
        SCOPED_TRACE(std::to_string(s.W) + "x" + std::to_string(s.H) + " -> " +
                     std::to_string(s.w) + "x" + std::to_string(s.h) + ", resampler " +
                     std::to_string(static_cast<int>(resampler)) + ", padding " +
                     std::to_string(padding));
        Image image(static_cast<int32_t>(s.w), static_cast<int32_t>(s.h),
                    static_cast<int32_t>((s.w + padding) * 4));
        ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout, resampler));
        int wrong = 0;
        for (uint32_t y = 0; y < s.h; ++y)
          for (uint32_t x = 0; x < s.w + padding; ++x) {
            const uint32_t want = x < s.w ? expected[size_t{y} * s.w + x] : kBlack;
            if (image.at(x, y) != want && ++wrong <= 2)
              ADD_FAILURE() << "at " << x << "," << y << ": " << std::hex << image.at(x, y)
                            << ", not " << want;
          }
        EXPECT_EQ(wrong, 0);
        EXPECT_EQ(image.words.back(), kCanary) << "past the image";
      }
    }
  }
}

TEST(FrameBufferUtilsTest, TheCopyHappensWhollyUnderTheReadSide) {
  struct Case {
    const char* name;
    uint32_t W, H;
    int32_t w, h;
  } cases[] = {{"same size", 16, 8, 16, 8}, {"scaled", 16, 8, 7, 9}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto f = frame(c.W, c.H, 0x808080);
    Image image(c.w, c.h, c.w * 4);
    std::vector<uint32_t> atUnlock;
    bool untouchedAtLock = false;
    f->read.onLock = [&] { untouchedAtLock = image.untouched(); };
    f->read.onUnlock = [&] { atUnlock = image.words; };
    ASSERT_TRUE(fbu::copyFrameBuffer(f, image.layout));
    EXPECT_TRUE(untouchedAtLock);
    EXPECT_EQ(atUnlock, image.words);  // nothing written after the release
    EXPECT_EQ(f->read.locks, 1);
    EXPECT_EQ(f->read.unlocks, 1);
    EXPECT_EQ(f->write.locks, 0);
  }
}

// The forms over pp::ImageData, with images the stand-in browser makes.
class FrameBufferUtilsImageTest : public BrowserFixture {};

TEST_F(FrameBufferUtilsImageTest, BrowserImagesAreFilledAndCopiedAlike) {
  pp::ImageData null;
  auto f = frame(3, 2, 0x010203);
  EXPECT_FALSE(fbu::fillOpaqueBlack(null));
  EXPECT_FALSE(fbu::copyFrameBuffer(f, null));
  EXPECT_EQ(f->read.locks, 0);

  browser.setImageRowPadding(8);  // padded rows: the scaled path at scale 1
  for (PP_ImageDataFormat format : {kBgra, kRgba}) {
    pp::ImageData image(&instance(), format, pp::Size(3, 2), false);
    ASSERT_FALSE(image.is_null());
    ASSERT_EQ(image.stride(), 20);
    ASSERT_TRUE(fbu::fillOpaqueBlack(image));
    EXPECT_EQ(image.GetAddr32(pp::Point(2, 1))[1], kBlack);  // padding too
    ASSERT_TRUE(fbu::copyFrameBuffer(f, image));
    for (int y = 0; y < 2; ++y)
      for (int x = 0; x < 3; ++x) EXPECT_EQ(*image.GetAddr32(pp::Point(x, y)), 0xff010203u);
  }
  browser.setNativeImageFormat(kRgba);
  EXPECT_EQ(fbu::convert().redShift, 0);
}

}  // namespace
