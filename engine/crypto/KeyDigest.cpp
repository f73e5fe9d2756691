/*
 * Writes the key's public form into a memory stream and hashes exactly those bytes with
 * digestBytes.
 */
#include "crypto/KeyDigest.h"

#include "crypto/RsaKey.h"
#include "rdr/MemOutStream.h"

namespace crypto {

DigestResult keyDigest(const RsaKey& key) {
  rdr::MemOutStream bytes(1024);
  key.writePublicKey(bytes);
  return digestBytes(bytes.data(), static_cast<size_t>(bytes.length()));
}

}  // namespace crypto
