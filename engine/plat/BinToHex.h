// Hexadecimal text to and from bytes: lower-case digits, high nibble first.
// Safe from any thread.
#ifndef PLAT_BINTOHEX_H
#define PLAT_BINTOHEX_H

#include "plat/MBuf.h"

namespace plat {

// The lower-case digit of `value`. Throws plat::AssertionFail (as an
// ordinary exception; nothing is reported) when `value` is outside 0..15.
char hexDigit(int value);

// A new NUL-terminated text of 2 × length hexadecimal digits (empty for
// length <= 0); the caller frees it with delete[].
char* binToHex(int length, const unsigned char* bytes);

// For a hexadecimal digit of either case sets *acc = *acc × 16 + its value
// and returns true; returns false for any other character, leaving *acc.
bool hexDigitValue(char c, int* acc);

// Empties `out`, then decodes pairs of digits (either case) into bytes.
// An empty or null text gives true and no bytes; an odd number of
// characters or a non-digit gives false with `out` empty.
bool hexToBin(const char* hex, MBuf<unsigned char>* out);

}  // namespace plat

#endif  // PLAT_BINTOHEX_H
