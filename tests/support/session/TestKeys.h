// support::TestKeys: RSA keys for whole-session tests, generated once per
// test program (key generation is slow): the client's key pair in the hex
// text the "RSAKeys" parameter takes, and the test server's identity.
// Safe from any thread.
#ifndef SUPPORT_SESSION_TESTKEYS_H
#define SUPPORT_SESSION_TESTKEYS_H

#include <memory>
#include <string>

#include "rfbserver/RsaKey.h"

namespace support {

// The client's private key form as hex ("RSAKeys").
const std::string& clientKeyHex();
// The server's identity key.
std::shared_ptr<const rfbserver::RsaKey> serverIdentity();

}  // namespace support

#endif  // SUPPORT_SESSION_TESTKEYS_H
