/*
 * Writes 4.x frames and reads them back. append walks the message once, closing each frame at the
 * next point out of maxFrame or the next requested break, and writes a header before each payload;
 * the optional shape fields add empty frames or distort only the last header. FramedReader::read
 * gathers payloads into one buffer until a header with bit 15 set, optionally recording each
 * frame's size.
 */
#include "rfbserver/Framing.h"

#include <algorithm>
#include <stdexcept>

namespace rfbserver {

void Framing::appendHeader(WireBuffer& out, size_t length, bool last) {
  // Only the low 15 bits of length survive: 0x8005 would be written as length 5.
  out.u16((last ? framing::kLastFrame : 0) | (static_cast<uint32_t>(length) & 0x7FFF));
}

void Framing::append(WireBuffer& out, const uint8_t* message, size_t n, const FrameShape& shape) {
  if (shape.maxFrame == 0 || shape.maxFrame > framing::kMaxFrame)
    throw std::invalid_argument("frame size must be 1 to 32767");
  std::vector<size_t> breaks;
  // Breaks at 0, at n or beyond n are dropped because they would fall at an edge of the message;
  // sorting lets one index walk them in order.
  for (size_t b : shape.breaks)
    if (b > 0 && b < n) breaks.push_back(b);
  std::sort(breaks.begin(), breaks.end());
  size_t nextBreak = 0;
  size_t at = 0;
  // do-while: an empty message still gets one frame, with end = 0 and header 0x80 0x00. With n =
  // 70000 and no breaks, frames carry 32766, 32766 and 4468 bytes.
  do {
    size_t end = std::min(n, at + shape.maxFrame);
    while (nextBreak < breaks.size() && breaks[nextBreak] <= at) ++nextBreak;
    if (nextBreak < breaks.size()) end = std::min(end, breaks[nextBreak]);
    const bool lastData = end == n;
    const bool last = lastData && !shape.emptyLastFrame;
    if (shape.emptyFrames) appendHeader(out, 0, false);
    size_t declared = end - at;
    if (last)
      declared = static_cast<size_t>(static_cast<long long>(declared) + shape.lastLengthDelta);
    appendHeader(out, declared, last && !shape.omitEndBit);
    out.append(message + at, end - at);
    at = end;
  } while (at < n);
  if (shape.emptyLastFrame) {
    const size_t declared = static_cast<size_t>(static_cast<long long>(0) + shape.lastLengthDelta);
    appendHeader(out, declared, !shape.omitEndBit);
  }
}

std::vector<uint8_t> Framing::frame(const std::vector<uint8_t>& message, const FrameShape& shape) {
  WireBuffer out;
  append(out, message.data(), message.size(), shape);
  return std::move(out.bytes());
}

bool FramedReader::read(ByteSource& in, std::vector<uint8_t>* message,
                        std::vector<size_t>* frameSizes) const {
  message->clear();
  if (frameSizes != nullptr) frameSizes->clear();
  uint8_t header[2];
  // An end before the first header byte is a clean end between messages; any later end is inside a
  // message and readExact reports it.
  if (in.readSome(header, 1) == 0) return false;
  readExact(in, header + 1, 1);
  for (;;) {
    const uint32_t value = (static_cast<uint32_t>(header[0]) << 8) | header[1];
    const size_t length = value & 0x7FFF;
    // The check comes before the resize, so an overlong message is refused without the buffer
    // growing.
    if (message->size() + length > maxMessage_)
      throw std::length_error("framed message longer than " + std::to_string(maxMessage_) +
                              " bytes");
    const size_t at = message->size();
    message->resize(at + length);
    if (length > 0) readExact(in, message->data() + at, length);
    if (frameSizes != nullptr) frameSizes->push_back(length);
    if ((value & framing::kLastFrame) != 0) return true;
    readExact(in, header, 2);
  }
}

}  // namespace rfbserver
