/*
 * Sends encoder settings to the server as EncoderConfig extension messages and ignores anything
 * the server sends under that name.
 */
#include "rfb/protocol/EncoderConfigExtension.h"

#include "plat/LogSource.h"
#include "rdr/OutStream.h"
#include "rfb/protocol/MsgWriter.h"

namespace rfb {

namespace {

const plat::LogSource vlog("EncoderConfigExtension");

}  // namespace

bool EncoderConfigExtension::handleMessage(rdr::InStream* is, CConnection* conn) {
  (void)is;
  (void)conn;
  // Answers true without reading, so the message counts as handled.
  return true;
}

void EncoderConfigExtension::writeEncoderConfig(MsgWriter* writer, int encoding, int parameter,
                                                int value) {
  vlog.verbose("Writing encoding config (encoding = %d, parameter = %d, value = %d)", encoding,
               parameter, value);
  // The writer picks the stream, framed in 4.x and discarding in 3.x. endMsg below closes what
  // this call opened.
  rdr::OutStream* os = writer->startExtensionMessage(getName());
  os->writeU16(static_cast<uint16_t>(encoding));
  os->writeU16(static_cast<uint16_t>(parameter));
  // The value goes out as a U32, so a negative value wraps; for example, -1 is sent as 0xFFFFFFFF.
  os->writeU32(static_cast<uint32_t>(value));
  writer->endMsg();
}

}  // namespace rfb
