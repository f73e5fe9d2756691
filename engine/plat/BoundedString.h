// Bounded text functions on NUL-terminated character buffers. None writes
// past the given buffer size, and each leaves the buffer NUL-terminated.
// They build every exception message without allocating.
#ifndef PLAT_BOUNDEDSTRING_H
#define PLAT_BOUNDEDSTRING_H

#include <cstdarg>
#include <cstddef>

namespace plat {

// Longest length stringLength reports (2^30 - 1).
constexpr size_t kMaxStringLength = 1073741823;

// Length of `text`, clamped to kMaxStringLength; 0 for null.
size_t stringLength(const char* text);

// Appends at most `sourceLength` characters of `source` (all of it when
// negative, nothing when 0 or null), cut to fit `destSize`.
void appendString(char* dest, size_t destSize, const char* source, long sourceLength = -1);

// Appends formatted text, cut to fit.
void appendFormatV(char* buffer, size_t bufferSize, const char* format, va_list args)
    __attribute__((format(printf, 3, 0)));
void appendFormat(char* buffer, size_t bufferSize, const char* format, ...)
    __attribute__((format(printf, 3, 4)));

// Appends `count` copies of `c`, cut to fit.
void appendChars(char* buffer, size_t bufferSize, char c, size_t count);

}  // namespace plat

#endif  // PLAT_BOUNDEDSTRING_H
