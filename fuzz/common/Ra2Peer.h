// What the RA2 fuzz targets' honest server shares: the client's stored key
// pair, reading the client's public key off the wire, and the server's
// encrypted nonce message. Built from the test server's own RSA code, so
// the client is checked against an independent peer.
#ifndef FUZZ_COMMON_RA2PEER_H
#define FUZZ_COMMON_RA2PEER_H

#include <cstddef>
#include <cstdint>
#include <memory>

#include "common/FuzzInput.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyGetter.h"
#include "rdr/MemOutStream.h"
#include "rfbserver/RsaKey.h"

namespace fuzz {

// The client's stored key pair, made once per getter.
class StoredKeyGetter : public crypto::RsaPrivateKeyGetter {
 public:
  StoredKeyGetter() {
    crypto::RsaPrivateKey key;
    key.generate(1024);
    rdr::MemOutStream out;
    key.writePrivateKey(out);
    stored_.assign(out.data(), out.data() + out.length());
  }
  void getPrivateKey(crypto::RsaPrivateKey& key) override {
    key.readStoredKey(stored_.data(), stored_.size());
  }

 private:
  Bytes stored_;
};

// The client's public key at the start of `heard` (U32 bits, modulus,
// exponent): false while it has not all arrived. Otherwise fills *wire with
// its bytes and *key with the key.
inline bool readRa2ClientKey(const Bytes& heard, Bytes* wire,
                             std::shared_ptr<const rfbserver::RsaKey>* key) {
  if (heard.size() < 4) return false;
  const size_t bits = (size_t(heard[0]) << 24) | (size_t(heard[1]) << 16) |
                      (size_t(heard[2]) << 8) | heard[3];
  const size_t width = (bits + 7) / 8;
  if (heard.size() < 4 + 2 * width) return false;
  const auto modulus = heard.begin() + 4;
  const auto exponent = modulus + static_cast<std::ptrdiff_t>(width);
  const auto end = exponent + static_cast<std::ptrdiff_t>(width);
  wire->assign(heard.begin(), end);
  *key = rfbserver::RsaKey::fromPublic(Bytes(modulus, exponent), Bytes(exponent, end));
  return true;
}

// The server's nonce encrypted under the client's key, with its U16 length.
inline Bytes ra2NonceMessage(const rfbserver::RsaKey& clientKey, const Bytes& nonce) {
  const Bytes block = clientKey.encrypt(nonce.data(), nonce.size());
  Bytes out{static_cast<uint8_t>(block.size() >> 8), static_cast<uint8_t>(block.size())};
  out.insert(out.end(), block.begin(), block.end());
  return out;
}

}  // namespace fuzz

#endif  // FUZZ_COMMON_RA2PEER_H
