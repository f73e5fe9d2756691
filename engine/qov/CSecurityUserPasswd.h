// qov::CSecurityUserPasswd: the user-name-and-password exchange. The
// server sends one request byte (0 nothing, 2 the password, 3 the user
// name, any other value both); unless it is 0 the client asks the prompt
// for what is requested and answers with a U8 length and the user name,
// then a U8 length and the password, each cut to 255 bytes and empty when
// not requested.
//
// It runs only as the second phase of RA2 (qov::CSecurityRA2), over the
// sealed streams, so the credentials never travel in the clear. The
// prompt's answer may come inside the prompt call or later; the reply is
// written as soon as it comes.
//
// The prompt is not owned and must outlive the object. The credentials are
// never copied or logged: they go straight into the output stream. Used
// on the connection's thread only; the answer must come on that thread.
#ifndef QOV_CSECURITYUSERPASSWD_H
#define QOV_CSECURITYUSERPASSWD_H

#include "rfb/protocol/CSecurity.h"

namespace qov {

class CSecurityUserPasswd : public rfb::CSecurity, public rfb::UserPasswdReady {
 public:
  CSecurityUserPasswd(int32_t type, rfb::UserPasswdPrompt* prompt);

  // Reads the request and asks for the credentials. True once nothing was
  // requested or the reply has been written; false while the request has
  // not arrived or the answer is awaited. Throws
  // rfb::AuthCancelledException when there is no prompt, and whatever the
  // prompt throws.
  bool processMsg(rfb::CConnection* cc) override;

  // Writes the reply (null counts as empty) and flushes. Ignored unless
  // the credentials are awaited.
  void userPasswdReady(const char* user, const char* passwd) override;

 private:
  enum State { kReadRequest = 0, kAwaitCredentials = 1, kDone = 2 };

  rfb::UserPasswdPrompt* const prompt_;
  rfb::CConnection* connection_ = nullptr;
  bool needUser_ = false;
  bool needPasswd_ = false;
  State state_ = kReadRequest;
};

}  // namespace qov

#endif  // QOV_CSECURITYUSERPASSWD_H
