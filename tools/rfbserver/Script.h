// Scripted scenarios: what a test-server session sends, in order, with
// pauses, gates, byte-level splitting, closing at a chosen point and
// deliberately malformed data. ServerSession::run carries a Script out.
// Plain values.
#ifndef RFBSERVER_SCRIPT_H
#define RFBSERVER_SCRIPT_H

#include <chrono>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "rfbserver/Gate.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"

namespace rfbserver {

// One rectangle of a framebuffer update.
struct RectSpec {
  int32_t encoding = encoding::kRaw;
  Rect rect;
  EncodeOptions options;
  int srcX = 0, srcY = 0;                  // CopyRect source
  Image cursor;                            // Cursor and cursor with alpha; rect.x/y are the hotspot
  int32_t innerEncoding = encoding::kRaw;  // cursor with alpha
  // When set, sent verbatim after the header instead of encoded data: the
  // way to send out-of-range rectangles and broken payloads.
  std::optional<std::vector<uint8_t>> data;

  static RectSpec pixels(int32_t encoding, const Rect& r, EncodeOptions options = {});
  static RectSpec copy(const Rect& r, int srcX, int srcY);
  static RectSpec desktopSize(int width, int height);
  static RectSpec cursorShape(const Image& image, int hotX, int hotY);
  static RectSpec alphaCursor(const Image& image, int hotX, int hotY, int32_t inner);
  static RectSpec verbatim(int32_t encoding, const Rect& r, std::vector<uint8_t> data);
};

namespace step {
// A FramebufferUpdate; count overrides the number of rectangles announced.
struct Update {
  std::vector<RectSpec> rects;
  std::optional<uint16_t> count;
};
// Changes the source image (no message).
struct Fill {
  Rect rect;
  uint32_t colour;
};
struct SetImage {
  Image image;
};
struct ColourMap {
  int first;
  std::vector<ColourMapEntry> entries;
};
struct Bell {};
struct CutText {
  std::string text;
};
// Bytes sent as they are (malformed messages, unknown types).
struct Bytes {
  std::vector<uint8_t> bytes;
};
struct Pause {
  std::chrono::milliseconds duration;
};
struct WaitGate {
  std::shared_ptr<Gate> gate;
};
// Reads (and logs) client messages until one of this type arrives.
struct AwaitMessage {
  int type;
};
// Later sends go out in pieces of these sizes, with a pause between pieces.
struct Split {
  std::vector<size_t> sizes;
  std::chrono::milliseconds pause{0};
};
struct CloseAfter {
  uint64_t bytes;
};
struct Close {};
// Reads and logs client messages until the client goes.
struct Drain {};
}  // namespace step

using Step =
    std::variant<step::Update, step::Fill, step::SetImage, step::ColourMap, step::Bell,
                 step::CutText, step::Bytes, step::Pause, step::WaitGate, step::AwaitMessage,
                 step::Split, step::CloseAfter, step::Close, step::Drain>;
using Script = std::vector<Step>;

}  // namespace rfbserver

#endif  // RFBSERVER_SCRIPT_H
