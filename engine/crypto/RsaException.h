// The error of the RSA key code: a plat::Exception whose message is
// formatted printf-style ("RSA decrypt/check error: bad length %d ...").
#ifndef CRYPTO_RSAEXCEPTION_H
#define CRYPTO_RSAEXCEPTION_H

#include <cstdarg>

#include "plat/Exception.h"

namespace crypto {

class RsaException : public plat::ExceptionFmt {
 public:
  explicit RsaException(const char* format, ...) __attribute__((format(printf, 2, 3))) {
    va_list args;
    va_start(args, format);
    appendV(format, args);
    va_end(args);
  }
};

}  // namespace crypto

#endif  // CRYPTO_RSAEXCEPTION_H
