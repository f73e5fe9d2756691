// qov::CSecurityQovAuth: the password challenge (type 2). The server sends
// 16 random bytes; the client answers with them encrypted, each 8-byte
// half on its own, by single DES in ECB mode under a key made from the
// first 8 bytes of the password.
//
// The identity verifier is asked (with an empty identity) once the
// challenge is in, before the password is: the server is refused unless
// the verifier accepts at once, and refused when there is no verifier.
// The password is asked for through the prompt; the answer may come inside
// that call or later, and the reply is written as soon as it comes.
//
// The prompt is not owned and must outlive the object. The key, its
// schedule and the response are wiped once the reply is written; nothing of
// the password is logged. Used on the connection's thread only; the answer
// must come on that thread too.
#ifndef QOV_CSECURITYQOVAUTH_H
#define QOV_CSECURITYQOVAUTH_H

#include <cstdint>

#include "rfb/protocol/CSecurity.h"

namespace qov {

class CSecurityQovAuth : public rfb::CSecurity, public rfb::UserPasswdReady {
 public:
  CSecurityQovAuth(int32_t type, rfb::UserPasswdPrompt* prompt);
  ~CSecurityQovAuth() override;

  // Always 2, whatever number the object was made for.
  int32_t getType() const override { return 2; }

  // Reads the challenge, consults the verifier, asks for the password.
  // True once the reply has been written; false while the challenge is
  // incomplete or the password is awaited. Throws plat::Exception "Server
  // signature mismatch" when the verifier is missing or does not accept,
  // rfb::AuthCancelledException when there is no prompt, and whatever the
  // prompt throws.
  bool processMsg(rfb::CConnection* cc) override;

  // The password (user is ignored; null counts as empty); only its first
  // 8 bytes count. Writes the reply and flushes. Ignored unless the
  // password is awaited.
  void userPasswdReady(const char* user, const char* passwd) override;

 private:
  enum State { kReadChallenge = 0, kAwaitPassword = 1, kDone = 2 };

  rfb::UserPasswdPrompt* const prompt_;
  uint8_t challenge_[16];
  rfb::CConnection* connection_ = nullptr;
  State state_ = kReadChallenge;
};

}  // namespace qov

#endif  // QOV_CSECURITYQOVAUTH_H
