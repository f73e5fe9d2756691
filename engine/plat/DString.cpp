/*
 * Keeps a NUL-terminated text in a power-of-two buffer. reserve() is the only step that allocates;
 * it grows the buffer and carries the text over. Each append measures the text with strlen, checks
 * the final size against the 2^30 limit, reserves, writes and restores the NUL. replace() builds
 * its result in a fresh buffer and puts the old one back if anything throws.
 */
#include "plat/DString.h"

#include <cstdio>
#include <cstring>
#include <new>

#include "plat/Exception.h"

namespace plat {

namespace {
constexpr int kMinCapacity = 8;
constexpr long kMaxCapacity = 1L << 30;
}  // namespace

DString::DString(int capacity) : buf_(nullptr), capacity_(0) {
  reserve(capacity);
}

DString::DString(const DString& other) : buf_(nullptr), capacity_(0) {
  *this = other;
}

DString& DString::operator=(const DString& other) {
  if (this == &other) return *this;
  char* copy = nullptr;
  if (other.buf_) {
    // Copies the whole capacity rather than only the text, so the copy keeps other's capacity.
    copy = new char[other.capacity_];
    memcpy(copy, other.buf_, static_cast<size_t>(other.capacity_));
  }
  delete[] buf_;
  buf_ = copy;
  capacity_ = copy ? other.capacity_ : 0;
  return *this;
}

int DString::length() const {
  return buf_ ? static_cast<int>(strlen(buf_)) : 0;
}

void DString::reserve(int n) {
  // Returns early only when a buffer exists, so reserve(0) on an empty DString still allocates 8
  // bytes, which takeBuf() relies on.
  if (buf_ && capacity_ >= n) return;
  if (n > kMaxCapacity) throw std::bad_alloc();
  long size = kMinCapacity;
  while (size < n) size *= 2;
  char* grown = new char[size];
  if (buf_) {
    size_t len = strlen(buf_);
    memcpy(grown, buf_, len + 1);
  } else {
    grown[0] = '\0';
  }
  delete[] buf_;
  buf_ = grown;
  capacity_ = static_cast<int>(size);
}

void DString::append(const char* s, int len) {
  size_t n = 0;
  if (s && len != 0) {
    if (len < 0) {
      n = strlen(s);
    } else {
      // The copy stops at a NUL inside the first len bytes: append("ab\0cd", 5) adds only "ab".
      const void* nul = memchr(s, 0, static_cast<size_t>(len));
      n = nul ? static_cast<size_t>(static_cast<const char*>(nul) - s) : static_cast<size_t>(len);
    }
  }
  size_t cur = static_cast<size_t>(length());
  if (cur + n + 1 > static_cast<size_t>(kMaxCapacity)) throw std::bad_alloc();
  // `s` may point into our own text, which reserve() may move.
  bool own = buf_ && s >= buf_ && s < buf_ + capacity_;
  size_t offset = own ? static_cast<size_t>(s - buf_) : 0;
  reserve(static_cast<int>(cur + n + 1));
  if (own) s = buf_ + offset;
  if (n > 0) memmove(buf_ + cur, s, n);
  buf_[cur + n] = '\0';
}

void DString::appendChars(char c, int count) {
  if (count <= 0) return;
  size_t cur = static_cast<size_t>(length());
  if (cur + static_cast<size_t>(count) + 1 > static_cast<size_t>(kMaxCapacity))
    throw std::bad_alloc();
  reserve(static_cast<int>(cur + static_cast<size_t>(count) + 1));
  memset(buf_ + cur, c, static_cast<size_t>(count));
  buf_[cur + static_cast<size_t>(count)] = '\0';
}

void DString::appendFormatV(const char* format, va_list args) {
  const long cur = length();
  long guess = static_cast<long>(strlen(format));
  for (;;) {
    if (cur + guess + 1 > kMaxCapacity) {
      if (buf_) buf_[cur] = '\0';
      // A negative count from the formatter does not change with more room
      // here, so the doubling ends at the size limit instead of running on.
      throw Exception("DString::appendFormat: formatting failed");
    }
    reserve(static_cast<int>(cur + guess + 1));
    size_t room = static_cast<size_t>(capacity_ - cur);
    va_list attempt;
    va_copy(attempt, args);  // every attempt formats from the first argument
    // Output is cut to fit room, but count is the full length wanted. Example: cur 5, capacity 8,
    // "%d" of 12345 gives room 3 and count 5, so guess becomes 5, reserve(11) yields 16 and the
    // retry fits.
    int count = vsnprintf(buf_ + cur, room, format, attempt);
    va_end(attempt);
    if (count >= 0 && static_cast<size_t>(count) < room) return;
    // Drops the cut-off attempt, so the text is unchanged if the next reserve() or the throw
    // follows.
    buf_[cur] = '\0';
    guess = count < 0 ? guess * 2 + 1 : count;
  }
}

void DString::appendFormat(const char* format, ...) {
  va_list args;
  va_start(args, format);
  try {
    appendFormatV(format, args);
  } catch (...) {
    va_end(args);
    throw;
  }
  va_end(args);
}

DString& DString::appendReplacing(const char* text, const char* find, const char* replacement) {
  size_t findLen = find ? strlen(find) : 0;
  // Also keeps the loop finite: strstr with an empty find matches at rest itself, and rest would
  // never advance.
  PLAT_ASSERT(findLen);
  if (!text) return *this;
  const char* rest = text;
  for (const char* hit; (hit = strstr(rest, find)) != nullptr; rest = hit + findLen) {
    append(rest, static_cast<int>(hit - rest));
    append(replacement);
  }
  append(rest);
  return *this;
}

void DString::replace(const char* find, const char* replacement) {
  if (!buf_) return;
  char* old = buf_;
  int oldCapacity = capacity_;
  // With the buffer detached, text is read from memory that no append() below can move or free.
  buf_ = nullptr;
  capacity_ = 0;
  try {
    reserve(oldCapacity);
    appendReplacing(old, find, replacement);
  } catch (...) {
    delete[] buf_;
    buf_ = old;
    capacity_ = oldCapacity;
    throw;
  }
  delete[] old;
}

void DString::wrap(int width) {
  if (!buf_) return;
  long lineStart = 0;
  long i = 0;  // start of the current word
  for (;;) {
    long wordEnd = i;
    while (buf_[wordEnd] && buf_[wordEnd] != ' ' && buf_[wordEnd] != '\n') ++wordEnd;
    // Example with width 5 on "aa bb cc": "bb" ends at 5, and 5 - 0 >= 5, so the space at 2
    // becomes a line feed and the line starts at 3. "cc" ends at 8, and 8 - 3 >= 5, giving
    // "aa\nbb\ncc".
    if (i > 0) {
      char& separator = buf_[i - 1];
      if (separator == '\n') {
        lineStart = i;
      } else if (wordEnd - lineStart >= width) {
        separator = '\n';
        lineStart = i;
      }
    }
    if (!buf_[wordEnd]) return;
    i = wordEnd + 1;
  }
}

char* DString::takeBuf() {
  // Gives the caller an empty text rather than null.
  if (!buf_) reserve(1);
  char* result = buf_;
  buf_ = nullptr;
  capacity_ = 0;
  return result;
}

}  // namespace plat
