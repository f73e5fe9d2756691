/*
 * Converts between byte arrays and hexadecimal text: binToHex expands each byte into two
 * lower-case digits through hexDigit, and hexToBin reads digit pairs through hexDigitValue, which
 * folds each digit into a running value.
 */
#include "plat/BinToHex.h"

#include <climits>
#include <cstring>

#include "plat/Exception.h"

namespace plat {

char hexDigit(int i) {
  if (i >= 0 && i <= 9) return static_cast<char>('0' + i);
  if (i >= 10 && i <= 15) return static_cast<char>('a' + i - 10);
  throw AssertionFail("i >= 0 && i <= 15", __FILE__, __LINE__);
}

char* binToHex(int length, const unsigned char* bytes) {
  // A non-positive length counts as zero, giving a one-byte buffer that holds only the terminating
  // NUL.
  size_t n = length > 0 ? static_cast<size_t>(length) : 0;
  char* text = new char[2 * n + 1];
  for (size_t i = 0; i < n; ++i) {
    // High nibble first: byte 167 gives 167 >> 4 = 10, written 'a', then 167 & 15 = 7, written
    // '7'.
    text[2 * i] = hexDigit(bytes[i] >> 4);
    text[2 * i + 1] = hexDigit(bytes[i] & 15);
  }
  text[2 * n] = '\0';
  return text;
}

bool hexDigitValue(char c, int* acc) {
  int value;
  if (c >= '0' && c <= '9') {
    value = c - '0';
  } else if (c >= 'a' && c <= 'f') {
    value = c - 'a' + 10;
  } else if (c >= 'A' && c <= 'F') {
    value = c - 'A' + 10;
  } else {
    return false;
  }
  // Unsigned, so a caller accumulating too many digits wraps instead of
  // overflowing a signed int.
  *acc = static_cast<int>(static_cast<unsigned int>(*acc) * 16u + static_cast<unsigned int>(value));
  return true;
}

bool hexToBin(const char* hex, MBuf<unsigned char>* out) {
  out->clear();
  size_t len = hex ? strlen(hex) : 0;
  if (len == 0) return true;
  // The byte count must fit the int length that MBuf takes.
  if (len % 2 != 0 || len / 2 > static_cast<size_t>(INT_MAX)) return false;
  MBuf<unsigned char> bytes;
  bytes.adopt(new unsigned char[len / 2], static_cast<int>(len / 2));
  for (size_t i = 0; i < len / 2; ++i) {
    int value = 0;
    // value starts at 0, so "3f" gives 3, then 3 × 16 + 15 = 63; a bad digit returns here with out
    // still empty from the clear above.
    if (!hexDigitValue(hex[2 * i], &value) || !hexDigitValue(hex[2 * i + 1], &value)) return false;
    bytes.data()[i] = static_cast<unsigned char>(value);
  }
  out->adopt(bytes.release(), static_cast<int>(len / 2));
  return true;
}

}  // namespace plat
