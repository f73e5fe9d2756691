// Conversion of the cryptography library's big numbers (BIGNUM) to and from
// the big-endian fields of the key forms and protocol messages.
//
// The fixed form (F) is exactly `len` bytes, left-filled with zero bytes.
// The variable form (V) is a U16 big-endian length followed by that many
// bytes. Reading is resumable: a field that arrives over several network
// reads is collected by the caller's ByteReader across calls; a field that
// is wholly buffered is converted in place, without a copy.
//
// The slots read into are owned by the caller (free them with BN_clear_free
// when they may hold secrets). Used by one thread at a time.
#ifndef CRYPTO_BIGNUM_H
#define CRYPTO_BIGNUM_H

#include <openssl/bn.h>

#include <cstddef>

#include "plat/Exception.h"
#include "rdr/ByteReader.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace crypto {

class WipedBytes;

// "bigNumWriteF overflow" or "bigNumReadV overflow".
class BigNumOverflow : public plat::Exception {
 public:
  explicit BigNumOverflow(const char* text) : plat::Exception(text) {}
};

// Writes `number` as exactly `len` big-endian bytes. Throws BigNumOverflow
// "bigNumWriteF overflow" when it needs more than `len` bytes.
void bigNumWriteF(rdr::OutStream& out, const BIGNUM* number, size_t len);

// Resumable read of a `len`-byte field into a new number stored in *slot.
// Returns true at once when *slot already holds a number (so a resumed read
// of several numbers skips the finished ones), true when the field is
// complete, false when the input ran dry (the bytes so far stay in
// `reader`). Pieces that arrive split are collected in `scratch` when it is
// given (wiped storage for secret numbers), otherwise in the reader's own
// buffer. A new number is made with BN_secure_new when `secret` is set.
// Stream exceptions other than running dry pass through.
bool bigNumReadF(rdr::InStream& in, BIGNUM** slot, size_t len, rdr::ByteReader& reader,
                 WipedBytes* scratch = nullptr, bool secret = false);

// Writes the variable form: a U16 length n (the number's byte length raised
// to minLen and cut to maxLen), then bigNumWriteF with n, so a number longer
// than maxLen throws "bigNumWriteF overflow".
void bigNumWriteV(rdr::OutStream& out, const BIGNUM* number, size_t minLen, size_t maxLen);

// Resumable read of the variable form. When no field is in progress, reads
// the U16 length (a waiting read); a length above maxLen throws
// BigNumOverflow "bigNumReadV overflow". Then as bigNumReadF.
bool bigNumReadV(rdr::InStream& in, BIGNUM** slot, rdr::ByteReader& reader, size_t maxLen);

}  // namespace crypto

#endif  // CRYPTO_BIGNUM_H
