#include "plat/Unicode.h"

#include <climits>
#include <cstring>
#include <new>

#include "plat/Exception.h"

namespace plat {

namespace {

inline unsigned char byteAt(const char* p) {
  return static_cast<unsigned char>(*p);
}

// Number of leading one bits of a lead byte: 0 for ASCII, 1 for a
// continuation byte, 2 to 4 for sequence leads, 5 or more for 0xF8..0xFF.
inline int leadingOnes(unsigned char b) {
  int n = 0;
  while (n < 8 && (b & (0x80 >> n))) ++n;
  return n;
}

inline bool isContinuation(unsigned char b) {
  return (b & 0xC0) == 0x80;
}

// Length of the shortest UTF-8 form of a value up to U+10FFFF; 0 above.
inline int shortestLength(unsigned long cp) {
  if (cp <= 0x7F) return 1;
  if (cp <= 0x7FF) return 2;
  if (cp <= 0xFFFF) return 3;
  if (cp <= 0x10FFFF) return 4;
  return 0;
}

// Input end when none is given: the text's NUL (an empty input for null).
const char* inputEnd(const char* begin, const char* end) {
  if (end) return end;
  return begin ? begin + strlen(begin) : begin;
}

// One step of the UTF-8 to ISO-8859-1 decoding. Returns the output byte
// ('?' for faults and values above U+00FF) and moves *p; sets *stop for a
// decoded U+0000.
char decodeLatin1Step(const char** p, const char* end, bool bounded, bool* stop) {
  const unsigned char lead = byteAt(*p);
  if (lead < 0x80) {
    *stop = lead == 0;
    ++*p;
    return static_cast<char>(lead);
  }
  const long room = bounded ? end - *p : 4;
  const int len = leadingOnes(lead);
  if (len == 1 || len > 4 || len > room) {
    ++*p;  // resume after the lead byte
    return '?';
  }
  unsigned long cp = lead & (0x7F >> len);
  for (int k = 1; k < len; ++k) {
    const unsigned char b = byteAt(*p + k);
    if (!isContinuation(b)) {
      *p += k;  // resume at the byte that did not continue the sequence
      return '?';
    }
    cp = (cp << 6) | (b & 0x3F);
  }
  *p += len;
  if (cp == 0) {
    *stop = true;
    return '\0';
  }
  return cp > 0xFF ? '?' : static_cast<char>(cp);
}

}  // namespace

void encodeUTF8(int codePoint, char** cursor) {
  if (codePoint < 0 || codePoint > 0x10FFFF) throw Exception("Unicode out of range");
  unsigned int cp = static_cast<unsigned int>(codePoint);
  unsigned char* out = reinterpret_cast<unsigned char*>(*cursor);
  int n;
  if (cp <= 0x7F) {
    out[0] = static_cast<unsigned char>(cp);
    n = 1;
  } else if (cp <= 0x7FF) {
    out[0] = static_cast<unsigned char>(0xC0 | (cp >> 6));
    out[1] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 2;
  } else if (cp <= 0xFFFF) {
    out[0] = static_cast<unsigned char>(0xE0 | (cp >> 12));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 3;
  } else {
    out[0] = static_cast<unsigned char>(0xF0 | (cp >> 18));
    out[1] = static_cast<unsigned char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<unsigned char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<unsigned char>(0x80 | (cp & 0x3F));
    n = 4;
  }
  *cursor += n;
}

bool normaliseUTF8(char* text) {
  if (!text) return false;
  char* read = text;
  char* write = text;
  for (;;) {
    const unsigned char lead = byteAt(read);
    int len;
    unsigned long cp;
    if (lead < 0x80) {
      len = 1;
      cp = lead;
    } else {
      len = leadingOnes(lead);
      if (len < 2 || len > 4) return false;
      cp = lead & (0x7F >> len);
      // A NUL is not a continuation byte, so this never reads past the text.
      for (int k = 1; k < len; ++k) {
        const unsigned char b = byteAt(read + k);
        if (!isContinuation(b)) return false;
        cp = (cp << 6) | (b & 0x3F);
      }
    }
    if (cp >= 0xD800 && cp <= 0xDFFF) return false;
    if (write == read && len == shortestLength(cp)) {
      write += len;
    } else {
      // Never longer than the form it replaces, so it stays behind `read`.
      encodeUTF8(static_cast<int>(cp), &write);  // at most 21 bits
    }
    if (cp == 0) return true;
    read += len;
  }
}

char* latin1ToUTF8(const char* begin, const char* end, char** outEnd) {
  const char* stop = inputEnd(begin, end);
  // Exact size: two bytes for every byte from 0x80 up, one for the rest.
  size_t size = 0;
  const char* p = begin;
  for (; p != stop && *p; ++p) size += byteAt(p) < 0x80 ? 1 : 2;
  char* result = new char[size + 1];
  char* out = result;
  for (const char* q = begin; q != p; ++q) {
    const unsigned char b = byteAt(q);
    if (b < 0x80) {
      *out++ = static_cast<char>(b);
    } else {  // the two-byte form of 0x80..0xFF, as encodeUTF8 writes it
      *out++ = static_cast<char>(0xC0 | (b >> 6));
      *out++ = static_cast<char>(0x80 | (b & 0x3F));
    }
  }
  *out = '\0';
  if (outEnd) *outEnd = out;
  return result;
}

char* utf8ToLatin1(const char* begin, const char* end, char** outEnd) {
  const bool bounded = end != nullptr;
  const char* stop = inputEnd(begin, end);
  size_t count = 0;
  for (const char* p = begin; p != stop;) {
    if (byteAt(p) - 1u < 0x7Fu) {  // ASCII other than NUL: one byte each
      ++p;
      ++count;
      continue;
    }
    bool nul = false;
    decodeLatin1Step(&p, stop, bounded, &nul);
    if (nul) break;
    ++count;
  }
  char* result = new char[count + 1];
  char* out = result;
  for (const char* p = begin; p != stop;) {
    if (byteAt(p) - 1u < 0x7Fu) {
      *out++ = *p++;
      continue;
    }
    bool nul = false;
    char c = decodeLatin1Step(&p, stop, bounded, &nul);
    if (nul) break;
    *out++ = c;
  }
  *out = '\0';
  if (outEnd) *outEnd = out;
  return result;
}

namespace {
void adoptText(char* text, const char* end, MBuf<char>* out) {
  if (end - text > INT_MAX) {  // an MBuf counts in int
    delete[] text;
    throw std::bad_alloc();
  }
  out->adopt(text, static_cast<int>(end - text));
}
}  // namespace

void latin1ToUTF8Buf(int length, const char* data, MBuf<char>* out) {
  const size_t n = length > 0 && data ? static_cast<size_t>(length) : 0;
  char* end = nullptr;
  char* text = latin1ToUTF8(data, data + n, &end);
  adoptText(text, end, out);
}

void utf8ToLatin1Buf(int length, const char* data, MBuf<char>* out) {
  const size_t n = length > 0 && data ? static_cast<size_t>(length) : 0;
  char* end = nullptr;
  char* text = utf8ToLatin1(data, data + n, &end);
  adoptText(text, end, out);
}

}  // namespace plat
