/*
 * Each client message is built between startMsg and endMsg, using type numbers shared by both
 * dialects. Absolute pointer events are clamped into the frame size from the connection
 * parameters. Relative pointer events are sent as a "RelPtr" extension message instead. Clipboard
 * text is converted by the parameters' rule before its length is written.
 */
#include "rfb/protocol/CMsgWriter.h"

#include <vector>

#include "plat/LogSource.h"
#include "rdr/OutStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/ConnectionParameters.h"

namespace rfb {

namespace {

const plat::LogSource vlog("CMsgWriter");

const int kMaxEncodings = 65535;

// Example with size 1024: -5 gives 0, 1024 gives 1023 and 300 stays 300.
int clamp(int v, int size) {
  if (v < 0) return 0;
  if (v >= size) return size - 1;
  return v;
}

}  // namespace

void CMsgWriter::writeSetPixelFormat(const PixelFormat& pf) {
  startMsg(kSetPixelFormat);
  os->writeU8(0);
  os->writeU16(0);
  pf.write(*os);
  endMsg();
}

void CMsgWriter::writeSetEncodings(int count, const int* encodings) {
  // A negative count sends an empty list; anything above 65535 is cut so it fits the U16 count
  // field.
  if (count < 0) count = 0;
  if (count > kMaxEncodings) count = kMaxEncodings;
  startMsg(kSetEncodings);
  // The padding byte is written as 0 so that no stale buffer byte leaves.
  os->writeU8(0);
  os->writeU16(static_cast<uint16_t>(count));
  for (int i = 0; i < count; i++) os->writeS32(encodings[i]);
  endMsg();
}

void CMsgWriter::writeSetEncodings(int preferred) {
  std::vector<int> list;
  DecoderRegistry::listEncodings(preferred, params->requestCopyRect, list);
  // The alpha cursor pseudo-encoding is listed before the plain one.
  if (params->acceptCursorShapes) {
    list.push_back(pseudoEncodingCursorWithAlpha);
    list.push_back(pseudoEncodingCursor);
  }
  if (params->acceptDesktopSize) list.push_back(pseudoEncodingDesktopSize);
  writeSetEncodings(static_cast<int>(list.size()), list.data());
}

void CMsgWriter::writeKeyEvent(uint32_t key, bool down) {
  startMsg(kKeyEvent);
  os->writeU8(down ? 1 : 0);
  os->writeU16(0);
  os->writeU32(key);
  endMsg();
}

void CMsgWriter::writePointerEvent(const plat::Point& position, int buttonMask, bool relative) {
  if (relative) {
    rdr::OutStream* payload = startExtensionMessage("RelPtr");
    payload->writeU8(static_cast<uint8_t>(buttonMask));
    // A negative movement wraps in the U16 cast, so -3 is written as 65533.
    payload->writeU16(static_cast<uint16_t>(position.x));
    payload->writeU16(static_cast<uint16_t>(position.y));
    endMsg();
    return;
  }
  // Before ServerInit there is no frame to clamp into: an event sent now
  // would land at an arbitrary corner.
  if (params->fbWidth <= 0 || params->fbHeight <= 0) {
    vlog.verbose("pointer event before the frame size is known: dropped");
    return;
  }
  const int x = clamp(position.x, params->fbWidth);
  const int y = clamp(position.y, params->fbHeight);
  startMsg(kPointerEvent);
  os->writeU8(static_cast<uint8_t>(buttonMask));
  os->writeU16(static_cast<uint16_t>(x));
  os->writeU16(static_cast<uint16_t>(y));
  endMsg();
}

void CMsgWriter::writeClientCutText(const char* text, int length) {
  // With the clipboard disabled, no message is written at all.
  if (params->clipboardDisabled) return;
  // Null text or a negative length sends an empty text.
  if (!text || length < 0) length = 0;
  const std::pair<int, const char*> converted = params->utf8ToServerText(length, text ? text : "");
  startMsg(kClientCutText);
  os->writeU8(0);
  os->writeU16(0);
  // The converted length is the one written, since conversion may change the byte count.
  os->writeU32(static_cast<uint32_t>(converted.first));
  os->writeBytes(converted.second, static_cast<size_t>(converted.first));
  endMsg();
}

}  // namespace rfb
