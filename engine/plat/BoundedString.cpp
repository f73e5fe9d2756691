#include "plat/BoundedString.h"

#include <cstdio>
#include <cstring>

namespace plat {

namespace {
// Length of the text in a buffer of `size` bytes; `size` when the buffer
// holds no NUL (never reads past the buffer).
size_t lengthWithin(const char* buffer, size_t size) {
  if (size > kMaxStringLength) size = kMaxStringLength;
  const void* nul = memchr(buffer, 0, size);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - buffer) : size;
}
}  // namespace

size_t stringLength(const char* text) {
  if (!text) return 0;
  const void* nul = memchr(text, 0, kMaxStringLength);
  return nul ? static_cast<size_t>(static_cast<const char*>(nul) - text) : kMaxStringLength;
}

void appendString(char* dest, size_t destSize, const char* source, long sourceLength) {
  if (!dest || destSize == 0) return;
  size_t len = lengthWithin(dest, destSize);
  if (len >= destSize) {  // not terminated within the buffer: repair, append nothing
    dest[destSize - 1] = '\0';
    return;
  }
  size_t n = 0;
  if (source && sourceLength != 0) {
    if (sourceLength < 0) {
      n = stringLength(source);
    } else {
      const void* nul = memchr(source, 0, static_cast<size_t>(sourceLength));
      n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - source)
              : static_cast<size_t>(sourceLength);
    }
  }
  if (n >= destSize - len) n = destSize - len - 1;
  if (n > 0) memcpy(dest + len, source, n);  // source may be null when n is 0
  dest[len + n] = '\0';
}

void appendFormatV(char* buffer, size_t bufferSize, const char* format, va_list args) {
  if (!buffer || bufferSize == 0) return;
  size_t len = lengthWithin(buffer, bufferSize);
  if (len < bufferSize - 1) {
    va_list copy;
    va_copy(copy, args);
    vsnprintf(buffer + len, bufferSize - len, format, copy);
    va_end(copy);
  }
  buffer[bufferSize - 1] = '\0';
}

void appendFormat(char* buffer, size_t bufferSize, const char* format, ...) {
  va_list args;
  va_start(args, format);
  appendFormatV(buffer, bufferSize, format, args);
  va_end(args);
}

void appendChars(char* buffer, size_t bufferSize, char c, size_t count) {
  if (!buffer || bufferSize == 0) return;
  size_t len = lengthWithin(buffer, bufferSize);
  if (len + 1 >= bufferSize) {  // full, or not terminated: append nothing
    buffer[bufferSize - 1] = '\0';
    return;
  }
  if (count > bufferSize - len - 1) count = bufferSize - len - 1;
  memset(buffer + len, c, count);
  buffer[len + count] = '\0';
}

}  // namespace plat
