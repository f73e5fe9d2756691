// What the decoder benches draw through: a frame buffer drawn into with the
// engine's drawing operations (a realistic sink: every pixel lands in the
// frame), and a reader that reads no messages and only owns the decoders
// and their shared buffer, as the connection's reader does.
#ifndef BENCH_COMMON_DECODESINK_H
#define BENCH_COMMON_DECODESINK_H

#include <cstdint>

#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/protocol/CMsgHandler.h"
#include "rfb/protocol/CMsgReader.h"

namespace benchsupport {

// Draws cheaply (its own memory, no lock) unless told that each draw locks
// a shared frame, as the application's does.
class FrameSink : public rfb::RenderingHandler {
 public:
  FrameSink(const rfb::PixelFormat& pf, int width, int height, bool locked = false)
      : frame(pf, width, height), locked_(locked) {}
  bool drawsCheaply() const override { return !locked_; }
  void fillRect(const plat::Rect& r, uint32_t pixel) override { rfb::fillRect(frame, r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override {
    rfb::imageRect(frame, r, pixels);
  }
  rfb::ManagedPixelBuffer frame;

 private:
  const bool locked_;
};

class DecoderReader : public rfb::CMsgReader {
 public:
  explicit DecoderReader(rdr::InStream* is) : rfb::CMsgReader(&handler_, is) {}
  bool readServerInit() override { return false; }
  bool readMsg() override { return false; }

 private:
  class NullHandler : public rfb::CMsgHandler {
   public:
    rfb::MsgWriter* getWriter() override { return nullptr; }
  };
  NullHandler handler_;
};

}  // namespace benchsupport

#endif  // BENCH_COMMON_DECODESINK_H
