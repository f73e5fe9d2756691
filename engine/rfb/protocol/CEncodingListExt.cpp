/*
 * Reads an EncodingList payload into the extension's set, checking the count against kMaxEncodings
 * before reading any entry.
 */
#include "rfb/protocol/CEncodingListExt.h"

#include "rdr/InStream.h"
#include "rfb/Exceptions.h"

namespace rfb {

bool CEncodingListExt::handleMessage(rdr::InStream* is, CConnection* conn) {
  (void)conn;
  encodingSet_.clear();
  const uint32_t count = is->readU32();
  if (count > kMaxEncodings)
    throw ProtocolError("EncodingList: %u encodings (at most %u accepted)", count, kMaxEncodings);
  for (uint32_t i = 0; i < count; i++) encodingSet_.insert(is->readS32());
  // Set only once the last entry has been read.
  received_ = true;
  return true;
}

}  // namespace rfb
