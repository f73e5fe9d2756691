// The server side of the password challenge: a random 16-byte challenge and
// the response a client holding the password must send back (each 8-byte
// half encrypted with DES under the password's first 8 bytes, each key byte
// bit-reversed). Stateless; safe from any thread.
#ifndef RFBSERVER_PASSWORDCHALLENGE_H
#define RFBSERVER_PASSWORDCHALLENGE_H

#include <array>
#include <cstdint>

#include "rfbserver/Secret.h"

namespace rfbserver {

using Challenge = std::array<uint8_t, 16>;

class PasswordChallenge {
 public:
  // 16 bytes from the library's random generator; throws std::runtime_error
  // when it cannot supply them.
  static Challenge randomChallenge();
  // The expected answer to challenge under password.
  static Challenge expectedResponse(const Challenge& challenge, const Secret& password);
  // Compares in constant time.
  static bool matches(const Challenge& expected, const uint8_t* response);
};

}  // namespace rfbserver

#endif  // RFBSERVER_PASSWORDCHALLENGE_H
