// What a test-server session announces and how it answers the handshake: the
// version it offers, the security types and their outcome, and ServerInit.
// A plain value; the defaults give version 3.8, no authentication and a
// 640 x 480 desktop in 32-bit true colour.
#ifndef RFBSERVER_SERVERCONFIG_H
#define RFBSERVER_SERVERCONFIG_H

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "rfbserver/PasswordChallenge.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/Secret.h"
#include "rfbserver/TrleEncoder.h"

namespace rfbserver {

enum class AuthKind {
  None,          // nothing exchanged
  Password,      // the 16-byte DES challenge
  UserPassword,  // request byte, then user name and password with U8 lengths
};

struct SecurityOffer {
  uint8_t type;
  AuthKind kind;
};

struct SecurityResultConfig {
  enum class Mode {
    Verify,  // 0 when the credentials match, else failureCode
    Accept,  // always 0
    Reject,  // always failureCode
  };
  Mode mode = Mode::Verify;
  uint32_t failureCode = 1;  // 1 failed, 2 too many tries; any other value for error tests
  std::string reason = "Authentication failed";
  // Whether a failure carries its reason; unset: from version 3.8 on, as the
  // protocol says.
  std::optional<bool> sendReason;
};

struct ServerConfig {
  // Version offered; 3.3, 3.7 and 3.8 are spoken, and 3.6, 3.888 or 3.889
  // are offered to see the client answer 3.3.
  int versionMajor = 3;
  int versionMinor = 8;
  // When not empty, sent verbatim instead of the version string.
  std::vector<uint8_t> versionBytes;

  // Offered in this order; in 3.3 the first is the one the server decides.
  std::vector<SecurityOffer> security = {{1, AuthKind::None}};
  // Refuse the connection (3.3: type 0; later: an empty list) with a reason.
  bool refuse = false;
  std::string refuseReason = "Connection refused";

  Secret password;
  std::string userName;
  // Fixed challenge for byte-exact tests; random otherwise.
  std::optional<Challenge> challenge;
  // The user-name-and-password request: 0 nothing, 2 password, 3 user name,
  // any other value both.
  uint8_t userPasswordRequest = 1;
  SecurityResultConfig result;

  // ServerInit. Sizes are sent as given (0 or 65535 for error tests); the
  // source image is made only when a rectangle needs its pixels.
  int width = 640;
  int height = 480;
  PixelFormat pixelFormat = PixelFormat::rgb888();
  std::string name = "RFB test desktop";

  CompactPixelRule compactPixels = CompactPixelRule::MaskFit;
  // ClientCutText longer than this ends the session (a protocol error).
  uint32_t maxClientCutText = 16u << 20;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SERVERCONFIG_H
