// Images: what the browser makes for each request and hook, their layout and
// contents, and the reuse of released pixels.
#include "pp/ImageData.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "BrowserFixture.h"
#include "pp/ImageBuffer.h"
#include "support/pp/PluginHost.h"

namespace {

// The fixture supplies the browser and the instance used by every test here.
class ImageDataTest : public BrowserFixture {};

TEST_F(ImageDataTest, MadeAsAskedOrNullPerRequestAndHook) {
  using Fault = browser::Browser::ImageFault;
  // Format is an int so that unknown and negative values can be tried; stride 2560 is 640 × 4
  // bytes.
  struct Case {
    const char* name;
    int format;
    pp::Size size;
    std::int32_t padding;
    Fault fault;
    bool null;
    pp::Size made;
    // 12 is 3 × 4 bytes, and padding 20 makes it 12 + 20 = 32; the hook's wrong size gives 4 × 2,
    // so 16.
    std::int32_t stride;
  } cases[] = {
      {"BGRA", 0, {640, 480}, 0, Fault::kNone, false, {640, 480}, 2560},
      {"RGBA", 1, {3, 2}, 0, Fault::kNone, false, {3, 2}, 12},
      {"padded rows", 0, {3, 2}, 20, Fault::kNone, false, {3, 2}, 32},
      {"unknown format", 2, {3, 2}, 0, Fault::kNone, true, {}, 0},
      {"negative format", -1, {3, 2}, 0, Fault::kNone, true, {}, 0},
      {"empty width", 0, {0, 2}, 0, Fault::kNone, true, {}, 0},
      {"empty height", 0, {2, 0}, 0, Fault::kNone, true, {}, 0},
      {"too many bytes", 0, {32768, 32768}, 0, Fault::kNone, true, {}, 0},
      {"row too long", 0, {0x7fffffff, 1}, 0, Fault::kNone, true, {}, 0},
      {"refused by the hook", 0, {3, 2}, 0, Fault::kNull, true, {}, 0},
      {"wrong size from the hook", 0, {3, 2}, 0, Fault::kWrongSize, false, {4, 2}, 16},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    browser.setImageRowPadding(c.padding);
    // The fault applies to one image, and is cleared again right after.
    browser.setImageFault(c.fault, 1);
    const pp::ImageData image(&instance(), static_cast<PP_ImageDataFormat>(c.format), c.size,
                              true);
    browser.setImageFault(Fault::kNone);
    EXPECT_EQ(image.is_null(), c.null);
    EXPECT_EQ(image.pp_resource() == 0, c.null);
    EXPECT_EQ(image.size(), c.made);
    EXPECT_EQ(image.stride(), c.stride);
    EXPECT_EQ(image.data() == nullptr, c.null);
    if (c.null) continue;
    EXPECT_EQ(image.format(), c.format);
    const auto* bytes = static_cast<const unsigned char*>(image.data());
    // 32768 × 32768 × 4 is 2^32 bytes, and 0x7fffffff × 4 does not fit a 32-bit stride; both rows
    // expect null.
    const std::size_t length = static_cast<std::size_t>(c.stride) * c.made.height();
    // Zeroing was asked for, so every byte, padding included, must be 0.
    EXPECT_EQ(std::count(bytes, bytes + length, 0), static_cast<std::ptrdiff_t>(length));
  }
}

TEST_F(ImageDataTest, TheHookCountsRunOutAndTheNativeFormatFollowsTheBrowser) {
  // The native format is BGRA until the browser is told otherwise.
  EXPECT_EQ(pp::ImageData::GetNativeImageDataFormat(), PP_IMAGEDATAFORMAT_BGRA_PREMUL);
  browser.setNativeImageFormat(PP_IMAGEDATAFORMAT_RGBA_PREMUL);
  EXPECT_EQ(pp::ImageData::GetNativeImageDataFormat(), PP_IMAGEDATAFORMAT_RGBA_PREMUL);

  // The count is 2, so the first two images come back null and the next two are made.
  browser.setImageFault(browser::Browser::ImageFault::kNull, 2);
  std::vector<bool> nulls;
  for (int i = 0; i < 4; ++i) {
    nulls.push_back(pp::ImageData(&instance(), pp::ImageData::GetNativeImageDataFormat(),
                                  pp::Size(2, 2), false)
                        .is_null());
  }
  EXPECT_EQ(nulls, (std::vector<bool>{true, true, false, false}));
}

TEST_F(ImageDataTest, GetAddr32AddressesEachPixelThroughTheStride) {
  browser.setImageRowPadding(8);
  const pp::ImageData image(&instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(5, 3), true);
  // 28 is 5 pixels × 4 bytes plus 8 bytes of padding.
  ASSERT_EQ(image.stride(), 28);
  auto* base = static_cast<unsigned char*>(image.data());
  const struct {
    pp::Point at;
    std::ptrdiff_t offset;  // -1: null
  } cases[] = {{{0, 0}, 0}, {{4, 0}, 16}, {{0, 1}, 28}, {{4, 2}, 72},
               {{5, 0}, -1}, {{0, 3}, -1}, {{-1, 0}, -1}, {{0, -1}, -1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(testing::Message() << c.at.x() << "," << c.at.y());
    std::uint32_t* word = image.GetAddr32(c.at);
    if (c.offset < 0) {
      EXPECT_EQ(word, nullptr);
    } else {
      EXPECT_EQ(reinterpret_cast<unsigned char*>(word) - base, c.offset);
    }
  }
  // A null image has no pixels to address.
  EXPECT_EQ(pp::ImageData().GetAddr32(pp::Point(0, 0)), nullptr);
}

TEST_F(ImageDataTest, ReleasedPixelsAreReusedAndZeroedOnlyWhenAsked) {
  // The byte size is unique, so the released buffer found below can only be the one from this
  // test.
  const pp::Size size(37, 11);  // a byte size no other test uses
  {
    pp::ImageData first(&instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, false);
    // Every byte is set to 0xab before the image is released at the end of the block.
    std::memset(first.data(), 0xab, static_cast<std::size_t>(first.stride()) * size.height());
  }
  // The count taken here shows whether the images below needed new buffers.
  const std::uint64_t fresh = pp::ImageBuffer::freshCount();
  {
    const pp::ImageData reused(&instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, false);
    EXPECT_EQ(*reused.GetAddr32(pp::Point(36, 10)), 0xababababu);  // left as it was
    // A copy shares the same pixels and takes no buffer of its own.
    const pp::ImageData copy = reused;                             // shares, takes nothing
    EXPECT_EQ(copy.data(), reused.data());
  }
  const pp::ImageData zeroed(&instance(), PP_IMAGEDATAFORMAT_BGRA_PREMUL, size, true);
  // The same buffer comes back zeroed because zeroing was asked for.
  EXPECT_EQ(*zeroed.GetAddr32(pp::Point(36, 10)), 0u);
  // Neither image needed a new buffer.
  EXPECT_EQ(pp::ImageBuffer::freshCount(), fresh);
}

TEST_F(ImageDataTest, NullForAGoneInstance) {
  // Images made for a destroyed instance are null.
  ASSERT_TRUE(browser.destroyInstance(handle));
  EXPECT_TRUE(pp::ImageData(pp::InstanceHandle(handle), PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                            pp::Size(2, 2), true)
                  .is_null());
}

TEST(ImageDataWithoutABrowser, NullWithoutACoreAndNativeFormatBGRA) {
  // No host has been set up yet, so there is no core and the image is null.
  EXPECT_TRUE(pp::ImageData(pp::InstanceHandle(1), PP_IMAGEDATAFORMAT_BGRA_PREMUL,
                            pp::Size(2, 2), true)
                  .is_null());
  support::PluginHost host;
  pp::Instance instance(1);
  EXPECT_EQ(pp::ImageData::GetNativeImageDataFormat(), PP_IMAGEDATAFORMAT_BGRA_PREMUL);
  const pp::ImageData image(&instance, PP_IMAGEDATAFORMAT_BGRA_PREMUL, pp::Size(2, 2), true);
  EXPECT_FALSE(image.is_null());
  // With the host in place, 2 pixels × 4 bytes give a stride of 8.
  EXPECT_EQ(image.stride(), 8);
}

}  // namespace
