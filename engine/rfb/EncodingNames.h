// Names of the protocol's encoding and security-type numbers, the relations
// that order SetEncodings, and which security types encrypt. Read-only
// tables; safe from any thread. Returned names are literals.
#ifndef RFB_ENCODINGNAMES_H
#define RFB_ENCODINGNAMES_H

namespace rfb {

const int encodingRaw = 0;
const int encodingCopyRect = 1;
const int encodingRRE = 2;
const int encodingHextile = 5;
const int encodingZlib = 6;
const int encodingTRLE = 15;
const int encodingZRLE = 16;
const int encodingJPEG = 21;
const int encodingJRLE = 22;
const int pseudoEncodingDesktopSize = -223;
const int pseudoEncodingCursor = -239;
const int pseudoEncodingCursorWithAlpha = -311;

// Null when the number has no name.
const char* encodingName(int encoding);
// Case-insensitive (ASCII); -1 when no encoding has that name.
int encodingNum(const char* name);
// a == b, or {a, b} is {Hextile, TRLE} or {ZRLE, JRLE}.
bool encodingsEquivalent(int a, int b);
bool encodingIsLossy(int encoding);

// "[unknown secType]" when the number has no name.
const char* secTypeName(int type);
// Case-insensitive (ASCII); 0 when no type has that name.
int secTypeNum(const char* name);
// "128-bit AES encryption", "256-bit AES encryption" or "no encryption".
const char* secTypeEncryptionName(int type);
// Encrypting types: odd numbers in 3..15 and 129..132.
bool secTypeIsEncrypted(int type);
// 128 for 3..15, 256 for 129..132, else 0.
int secTypeKeyBits(int type);

}  // namespace rfb

#endif  // RFB_ENCODINGNAMES_H
