// Small functions on NUL-terminated strings: copying, prefix tests, case
// changes, trimming, strict decimal parsing, splitting and separators.
//
// Strings these functions create are new char arrays owned by the caller,
// who frees them with delete[]. Functions that change or replace a string
// take the address of the caller's string pointer and return that address;
// a replaced string is freed with delete[], so it must have been allocated
// that way. All functions are safe from any thread on distinct strings.
#ifndef PLAT_STRINGUTILS_H
#define PLAT_STRINGUTILS_H

namespace plat {

// A new copy of the first `length` characters of `text` (all of it when
// `length` is negative), NUL-terminated; null for a null text. The caller
// guarantees `text` holds at least `length` characters.
char* duplicateString(const char* text, int length = -1);

// Case-sensitive prefix test. A null prefix matches anything; a null text
// matches only an empty prefix.
bool startsWith(const char* text, const char* prefix);

// True when the texts are equal ignoring ASCII case (names of parameters,
// log sources, keywords). Null equals only null.
bool equalsIgnoringAsciiCase(const char* a, const char* b);

// Lower / raise the ASCII letters of *s in place. Return `s`.
char** toLower(char** s);
char** toUpper(char** s);

// Cuts trailing white space in place. Returns `s`.
char** trimRight(char** s);
// Replaces *s by a copy without its leading white space (only when there is
// some; the old string is freed). Returns `s`.
char** trimLeft(char** s);

// Strict base-10 parsing of the whole text (leading white space and a sign
// allowed). On success stores the value and returns true; on anything else
// (no digits, trailing characters, a value outside int) stores 0 and
// returns false.
bool parseInt(int* result, const char* text);
// As parseInt for unsigned int; a sign ('+' or '-') is rejected.
bool parseUnsigned(unsigned int* result, const char* text);

// Splits `text` at the first (or, with fromRight, the last) `separator`.
// Found: *before = copy of the part ahead of it, *after = copy of the part
// behind it, returns true. Not found: *before = copy of the whole text,
// *after = null, returns false. The old *before and *after are freed after
// the split, so `text` may be one of them; a null address is not written.
bool splitString(const char* text, char separator, char** before, char** after,
                 bool fromRight = false);

// Replaces *s by a copy with `separator` before every character whose index
// is a positive multiple of `groupLength` ("0a1b2c", '-', 2 -> "0a-1b-2c").
// A group length of 0 or less leaves the string unchanged. Returns `s`.
char** insertSeparators(char** s, char separator, int groupLength);

}  // namespace plat

#endif  // PLAT_STRINGUTILS_H
