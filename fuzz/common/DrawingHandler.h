// fuzz::DrawingHandler: the message handler of the reader and decoder
// targets. It draws into a CheckedFrame of the connection's size and format
// (remade when either changes), shows every cursor it is given, checks
// clipboard texts, and reads extension messages as a U8 count and that many
// bytes, as the extensions' own readers do. It has no writer. One thread.
#ifndef FUZZ_COMMON_DRAWINGHANDLER_H
#define FUZZ_COMMON_DRAWINGHANDLER_H

#include "common/CheckedFrame.h"
#include "rfb/protocol/CMsgHandler.h"

namespace fuzz {

class DrawingHandler : public rfb::CMsgHandler {
 public:
  // cheap: says its draws cost only their copy, as a frame of its own does.
  explicit DrawingHandler(bool cheap = false) : cheap_(cheap) {}
  rfb::MsgWriter* getWriter() override { return nullptr; }
  bool drawsCheaply() const override { return cheap_; }

  void setDesktopSize(int width, int height) override;
  void setPixelFormat(const rfb::PixelFormat& pf) override;
  bool extensionMessage(const char* name, rdr::InStream* is) override;
  void serverCutText(const char* text, int length) override { frame.cutText(text, length); }
  void setCursor(rfb::Cursor* cursor) override;

  void fillRect(const plat::Rect& r, uint32_t pixel) override { frame.fillRect(r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override {
    frame.imageRect(r, pixels, nullptr);
  }
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override {
    frame.imageRect(r, pixels, pf);
  }
  void copyRect(const plat::Rect& r, int srcX, int srcY) override { frame.copyRect(r, srcX, srcY); }
  const rfb::PixelFormat* directFormat(const plat::Rect&) override { return frame.directFormat(); }
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf, int* strideBytes) override {
    return frame.lockDirect(r, pf, strideBytes);
  }
  void unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) override {
    frame.unlockDirect(r, memory, written);
  }

  CheckedFrame frame;

 private:
  const bool cheap_;
};

}  // namespace fuzz

#endif  // FUZZ_COMMON_DRAWINGHANDLER_H
