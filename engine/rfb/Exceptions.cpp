/*
 * Builds the message from the fixed prefix, followed by the printf-style formatted arguments.
 */
#include "rfb/Exceptions.h"

#include <cstdarg>

namespace rfb {

ProtocolError::ProtocolError(const char* format, ...) : plat::Exception("RFB protocol error: ") {
  va_list args;
  va_start(args, format);
  appendV(format, args);
  va_end(args);
}

}  // namespace rfb
