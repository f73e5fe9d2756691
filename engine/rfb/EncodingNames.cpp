/*
 * Translates encoding and security-type numbers to names and back by linear search of two constant
 * tables, and answers equivalence, lossiness, encryption and key size from fixed numbers and
 * ranges. Name lookups fold ASCII case and report a miss through the value the caller preset: -1
 * for encodings, 0 for security types.
 */
#include "rfb/EncodingNames.h"

#include <cstddef>

#include "plat/StringUtils.h"

namespace rfb {

namespace {

struct Entry {
  int number;
  const char* name;
};

const Entry kEncodings[] = {
    {0, "Raw"},
    {1, "CopyRect"},
    {2, "RRE"},
    {5, "Hextile"},
    {6, "Zlib"},
    {15, "TRLE"},
    {16, "ZRLE"},
    {21, "JPEG"},
    {22, "JRLE"},
    {-525, "SLRLE"},
    {-239, "Cursor"},
    {-311, "CursorWithAlpha"},
    {-223, "DesktopSize"},
    {-523, "TerminalMode"},
    {-524, "TerminalModeContextInformation"},
    {7, "[3rd-party Tight]"},
    {8, "[3rd-party Zlibhex]"},
    {17, "[3rd-party HitachiZYWRLE]"},
};

const Entry kSecTypes[] = {
    {1, "None"},      {2, "QovAuth"},    {5, "RA2_128"},  {6, "RA2ne_128"},  {7, "SSPI"},
    {8, "SSPIne"},    {9, "Ticket"},     {10, "Ticketne"}, {11, "SSO_128"},  {12, "SSOne_128"},
    {3, "S3"},        {4, "S3ne"},       {15, "KvmMgmt"}, {13, "RA2Rev"},    {14, "RA2Revne"},
    {129, "RA2_256"}, {130, "RA2ne_256"}, {131, "SSO_256"}, {132, "SSOne_256"},
};

template <size_t N>
const char* nameOf(const Entry (&table)[N], int number) {
  // Linear scan where the first match wins; a number absent from the table gives null.
  for (const Entry& e : table)
    if (e.number == number) return e.name;
  return nullptr;
}

template <size_t N>
bool numberOf(const Entry (&table)[N], const char* name, int* number) {
  // A null name matches nothing and leaves *number as the caller initialised it.
  if (!name) return false;
  for (const Entry& e : table)
    if (plat::equalsIgnoringAsciiCase(e.name, name)) {
      *number = e.number;
      return true;
    }
  return false;
}

bool inEncryptingRange(int type) { return (type >= 3 && type <= 15) || (type >= 129 && type <= 132); }

}  // namespace

const char* encodingName(int encoding) { return nameOf(kEncodings, encoding); }

int encodingNum(const char* name) {
  int number = -1;
  numberOf(kEncodings, name, &number);
  return number;
}

bool encodingsEquivalent(int a, int b) {
  if (a == b) return true;
  // Equivalence holds only for identical numbers and these two pairs, in either order: (15, 5) is
  // true, (16, 15) is false.
  if ((a == 5 && b == 15) || (a == 15 && b == 5)) return true;
  return (a == 16 && b == 22) || (a == 22 && b == 16);
}

bool encodingIsLossy(int encoding) { return encoding == 17 || encoding == 21 || encoding == 22; }

const char* secTypeName(int type) {
  const char* name = nameOf(kSecTypes, type);
  return name ? name : "[unknown secType]";
}

int secTypeNum(const char* name) {
  int number = 0;
  numberOf(kSecTypes, name, &number);
  return number;
}

// Example: 131 lies in 129..132 and is odd, so it encrypts; 130 is even and 17 lies outside both
// ranges, so neither does.
bool secTypeIsEncrypted(int type) { return inEncryptingRange(type) && (type & 1); }

int secTypeKeyBits(int type) {
  if (type >= 3 && type <= 15) return 128;
  if (type >= 129 && type <= 132) return 256;
  return 0;
}

const char* secTypeEncryptionName(int type) {
  if (!secTypeIsEncrypted(type)) return "no encryption";
  // The split at 129 follows the same ranges as secTypeKeyBits: 131 gives the 256-bit text and 5
  // the 128-bit one.
  return type >= 129 ? "256-bit AES encryption" : "128-bit AES encryption";
}

}  // namespace rfb
