/*
 * Implements the string helpers declared in the header. A function that replaces *s builds the new
 * array (from duplicateString or new[]) before it frees the old one with delete[]. Parsing wraps
 * strtol and strtoul, checking errno and that the whole text was read.
 */
#include "plat/StringUtils.h"

#include <cctype>
#include <cerrno>
#include <climits>
#include <cstdlib>
#include <cstring>

#include "plat/BoundedString.h"

namespace plat {

namespace {
// The <cctype> classifiers take an unsigned char value; UTF-8 bytes above
// 0x7F are negative as char.
inline bool isSpace(char c) {
  return isspace(static_cast<unsigned char>(c)) != 0;
}
}  // namespace

char* duplicateString(const char* text, int length) {
  if (!text) return nullptr;
  // A negative length copies up to the NUL; otherwise exactly n bytes are copied, even past an
  // earlier NUL.
  size_t n = length < 0 ? stringLength(text) : static_cast<size_t>(length);
  char* copy = new char[n + 1];
  memcpy(copy, text, n);
  copy[n] = '\0';
  return copy;
}

bool equalsIgnoringAsciiCase(const char* a, const char* b) {
  if (!a || !b) return a == b;
  auto lower = [](char c) { return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c; };
  // The comparison comes before the end test, so a string that ends first mismatches on its NUL:
  // "ab" against "abc" compares '\0' with 'c' and returns false.
  for (;; ++a, ++b) {
    if (lower(*a) != lower(*b)) return false;
    if (!*a) return true;
  }
}

bool startsWith(const char* text, const char* prefix) {
  if (!prefix) return true;
  if (!text) return prefix[0] == '\0';
  for (; *prefix; ++prefix, ++text) {
    if (*text != *prefix) return false;  // also when text ends first
  }
  return true;
}

char** toLower(char** s) {
  if (s && *s) {
    for (char* p = *s; *p; ++p) *p = static_cast<char>(tolower(static_cast<unsigned char>(*p)));
  }
  return s;
}

char** toUpper(char** s) {
  if (s && *s) {
    for (char* p = *s; *p; ++p) *p = static_cast<char>(toupper(static_cast<unsigned char>(*p)));
  }
  return s;
}

char** trimRight(char** s) {
  if (s && *s) {
    // Walks back from the end; an all-space string ends with n at 0 and becomes empty, and its
    // buffer keeps its size.
    size_t n = strlen(*s);
    while (n > 0 && isSpace((*s)[n - 1])) --n;
    (*s)[n] = '\0';
  }
  return s;
}

char** trimLeft(char** s) {
  if (s && *s) {
    const char* p = *s;
    while (isSpace(*p)) ++p;
    if (p != *s) {
      // The copy is made before the free because p points into *s.
      char* copy = duplicateString(p);
      delete[] * s;
      *s = copy;
    }
  }
  return s;
}

bool parseInt(int* result, const char* text) {
  long value = 0;
  bool ok = false;
  if (text) {
    char* end = nullptr;
    // strtol sets errno only on failure, so an older value left in errno would otherwise read as
    // an error.
    errno = 0;
    value = strtol(text, &end, 10);
    // strtol gives 64-bit values here: check errno and the int range both.
    ok = end != text && *end == '\0' && errno == 0 && value >= INT_MIN && value <= INT_MAX;
  }
  if (result) *result = ok ? static_cast<int>(value) : 0;
  return ok;
}

bool parseUnsigned(unsigned int* result, const char* text) {
  unsigned long value = 0;
  bool ok = false;
  if (text) {
    // Skipping the white space here lets the sign test see the character that strtoul would start
    // from.
    const char* p = text;
    while (isSpace(*p)) ++p;
    // strtoul accepts "-1" as the largest value; a sign is refused instead.
    if (*p != '-' && *p != '+') {
      char* end = nullptr;
      errno = 0;
      value = strtoul(p, &end, 10);
      // "4294967296" exceeds UINT_MAX and fails here, even when strtoul itself does not overflow.
      ok = end != p && *end == '\0' && errno == 0 && value <= UINT_MAX;
    }
  }
  if (result) *result = ok ? static_cast<unsigned int>(value) : 0;
  return ok;
}

bool splitString(const char* text, char separator, char** before, char** after, bool fromRight) {
  char* oldBefore = before ? *before : nullptr;
  char* oldAfter = after ? *after : nullptr;
  const char* found = nullptr;
  if (text) found = fromRight ? strrchr(text, separator) : strchr(text, separator);
  // strchr finds the terminator itself when asked for '\0'.
  if (found && *found == '\0') found = nullptr;
  char* newBefore;
  char* newAfter;
  if (found) {
    // found - text is the length of the part ahead: "key=val" split at '=' gives 3, so "key" and
    // "val".
    newBefore = duplicateString(text, static_cast<int>(found - text));
    newAfter = duplicateString(found + 1);
  } else {
    newBefore = duplicateString(text);
    newAfter = nullptr;
  }
  if (before)
    *before = newBefore;
  else
    delete[] newBefore;
  if (after)
    *after = newAfter;
  else
    delete[] newAfter;
  delete[] oldBefore;
  delete[] oldAfter;
  return found != nullptr;
}

char** insertSeparators(char** s, char separator, int groupLength) {
  if (!s || !*s || groupLength <= 0) return s;
  size_t len = strlen(*s);
  // An empty string is left as it is, which also keeps len - 1 below from wrapping.
  if (len == 0) return s;
  size_t group = static_cast<size_t>(groupLength);
  // Separators go only between groups: len 6 with group 2 gives (6-1)/2 = 2, "0a1b2c" to
  // "0a-1b-2c"; len 5 also gives 2, "ab-cd-e".
  size_t extra = (len - 1) / group;
  char* result = new char[len + extra + 1];
  char* out = result;
  for (size_t i = 0; i < len; ++i) {
    // Index 0 is excluded, so the text never starts with a separator.
    if (i > 0 && i % group == 0) *out++ = separator;
    *out++ = (*s)[i];
  }
  *out = '\0';
  // The old string is freed only now, because the loop read from it.
  delete[] * s;
  *s = result;
  return s;
}

}  // namespace plat
