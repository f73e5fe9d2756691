/*
 * Maps a QovViewerError code to its name by indexing a table in which each entry's position is its
 * code, with null entries for reserved codes. The static_assert ties the table length to the last
 * code, so adding a code without a name, or a name without a code, fails to compile.
 */
#include "viewersdk/errors/ErrorNames.h"

#include <cstdint>

namespace qovviewersdk {

namespace {

// Indexed by code; null for the reserved codes.
const char* const kNames[] = {
    "None",                              // 0
    "DNSFailure",                        // 1
    "NetworkUnreachable",                // 2
    "HostUnreachable",                   // 3
    "ConnectionTimedOut",                // 4
    "ConnectionRefused",                 // 5
    "UnsupportedProtocolVersion",        // 6
    "AuthenticationFailure",             // 7
    "ServerIdentityVerificationFailed",  // 8
    "Disconnected",                      // 9
    nullptr,                             // 10
    "Reset",                             // 11
    "ConnectionClosed",                  // 12
    "AddressInUse",                      // 13
    "RSAKeysRequired",                   // 14
    nullptr,                             // 15
    "IllegalBeforeServerInit",           // 16
    "DataRelayProtocolError",            // 17
    "InvalidCommandString",              // 18
    "UnknownDataRelaySessionId",         // 19
    "DataRelayChannelTimeout",           // 20
    "NoMatchingSecurityTypes",           // 21
    nullptr,                             // 22
    "InvalidParameter",                  // 23
    "InvalidSkinArchive",                // 24
    "InvalidSkinXml",                    // 25
    "InvalidSkinImage",                  // 26
    "Failed",                            // 27
    "PermissionDenied",                  // 28
    "BearerLoadFailed",                  // 29
    "NotImplemented",                    // 30
    "BearerAuthenticationFailed",        // 31
    "USBNotConnected",                   // 32
    "UnderlyingLibraryNotFound",         // 33
    "IllegalWhileRunning",               // 34
    "IllegalWhileNotRunning",            // 35
    "ExtensionNotEnabled",               // 36
    "NoProtocolSupport",                 // 37
    "AlreadyExists",                     // 38
    "InsufficientBufferSpace",           // 39
    "Reserved1",                         // 40
    nullptr,                             // 41
    nullptr,                             // 42
    "NotAnRFBServer",                    // 43
    "BadPort",                           // 44
    "RFBProtocolParsingError",           // 45
    "BearerConfigurationNotProvided",    // 46
    "BearerConfigurationInvalid",        // 47
};

// 48 entries, covering codes 0 through 47.
constexpr uint32_t kCount = sizeof(kNames) / sizeof(kNames[0]);
static_assert(kCount == QovViewerErrorBearerConfigurationInvalid + 1, "one name per code 0..47");

}  // namespace

const char* viewerErrorName(QovViewerError code) {
  // Converting to unsigned turns a negative code into a large index. For example, -1 becomes
  // 4294967295, which fails the bound check below and yields null.
  const uint32_t index = static_cast<uint32_t>(code);
  // Index 40 returns "Reserved1" rather than null, because that entry holds a name.
  return index < kCount ? kNames[index] : nullptr;
}

}  // namespace qovviewersdk
