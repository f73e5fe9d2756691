/*
 * Generates a new RSA key pair and returns its private key as hexadecimal text in a
 * null-terminated new[] array, refusing sizes below the minimum.
 */
#include "viewersdk/sdk/RSAKeyText.h"

#include <cstring>

#include "crypto/RsaPrivateKey.h"
#include "rdr/HexOutStream.h"
#include "rdr/MemOutStream.h"

namespace qovviewersdk {

char* generateRSAKeyText(int bits) {
  if (bits == 0) bits = kMinimumRSAKeyBits;
  if (bits < kMinimumRSAKeyBits) return nullptr;
  rdr::MemOutStream text(1024);
  text.setWipe(true);
  {
    crypto::RsaPrivateKey key;
    key.generate(bits);
    rdr::HexOutStream hex(text);
    hex.setWipe(true);
    key.writePrivateKey(hex);
    // Flushing before the scope ends pushes the hex stream's last digits into the text.
    hex.flush();
  }
  const size_t length = static_cast<size_t>(text.length());
  char* result = new char[length + 1];
  std::memcpy(result, text.data(), length);
  result[length] = '\0';
  return result;
}

}  // namespace qovviewersdk
