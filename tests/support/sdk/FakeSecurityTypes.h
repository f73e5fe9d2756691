// The security types the fake engine knows, in one table: its default list
// (strongest first), what SetSecurityTypes accepts, and which types show a
// server key (the identity question). Written here rather than taken from
// the engine's own table (qov::SecurityTypes) on purpose: the fake stands
// in for the engine without linking it, and a mistake in one list cannot
// cancel out in tests that compare the session layer against the fake.
// Read-only; any thread.
#ifndef SUPPORT_SDK_FAKESECURITYTYPES_H
#define SUPPORT_SDK_FAKESECURITYTYPES_H

#include <cstdint>
#include <vector>

namespace support {

// The numbers of the table, in its order.
std::vector<int32_t> fakeSecurityTypes();
bool isKnownSecurityType(int32_t type);
// True for the security types whose handshake presents a server key.
bool isKeyedSecurityType(int32_t type);

}  // namespace support

#endif  // SUPPORT_SDK_FAKESECURITYTYPES_H
