// Free functions that connect the session frame buffer to the browser's
// images: the pixel format every session frame buffer is made in (so the
// engine draws straight into the browser's layout), the alpha mask that makes
// a pixel opaque, an opaque black fill, and the copy of a frame into an
// image of the view, word for word when the sizes match, otherwise scaled by
// area averaging to fit, centred between opaque black bars.
//
// No state. The copy holds the frame buffer's read side for its whole
// length; the rest take no lock. Images belong to the main thread until
// handed to the browser, so the image functions run there.
#ifndef NACL_FRAMEBUFFER_FRAMEBUFFERUTILS_H
#define NACL_FRAMEBUFFER_FRAMEBUFFERUTILS_H

#include <cstdint>
#include <memory>

#include "QovViewerSDK.h"
#include "pp/ImageData.h"
#include "pp/Types.h"

namespace viewer {
class ViewerFrameBuffer;
}

namespace nacl {
namespace FrameBufferUtils {

// Formats are taken as plain numbers (a PP_ImageDataFormat converts): the
// browser's answer is checked, not trusted to be one of the two.

// 0xff000000 for formats 0 and 1; util::Assertion ("opaqueAlphaMask") for
// any other.
uint32_t opaqueAlphaMask(int32_t format);

// The 32-bit, depth 24 true-colour format whose words read as `format` on
// this host; util::Assertion ("convert") for a format other than 0 or 1.
QovPixelFormat convert(int32_t format);
// convert of the browser's native image format.
QovPixelFormat convert();

// Every 32-bit word of `image` (row padding included) becomes opaque black.
// False, nothing written, for a null image or a layout it refuses.
bool fillOpaqueBlack(pp::ImageData& image);

// Copies the whole frame into `image` under the frame buffer's read side:
// word for word (alpha forced opaque) when width, height and stride agree,
// otherwise scaled and centred. False, the image untouched, for an empty
// pointer, a null image, or a layout of either it refuses.
bool copyFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer,
                     pp::ImageData& image);

// The forms above over a bare description of an image, for layouts the
// browser never makes (and tests make on purpose).
struct ImageLayout {
  uint32_t* pixels;  // the word of (0, 0); null for a null image
  int32_t width;
  int32_t height;
  int32_t stride;  // bytes
  int32_t format;  // a PP_ImageDataFormat
};
bool fillOpaqueBlack(const ImageLayout& image);
// The scaled copy's resampling: the widest vector instructions the machine
// (rfb::activeSimdLevel) and the sizes allow (the default), plain integers
// everywhere, or one vector form where it applies (plain integers where it
// does not; kAvx512 takes the AVX2 steps where its own do not apply). All
// give the same picture.
enum class Resampler { kFastest, kPortable, kSse2, kAvx2, kAvx512 };
bool copyFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer,
                     const ImageLayout& image, Resampler resampler = Resampler::kFastest);
// convert for a host of the byte order given.
QovPixelFormat convert(int32_t format, bool bigEndianHost);

// Where a scaled frameWidth x frameHeight frame lands in a viewWidth x
// viewHeight view (all above 0): the side that limits the scale is the
// view's side exactly, the other keeps the frame's aspect rounded down (it
// may be 0), and the picture is centred, offsets rounded down.
struct Placement {
  uint32_t x;
  uint32_t y;
  uint32_t width;
  uint32_t height;
};
Placement placeFrame(uint32_t frameWidth, uint32_t frameHeight, uint32_t viewWidth,
                     uint32_t viewHeight);

// Along one axis of a frame scaled into a view (a Placement's x and width
// with the frame's width, or y and height with its height): the frame pixel
// drawn under view pixel `viewPixel`. Of the frame pixels the copy averages
// into it, the one under the view pixel's centre; where the centre falls on
// the border of two, the later. -1 outside the picture (the bars) and for
// a picture of no pixels. Frame sides below 2^24, as the copy needs.
int64_t framePixelUnder(int64_t viewPixel, uint32_t offset, uint32_t pictureSide,
                        uint32_t frameSide);

}  // namespace FrameBufferUtils
}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_FRAMEBUFFERUTILS_H
