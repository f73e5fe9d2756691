/*
 * Answers the server's credentials request in two steps that share the state field. processMsg
 * reads the request byte and calls the prompt. userPasswdReady, called from inside that call or
 * later, writes both fields. Only an answer that comes while the credentials are awaited is
 * written.
 */
#include "qov/CSecurityUserPasswd.h"

#include <cstring>

#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/CConnection.h"

namespace qov {

namespace {

const size_t kMaxFieldLength = 255;

// A U8 length and the text, cut to 255 bytes.
void writeField(rdr::OutStream* out, const char* text) {
  size_t length = strlen(text);
  // A 300-byte text is sent as length 255 followed by its first 255 bytes.
  if (length > kMaxFieldLength) length = kMaxFieldLength;
  out->writeU8(static_cast<uint8_t>(length));
  out->writeBytes(text, length);
}

}  // namespace

CSecurityUserPasswd::CSecurityUserPasswd(int32_t type, rfb::UserPasswdPrompt* prompt)
    : rfb::CSecurity(type), prompt_(prompt) {}

bool CSecurityUserPasswd::processMsg(rfb::CConnection* cc) {
  if (state_ == kAwaitCredentials) return false;
  if (state_ == kDone) return true;

  rdr::InStream* in = cc->getInStream();
  const uint8_t request = in->readU8();
  in->setCheckpoint();
  if (request == 0) {
    state_ = kDone;
    return true;
  }
  // Request 2 asks only for the password, 3 only for the user name, and any other non-zero value,
  // such as 1, for both.
  needUser_ = request != 2;
  needPasswd_ = request != 3;
  // Stored before the prompt is called, so an answer from inside getUserPasswd finds the
  // connection and passes the state check.
  connection_ = cc;
  state_ = kAwaitCredentials;
  if (prompt_ == nullptr) throw rfb::AuthCancelledException();
  prompt_->getUserPasswd(needUser_, needPasswd_, this);
  return state_ == kDone;
}

void CSecurityUserPasswd::userPasswdReady(const char* user, const char* passwd) {
  if (state_ != kAwaitCredentials) return;
  const rfb::ConnectionParameters& cp = connection_->cp;
  rdr::OutStream* out = connection_->getOutStream();
  writeField(out, cp.toServerString(needUser_ && user ? user : ""));
  writeField(out, cp.toServerString(needPasswd_ && passwd ? passwd : ""));
  out->flush();
  state_ = kDone;
}

}  // namespace qov
