/*
 * Builds the server-to-client payloads and whole 4.x message bodies through WireBuffer, and parses
 * the client-to-server payloads by hand from raw bytes. Names and reasons go through one helper
 * that writes a length byte followed by at most 255 bytes. Every parser accepts only its exact
 * payload size and reads the big-endian fields at fixed offsets. No state is kept between calls.
 */
#include "rfbserver/Extensions.h"

#include <algorithm>

#include "rfbserver/WireBuffer.h"

namespace rfbserver {

namespace {

// Big-endian readers; callers guarantee the bytes exist, since each parser checks the size first.
uint32_t be16(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 8) | b[1];
}
uint32_t be32(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

void shortString(WireBuffer& out, const std::string& text) {
  // Longer text is cut, not refused: a 300-byte name gives a length byte of 255 followed by the
  // first 255 bytes.
  const size_t n = std::min<size_t>(text.size(), 255);
  out.u8(static_cast<uint32_t>(n));
  out.append(reinterpret_cast<const uint8_t*>(text.data()), n);
}

}  // namespace

std::vector<uint8_t> Extensions::encodingList(const std::vector<int32_t>& encodings,
                                              std::optional<uint32_t> count) {
  WireBuffer out;
  // An overriding count may disagree with the number of entries that follow, which is its purpose.
  out.u32(count ? *count : static_cast<uint32_t>(encodings.size()));
  for (int32_t e : encodings) out.s32(e);
  return std::move(out.bytes());
}

std::vector<uint8_t> Extensions::relPtrCtrl(uint8_t enabled) {
  // The byte is sent exactly as given, so any nonzero value stays as it is.
  return {enabled};
}

std::vector<uint8_t> Extensions::desktopName(const std::string& name) {
  WireBuffer out;
  shortString(out, name);
  return std::move(out.bytes());
}

std::optional<EncoderConfig> Extensions::parseEncoderConfig(const std::vector<uint8_t>& p) {
  // Size 8 = U16 encoding + U16 parameter + U32 value.
  if (p.size() != 8) return std::nullopt;
  EncoderConfig c;
  c.encoding = static_cast<uint16_t>(be16(&p[0]));
  c.parameter = static_cast<uint16_t>(be16(&p[2]));
  c.value = be32(&p[4]);
  return c;
}

std::optional<SetScaling> Extensions::parseSetScaling(const std::vector<uint8_t>& p) {
  if (p.size() != 14) return std::nullopt;
  SetScaling s;
  // The two lead bytes are stored, not checked; a caller can compare them with 1.
  s.lead0 = p[0];
  s.lead1 = p[1];
  s.first = be32(&p[2]);
  s.second = be32(&p[6]);
  s.flag = be32(&p[10]);
  return s;
}

std::optional<ConfigurePing> Extensions::parseConfigurePing(const std::vector<uint8_t>& p) {
  // Size 10 = two lead bytes + U32 interval + U32 count.
  if (p.size() != 10) return std::nullopt;
  ConfigurePing c;
  c.lead0 = p[0];
  c.lead1 = p[1];
  c.interval = be32(&p[2]);
  c.count = be32(&p[6]);
  return c;
}

std::optional<RelativePointer> Extensions::parseRelPtr(const std::vector<uint8_t>& p) {
  if (p.size() != 5) return std::nullopt;
  RelativePointer r;
  r.buttonMask = p[0];
  // The 16-bit field is reinterpreted as two's complement: bytes 0xFF 0xFE give -2.
  r.dx = static_cast<int16_t>(static_cast<uint16_t>(be16(&p[1])));
  r.dy = static_cast<int16_t>(static_cast<uint16_t>(be16(&p[3])));
  return r;
}

std::vector<uint8_t> Extensions::stateMessage(const std::string& name, bool enabled) {
  WireBuffer out;
  // The type goes out as a U16 before the name, as in every body built here.
  out.u16(msg4::kExtensionState);
  shortString(out, name);
  out.u8(enabled ? 1 : 0);
  return std::move(out.bytes());
}

std::vector<uint8_t> Extensions::extensionMessage(const std::string& name,
                                                  const std::vector<uint8_t>& payload) {
  WireBuffer out;
  out.u16(msg4::kExtensionMessage);
  shortString(out, name);
  // The payload is appended raw with no length of its own, so it runs to the end of the body.
  out.append(payload);
  return std::move(out.bytes());
}

std::vector<uint8_t> Extensions::connCloseMessage(const std::string& reason, bool flag) {
  WireBuffer out;
  out.u16(msg4::kConnClose);
  shortString(out, reason);
  out.u8(flag ? 1 : 0);
  return std::move(out.bytes());
}

std::vector<uint8_t> Extensions::syncMessage(uint32_t id, bool ack) {
  WireBuffer out;
  out.u16(msg4::kSync);
  out.u32(id);
  // The ack flag is one byte, 1 or 0.
  out.u8(ack ? 1 : 0);
  return std::move(out.bytes());
}

}  // namespace rfbserver
