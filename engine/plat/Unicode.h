// UTF-8 encoding and checking, and the conversions between ISO-8859-1 and
// UTF-8 used for clipboard text before protocol 4.1. Safe from any thread.
//
// Converted texts are new NUL-terminated arrays owned by the caller
// (delete[]). Inputs run from `begin` to `end`; a null `end` means "up to
// the NUL". A conversion also stops at a NUL byte (ISO-8859-1 input) or a
// decoded U+0000 (UTF-8 input) before `end`.
#ifndef PLAT_UNICODE_H
#define PLAT_UNICODE_H

#include "plat/MBuf.h"

namespace plat {

// Writes the shortest UTF-8 form of `codePoint` (1 to 4 bytes) at *cursor
// and advances the cursor. Surrogates are encoded like other values. Throws
// plat::Exception "Unicode out of range" (writing nothing) above U+10FFFF
// or below 0.
void encodeUTF8(int codePoint, char** cursor);

// Checks that `text` is well-formed UTF-8 without surrogates and rewrites
// every overlong form in place in its shortest form (a decoded U+0000 ends
// the text there). Returns false for malformed text, which may then be
// partly rewritten. Throws "Unicode out of range" for a four-byte form of a
// value above U+10FFFF.
bool normaliseUTF8(char* text);

// ISO-8859-1 to UTF-8. *outEnd (when outEnd is not null) receives the
// address of the result's terminating NUL.
char* latin1ToUTF8(const char* begin, const char* end, char** outEnd);

// UTF-8 to ISO-8859-1. Never fails: each malformed sequence gives one '?'
// (decoding resumes at the byte where the fault was found), and so does a
// character above U+00FF. Surrogates and overlong forms are converted.
char* utf8ToLatin1(const char* begin, const char* end, char** outEnd);

// The two conversions over `length` bytes of `data` (none when length <= 0),
// storing the result in `out` with its length not counting the NUL that
// follows it; out's old contents are freed.
void latin1ToUTF8Buf(int length, const char* data, MBuf<char>* out);
void utf8ToLatin1Buf(int length, const char* data, MBuf<char>* out);

}  // namespace plat

#endif  // PLAT_UNICODE_H
