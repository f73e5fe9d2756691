#include "crypto/BigNum.h"

#include "crypto/WipedBytes.h"

namespace crypto {

void bigNumWriteF(rdr::OutStream& out, const BIGNUM* number, size_t len) {
  PLAT_ASSERT(number != nullptr);
  if (static_cast<size_t>(BN_num_bytes(number)) > len)
    throw BigNumOverflow("bigNumWriteF overflow");
  if (len == 0) return;
  // Straight into the stream's window when it has room; the number may be
  // secret, so any staging copy is wiped.
  if (out.avail() >= len) {
    BN_bn2binpad(number, out.cursor(), static_cast<int>(len));
    out.advanceTo(out.cursor() + len);
    return;
  }
  WipedBytes staging(len);
  BN_bn2binpad(number, staging.data(), static_cast<int>(len));
  out.writeBytes(staging.data(), len);
}

bool bigNumReadF(rdr::InStream& in, BIGNUM** slot, size_t len, rdr::ByteReader& reader,
                 WipedBytes* scratch, bool secret) {
  if (*slot != nullptr) return true;
  // A field wholly buffered is converted in place; one that arrives split
  // is collected in the scratch block, which keeps its bytes across calls.
  uint8_t* destination = nullptr;
  if (scratch != nullptr && len > 0) {
    if (reader.isBusy()) {
      destination = scratch->data();
    } else if (in.avail() < len) {
      scratch->resize(len);
      destination = scratch->data();
    }
  }
  reader.init(in, static_cast<int64_t>(len), destination);
  const uint8_t* field = reader.read(in);
  if (field == nullptr) return false;
  BIGNUM* number = secret ? BN_secure_new() : BN_new();
  if (number == nullptr || BN_bin2bn(field, static_cast<int>(len), number) == nullptr) {
    BN_clear_free(number);
    throw plat::Exception("bigNumReadF: out of memory");
  }
  *slot = number;
  reader.reset(in);
  if (scratch != nullptr) scratch->clear();
  return true;
}

void bigNumWriteV(rdr::OutStream& out, const BIGNUM* number, size_t minLen, size_t maxLen) {
  PLAT_ASSERT(number != nullptr);
  size_t n = static_cast<size_t>(BN_num_bytes(number));
  if (n < minLen) n = minLen;
  if (n > maxLen) n = maxLen;
  // Refused before the length goes out, so nothing partial is written.
  if (n > 0xffff || static_cast<size_t>(BN_num_bytes(number)) > n)
    throw BigNumOverflow("bigNumWriteF overflow");
  out.writeU16(static_cast<uint16_t>(n));
  bigNumWriteF(out, number, n);
}

bool bigNumReadV(rdr::InStream& in, BIGNUM** slot, rdr::ByteReader& reader, size_t maxLen) {
  if (*slot != nullptr) return true;
  size_t len;
  if (reader.isBusy()) {
    len = static_cast<size_t>(reader.length());
  } else {
    len = in.readU16();
    if (len > maxLen) throw BigNumOverflow("bigNumReadV overflow");
    in.setCheckpoint();
    reader.init(in, static_cast<int64_t>(len));
  }
  return bigNumReadF(in, slot, len, reader);
}

}  // namespace crypto
