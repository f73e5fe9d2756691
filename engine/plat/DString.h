// A growable NUL-terminated character buffer used to assemble the texts the
// engine hands out as new arrays.
//
// The DString owns its buffer; takeBuf() hands it over to the caller (who
// frees it with delete[]) and leaves the DString empty. Capacities are
// powers of two of at least 8, so repeated appends copy the text only a
// logarithmic number of times. One thread at a time.
#ifndef PLAT_DSTRING_H
#define PLAT_DSTRING_H

#include <cstdarg>

namespace plat {

class DString {
 public:
  // Empty, with no buffer until the first reservation.
  DString() : buf_(nullptr), capacity_(0) {}
  // Empty text with at least `capacity` bytes (always allocates).
  explicit DString(int capacity);
  DString(const DString& other);
  ~DString() { delete[] buf_; }

  // Copies other's whole buffer (self-assignment leaves the text as it is).
  DString& operator=(const DString& other);

  // Nothing when a buffer of at least `n` bytes exists. Otherwise the
  // capacity becomes the smallest power of two >= n (at least 8) and the
  // current text is carried over. Throws std::bad_alloc beyond 2^30 bytes.
  void reserve(int n);

  // Appends the first `len` characters of `s`, stopping early at a NUL;
  // all of `s` when `len` < 0; nothing for a null `s` or `len` 0. A buffer
  // always exists afterwards.
  void append(const char* s, int len = -1);
  // Appends `count` copies of `c`; nothing for count <= 0.
  void appendChars(char c, int count);
  // printf-style formatting appended after the current text. Throws
  // plat::Exception when the format cannot be formatted at all.
  void appendFormatV(const char* format, va_list args) __attribute__((format(printf, 2, 0)));
  void appendFormat(const char* format, ...) __attribute__((format(printf, 2, 3)));

  // Appends `text` with every occurrence of `find` replaced by
  // `replacement`, scanning left to right without overlaps and never
  // looking into inserted text. An empty `find` is a fatal check.
  DString& appendReplacing(const char* text, const char* find, const char* replacement);
  // Replaces every occurrence of `find` in the current text.
  void replace(const char* find, const char* replacement);

  // Turns the space before each word whose end lies `width` or more
  // characters after its line's start into a line feed. Words are never
  // split.
  void wrap(int width);

  // The text, or null before the first reservation.
  const char* c_str() const { return buf_; }
  // The text's length (0 without a buffer).
  int length() const;
  int capacity() const { return capacity_; }

  // Hands the buffer over (an empty text when there was none) and leaves
  // the DString empty, without a buffer.
  char* takeBuf();

 private:
  char* buf_;     // owned, NUL-terminated, or null
  int capacity_;  // size of buf_ in bytes; 0 without a buffer
};

}  // namespace plat

#endif  // PLAT_DSTRING_H
