// A browser with one instance on a recording page, for the painter and the
// frame-buffer delegate: frames in the browser's native format, a recording
// render-state listener and driver, and checks of what the page was shown.
#ifndef TESTS_PLUGIN_FRAMEBUFFER_PAINTFIXTURE_H
#define TESTS_PLUGIN_FRAMEBUFFER_PAINTFIXTURE_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "framebuffer/FrameBufferUtils.h"
#include "framebuffer/RenderDriver.h"
#include "framebuffer/RenderStateListener.h"
#include "platform/browser/BrowserFixture.h"
#include "pp/Surface.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "thread/Lock.h"

namespace test {

class RecordingListener : public nacl::RenderStateListener {
 public:
  void onRenderStateChange(int state) override { states.push_back(state); }
  std::vector<int> states;
};

class RecordingDriver : public nacl::RenderDriver {
 public:
  void requestRender() override { ++requests; }
  int requests = 0;
};

class PaintFixture : public BrowserFixture {
 protected:
  // A width x height frame in the native format, pixel (x, y) holding
  // `seed` + x + y * 1000 in its colour bytes and garbage in its alpha.
  static std::shared_ptr<viewer::ViewerFrameBuffer> makeFrame(uint16_t width, uint16_t height,
                                                              uint32_t seed = 0x10000) {
    auto frame = std::make_shared<viewer::ViewerNativeFrameBuffer>(
        nacl::FrameBufferUtils::convert());
    thread::Lock lock(frame->getWriteLockable());
    frame->resize(width, height);
    paint(*frame, seed);
    return frame;
  }
  static void paint(viewer::ViewerFrameBuffer& frame, uint32_t seed) {
    uint32_t* words = reinterpret_cast<uint32_t*>(frame.getData());
    for (uint32_t y = 0; y < frame.getHeight(); ++y)
      for (uint32_t x = 0; x < frame.getWidth(); ++x)
        words[y * frame.getWidth() + x] = 0x5a000000u | ((seed + x + y * 1000) & 0xffffffu);
  }

  // The last surface the page was shown equals the frame, alpha opaque.
  static ::testing::AssertionResult showsFrame(const pp::Surface& surface,
                                               viewer::ViewerFrameBuffer& frame) {
    if (!surface.pixels) return ::testing::AssertionFailure() << "nothing shown";
    if (surface.size != pp::Size(static_cast<int32_t>(frame.getWidth()),
                                 static_cast<int32_t>(frame.getHeight())))
      return ::testing::AssertionFailure()
             << "shown " << surface.size.width() << "x" << surface.size.height();
    const uint32_t* words = reinterpret_cast<const uint32_t*>(frame.getData());
    for (int32_t y = 0; y < surface.size.height(); ++y)
      for (int32_t x = 0; x < surface.size.width(); ++x) {
        const uint32_t want = words[y * frame.getWidth() + x] | 0xff000000u;
        if (surface.pixel(x, y) != want)
          return ::testing::AssertionFailure() << "pixel " << x << "," << y << " is "
                                               << std::hex << surface.pixel(x, y);
      }
    return ::testing::AssertionSuccess();
  }
  // Every pixel of the surface is opaque black.
  static bool showsBlack(const pp::Surface& surface) {
    if (!surface.pixels) return false;
    for (int32_t y = 0; y < surface.size.height(); ++y)
      for (int32_t x = 0; x < surface.size.width(); ++x)
        if (surface.pixel(x, y) != 0xff000000u) return false;
    return true;
  }

  pp::Surface shown() const { return browser.lastSurface(handle); }
  void view(int32_t width, int32_t height, int32_t x = 0, int32_t y = 0) {
    browser.changeView(handle, pp::Rect(x, y, width, height));
  }
};

}  // namespace test

#endif  // TESTS_PLUGIN_FRAMEBUFFER_PAINTFIXTURE_H
