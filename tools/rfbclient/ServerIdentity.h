// The server's identity as rfb-client prints it and --accept-identity takes
// it, on either path: "sha256:" and the lowercase hexadecimal SHA-256 of the
// public key bytes the server sent.
#ifndef RFBCLIENT_SERVERIDENTITY_H
#define RFBCLIENT_SERVERIDENTITY_H

#include <cstddef>
#include <cstdint>
#include <string>

namespace rfbclient {

std::string serverIdentity(const uint8_t* key, size_t length);
// The same from the key as hexadecimal text (the engine's public-key
// property); empty for text that is not hexadecimal.
std::string serverIdentityOfHex(const char* keyHex);

}  // namespace rfbclient

#endif  // RFBCLIENT_SERVERIDENTITY_H
