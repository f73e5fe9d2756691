/*
 * Each factory builds a handshake from the host's callbacks, and the table pairs the factories
 * with their numbers and names. securityTypes() hands out the whole table and its length.
 * findSecurityType() looks up one entry.
 */
#include "qov/SecurityTypes.h"

#include "qov/CSecurityNone.h"
#include "qov/CSecurityQovAuth.h"
#include "qov/CSecurityRA2.h"

namespace qov {

namespace {

rfb::CSecurity* none(int32_t number, const SecurityHost&) { return new CSecurityNone(number); }

rfb::CSecurity* passwordChallenge(int32_t number, const SecurityHost& host) {
  return new CSecurityQovAuth(number, host.prompt);
}

rfb::CSecurity* ra2(int32_t number, const SecurityHost& host) {
  // Both RA2 factories dereference host.keyGetter, so a host offering these types needs a key
  // getter.
  return new CSecurityRA2(number, host.prompt, *host.keyGetter);
}

rfb::CSecurity* ra2Rev(int32_t number, const SecurityHost& host) {
  return new CSecurityRA2Rev(number, host.passphrase, *host.keyGetter);
}

// Encrypting RA2 and RA2Rev, their unencrypted forms, then the password
// challenge and None.
const SecurityType kTypes[] = {
    {129, "RA2_256", true, true, ra2},      {5, "RA2_128", true, true, ra2},
    {13, "RA2Rev", true, true, ra2Rev},     {130, "RA2ne_256", false, true, ra2},
    {6, "RA2ne_128", false, true, ra2},     {14, "RA2Revne", false, true, ra2Rev},
    {2, "QovAuth", false, false, passwordChallenge}, {1, "None", false, false, none},
};

}  // namespace

const SecurityType* securityTypes(size_t* count) {
  *count = sizeof(kTypes) / sizeof(kTypes[0]);
  return kTypes;
}

const SecurityType* findSecurityType(int32_t number) {
  // A linear scan over the table. The eight numbers in the table are all distinct, so at most one
  // entry matches.
  for (const SecurityType& type : kTypes)
    if (type.number == number) return &type;
  return nullptr;
}

}  // namespace qov
