/* The engine's C boundary with the application.
 *
 * QovViewerError: every failure the engine reports to the application is one
 * of these codes, returned by an entry point or passed to the error callback
 * at the end of a session. Codes 10, 15, 22, 41 and 42 are reserved and have
 * no name. Plain C. */
#ifndef QOV_VIEWER_SDK_H
#define QOV_VIEWER_SDK_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

typedef int32_t QovViewerError;
enum {
  QovViewerErrorNone = 0,
  QovViewerErrorDNSFailure = 1,
  QovViewerErrorNetworkUnreachable = 2,
  QovViewerErrorHostUnreachable = 3,
  QovViewerErrorConnectionTimedOut = 4,
  QovViewerErrorConnectionRefused = 5,
  QovViewerErrorUnsupportedProtocolVersion = 6,
  QovViewerErrorAuthenticationFailure = 7,
  QovViewerErrorServerIdentityVerificationFailed = 8,
  QovViewerErrorDisconnected = 9,
  QovViewerErrorReset = 11,
  QovViewerErrorConnectionClosed = 12,
  QovViewerErrorAddressInUse = 13,
  QovViewerErrorRSAKeysRequired = 14,
  QovViewerErrorIllegalBeforeServerInit = 16,
  QovViewerErrorDataRelayProtocolError = 17,
  QovViewerErrorInvalidCommandString = 18,
  QovViewerErrorUnknownDataRelaySessionId = 19,
  QovViewerErrorDataRelayChannelTimeout = 20,
  QovViewerErrorNoMatchingSecurityTypes = 21,
  QovViewerErrorInvalidParameter = 23,
  QovViewerErrorInvalidSkinArchive = 24,
  QovViewerErrorInvalidSkinXml = 25,
  QovViewerErrorInvalidSkinImage = 26,
  QovViewerErrorFailed = 27,
  QovViewerErrorPermissionDenied = 28,
  QovViewerErrorBearerLoadFailed = 29,
  QovViewerErrorNotImplemented = 30,
  QovViewerErrorBearerAuthenticationFailed = 31,
  QovViewerErrorUSBNotConnected = 32,
  QovViewerErrorUnderlyingLibraryNotFound = 33,
  QovViewerErrorIllegalWhileRunning = 34,
  QovViewerErrorIllegalWhileNotRunning = 35,
  QovViewerErrorExtensionNotEnabled = 36,
  QovViewerErrorNoProtocolSupport = 37,
  QovViewerErrorAlreadyExists = 38,
  QovViewerErrorInsufficientBufferSpace = 39,
  QovViewerErrorReserved1 = 40,
  QovViewerErrorNotAnRFBServer = 43,
  QovViewerErrorBadPort = 44,
  QovViewerErrorRFBProtocolParsingError = 45,
  QovViewerErrorBearerConfigurationNotProvided = 46,
  QovViewerErrorBearerConfigurationInvalid = 47
};

#ifdef __cplusplus
} /* extern "C" */
#endif

#endif /* QOV_VIEWER_SDK_H */
