/*
 * Writes the 4.x messages both directions share, each framed by the subclass's startMsg and
 * endMsg; names and reasons go out as a one-byte length followed by that many bytes.
 */
#include "rfb/protocol/MsgWriter.h"

#include <climits>
#include <cstring>

#include "rdr/OutStream.h"
#include "rfb/protocol/ConnectionParameters.h"

namespace rfb {

namespace {

enum MsgType4 { kExtensionState = 17, kExtensionMessage = 18, kConnClose = 19, kSync = 20 };

size_t wireNameLength(const char* name) {
  if (!name) return 0;
  size_t n = strlen(name);
  // Cutting keeps the count within the U8 length field: a 300-byte name goes out as length 255
  // followed by its first 255 bytes.
  return n > static_cast<size_t>(MsgWriter::kMaxNameLength) ? MsgWriter::kMaxNameLength : n;
}

}  // namespace

void MsgWriter::writeName(const char* name) {
  const size_t n = wireNameLength(name);
  os->writeU8(static_cast<uint8_t>(n));
  os->writeBytes(name, n);
}

void MsgWriter::writeExtensionState(const char* name, bool enabled) {
  startMsg(kExtensionState);
  writeName(name);
  os->writeU8(enabled ? 1 : 0);
  endMsg();
}

rdr::OutStream* MsgWriter::startExtensionMessage(const char* name) {
  startMsg(kExtensionMessage);
  writeName(name);
  return os;
}

int MsgWriter::maxExtensionPayload(const char* name) {
  // The name's bytes plus 3 more bytes are taken from the stream's free space; with 100 bytes of
  // space and a 10-byte name, 87 remain for the payload, and with 12 bytes or less the answer is
  // 0.
  const size_t overhead = wireNameLength(name) + 3;
  const size_t space = os->space();
  if (space <= overhead) return 0;
  const size_t payload = space - overhead;
  return payload > static_cast<size_t>(INT_MAX) ? INT_MAX : static_cast<int>(payload);
}

void MsgWriter::writeConnClose(const char* reason, bool flag) {
  startMsg(kConnClose);
  writeName(ConnectionParameters::toServerString(reason ? reason : ""));
  os->writeU8(flag ? 1 : 0);
  endMsg();
}

void MsgWriter::writeSync(uint32_t id, bool ack) {
  startMsg(kSync);
  os->writeU32(id);
  os->writeU8(ack ? 1 : 0);
  endMsg();
}

}  // namespace rfb
