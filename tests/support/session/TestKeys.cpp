/*
 * Produces each key once, in a function-local static whose initialisation C++ makes thread-safe,
 * from the key helpers under a fixed name and 1024 bits.
 */
#include "support/session/TestKeys.h"

#include <memory>
#include <vector>

#include "plat/BinToHex.h"
#include "rdr/Random.h"
#include "support/keys/KeyCache.h"

namespace support {

namespace {

const int kClientBits = 1024;
const int kServerBits = 1024;

std::string makeClientKey() {
  // Callers count on the engine's random source being ready.
  rdr::impl::Random::initialise();
  const std::vector<uint8_t> stored = cachedRsaPrivateForm("session-client", kClientBits);
  // The unique_ptr takes the array binToHex returns and frees it once the string has copied the
  // text.
  std::unique_ptr<char[]> hex(plat::binToHex(static_cast<int>(stored.size()), stored.data()));
  return std::string(hex.get());
}

}  // namespace

const std::string& clientKeyHex() {
  static const std::string key = makeClientKey();
  return key;
}

std::shared_ptr<const rfbserver::RsaKey> serverIdentity() {
  static const std::shared_ptr<const rfbserver::RsaKey> key =
      rfbserver::RsaKey::fromPem(cachedRsaPem("session-server", kServerBits));
  return key;
}

}  // namespace support
