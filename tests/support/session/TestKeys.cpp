#include "support/session/TestKeys.h"

#include <memory>

#include "crypto/RsaPrivateKey.h"
#include "plat/BinToHex.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"

namespace support {

namespace {

const int kClientBits = 1024;
const unsigned kServerBits = 1024;

std::string makeClientKey() {
  rdr::impl::Random::initialise();
  crypto::RsaPrivateKey key;
  key.generate(kClientBits);
  rdr::MemOutStream stored;
  stored.setWipe(true);
  key.writePrivateKey(stored);
  std::unique_ptr<char[]> hex(plat::binToHex(static_cast<int>(stored.length()), stored.data()));
  return std::string(hex.get());
}

}  // namespace

const std::string& clientKeyHex() {
  static const std::string key = makeClientKey();
  return key;
}

std::shared_ptr<const rfbserver::RsaKey> serverIdentity() {
  static const std::shared_ptr<const rfbserver::RsaKey> key =
      rfbserver::RsaKey::generate(kServerBits);
  return key;
}

}  // namespace support
