// The protocol client's failures: malformed server data, and the server
// closing or refusing the connection. Thrown on the connection's thread and
// caught by whoever runs the connection.
#ifndef RFB_EXCEPTIONS_H
#define RFB_EXCEPTIONS_H

#include "plat/Exception.h"

namespace rfb {

// "RFB protocol error: " followed by the formatted text, cut to fit.
class ProtocolError : public plat::Exception {
 public:
  explicit ProtocolError(const char* format, ...) __attribute__((format(printf, 2, 3)));
};

// The server ended the connection (ConnClose) or refused it, with its reason
// as the message. `flag` is the ConnClose flag byte; true for a refusal.
class ConnCloseException : public plat::Exception {
 public:
  ConnCloseException(const char* reason, bool flag) : plat::Exception(reason), flag(flag) {}
  const bool flag;
};

// An Apple Remote Desktop server refused the version ("Incompatible Version.").
class AppleRemoteDesktopConfigurationException : public ConnCloseException {
 public:
  explicit AppleRemoteDesktopConfigurationException(const char* reason)
      : ConnCloseException(reason, true) {}
};

// The application could not be asked for credentials.
class AuthCancelledException : public plat::Exception {
 public:
  AuthCancelledException() : plat::Exception("Authentication cancelled") {}
};

// The peer's first 12 bytes are not an RFB version string.
class NotAnRFBServerException : public plat::Exception {
 public:
  NotAnRFBServerException() : plat::Exception("Server is not a Qov server!") {}
};

// The server's protocol version is one the client cannot speak.
class UnsupportedProtocolVersionException : public plat::Exception {
 public:
  // Brace initialisers: some system headers define major() and minor().
  UnsupportedProtocolVersionException(int serverMajor, int serverMinor)
      : plat::Exception("Unsupported protocol version"), major{serverMajor}, minor{serverMinor} {}
  const int major;
  const int minor;
};

}  // namespace rfb

#endif  // RFB_EXCEPTIONS_H
