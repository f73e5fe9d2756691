/*
 * Maps each QovBearerError to a printable name and to the QovViewerError a connection reports,
 * using one table indexed by the code, and builds BearerException's message from that name. Codes
 * outside the table fall back to the same name and viewer error as the reserved 21.
 */
#include "bearers/errors/BearerException.h"

namespace qovviewersdk {

namespace {

struct CodeEntry {
  const char* name;
  QovViewerError viewerError;
};

// One array serves both the reserved row and the out-of-range fallback, so both return the same
// pointer.
const char kBearerDefined[] = "<bearer-defined>";

// Indexed by QovBearerError. The reserved 21 reads as a bearer's own code, so
// every code has a printable name.
const CodeEntry kCodes[] = {
    {"None", QovViewerErrorNone},
    {"NameLookupFailure", QovViewerErrorDNSFailure},
    {"NetworkUnreachable", QovViewerErrorNetworkUnreachable},
    {"HostUnreachable", QovViewerErrorHostUnreachable},
    {"ConnectionTimedOut", QovViewerErrorConnectionTimedOut},
    {"ConnectionRefused", QovViewerErrorConnectionRefused},
    {"Disconnected", QovViewerErrorDisconnected},
    {"AddressInUse", QovViewerErrorAddressInUse},
    {"InvalidCommandString", QovViewerErrorInvalidCommandString},
    {"PermissionDenied", QovViewerErrorPermissionDenied},
    {"AuthenticationFailed", QovViewerErrorBearerAuthenticationFailed},
    {"Failed", QovViewerErrorFailed},
    {"DataRelayProtocolError", QovViewerErrorDataRelayProtocolError},
    {"InvalidMessage", QovViewerErrorDataRelayProtocolError},
    {"UnknownDataRelaySessionId", QovViewerErrorUnknownDataRelaySessionId},
    {"InvalidResponseToChallenge", QovViewerErrorDataRelayProtocolError},
    {"DataRelayChannelTimeout", QovViewerErrorDataRelayChannelTimeout},
    {"USBNotConnected", QovViewerErrorUSBNotConnected},
    {"UnderlyingLibraryNotFound", QovViewerErrorUnderlyingLibraryNotFound},
    {"BufferTooSmall", QovViewerErrorFailed},
    {"BadPort", QovViewerErrorBadPort},
    {kBearerDefined, QovViewerErrorDisconnected},
    {"InvalidParameter", QovViewerErrorInvalidParameter},
    {"ConfigurationNotProvided", QovViewerErrorBearerConfigurationNotProvided},
    {"ConfigurationInvalid", QovViewerErrorBearerConfigurationInvalid},
};

// Rows map by position, so a missing or extra row would shift every later code onto the wrong name
// and error.
constexpr int kCodeCount = static_cast<int>(sizeof(kCodes) / sizeof(kCodes[0]));
// The assert ties the row count to the last code, 24, so the build stops when the enum and the
// table disagree.
static_assert(kCodeCount == QovBearerErrorConfigurationInvalid + 1, "one entry per code 0..24");

}  // namespace

const char* bearerErrorName(QovBearerError code) {
  // Both bounds are checked because the enum value may hold any int. For example, 5 gives
  // "ConnectionRefused", while 21 and 40 both give "<bearer-defined>".
  if (code < 0 || code >= kCodeCount) return kBearerDefined;
  return kCodes[code].name;
}

QovViewerError bearerErrorToViewerError(QovBearerError code) {
  // Several codes share one viewer error: 12, 13 and 15 all report DataRelayProtocolError, and 19
  // (BufferTooSmall) reports Failed.
  if (code < 0 || code >= kCodeCount) return QovViewerErrorDisconnected;
  return kCodes[code].viewerError;
}

QovViewerError bearerErrorToViewerError(const BearerException& e) {
  return bearerErrorToViewerError(e.error);
}

// For operation "Read" and code 6, the message is "Read: Disconnected (6)". A null operation
// leaves the text before the colon empty.
BearerException::BearerException(const char* operation, QovBearerError code)
    : ExceptionFmt("%s: %s (%d)", operation ? operation : "", bearerErrorName(code),
                   static_cast<int>(code)),
      error(code) {}

}  // namespace qovviewersdk
