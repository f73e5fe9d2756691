/*
 * Answers the password challenge in two steps that share the state field: processMsg reads the 16
 * challenge bytes, checks the verifier and calls the prompt, and userPasswdReady, called from
 * inside that prompt call or later, encrypts the challenge in place and writes it. Calls in the
 * wrong state are ignored.
 */
#include "qov/CSecurityQovAuth.h"

#include <cstring>

#include "crypto/DesKeySchedule.h"
#include "crypto/WipedBytes.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/IdentityVerifier.h"

namespace qov {

CSecurityQovAuth::CSecurityQovAuth(int32_t type, rfb::UserPasswdPrompt* prompt)
    : rfb::CSecurity(type), prompt_(prompt) {
  memset(challenge_, 0, sizeof(challenge_));
}

CSecurityQovAuth::~CSecurityQovAuth() {
  crypto::wipeMemory(challenge_, sizeof(challenge_));
}

bool CSecurityQovAuth::processMsg(rfb::CConnection* cc) {
  if (state_ == kAwaitPassword) return false;
  if (state_ == kDone) return true;

  rdr::InStream* in = cc->getInStream();
  in->readBytesInto(challenge_, sizeof(challenge_));
  in->setCheckpoint();
  // Set before the prompt is called, so an answer given from inside getUserPasswd passes the state
  // check in userPasswdReady.
  state_ = kAwaitPassword;

  rfb::IdentityVerifier* verifier = cc->getIdentityVerifier();
  if (verifier == nullptr ||
      verifier->verify(getType(), 0, nullptr) != rfb::IdentityVerifier::kAccepted)
    throw plat::Exception("Server signature mismatch");

  if (prompt_ == nullptr) throw rfb::AuthCancelledException();
  connection_ = cc;
  prompt_->getUserPasswd(false, true, this);
  return state_ == kDone;
}

void CSecurityQovAuth::userPasswdReady(const char* user, const char* passwd) {
  (void)user;
  if (state_ != kAwaitPassword) return;
  const char* text = connection_->cp.toServerString(passwd ? passwd : "");
  const size_t length = strlen(text);
  crypto::WipedBytes key(8);
  // Only the first 8 bytes of the converted password reach the key, so passwords that agree in
  // those 8 bytes give the same reply.
  memcpy(key.data(), text, length < 8 ? length : 8);
  {
    crypto::DesKeySchedule schedule;
    crypto::desSetKeyMirrored(key.data(), schedule);
    crypto::desEncryptBlock(schedule, challenge_, challenge_, true);
    crypto::desEncryptBlock(schedule, challenge_ + 8, challenge_ + 8, true);
  }
  rdr::OutStream* out = connection_->getOutStream();
  out->writeBytes(challenge_, sizeof(challenge_));
  crypto::wipeMemory(challenge_, sizeof(challenge_));
  out->flush();
  state_ = kDone;
}

}  // namespace qov
