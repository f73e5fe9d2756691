/* The engine's C boundary with the application.
 *
 * The application reaches the engine only through the function table
 * QovViewerSDK, which it allocates and hands to QovViewerSDKInitialize, and
 * the engine calls back only through the QovViewerCallbacks record given to
 * QovViewerCreate. Both are records of pointer-sized entries: the table has
 * four reserved 32-bit words and then 64 entries (entry n at byte
 * 16 + n * sizeof(void*)), the callback record 23 entries and no header.
 * Declared sizes count whole entries: a shorter record holds the entries
 * that fit wholly in it, and the rest read as null. Sizes come from sizeof,
 * never from constants.
 *
 * Types crossing this boundary are fixed-width: flags are int32_t 0 or 1,
 * never bool. Texts the engine returns as char* are released with
 * QovViewerFreeString. Every callback runs on the viewer's own thread with the
 * viewer and the context set by QovViewerSetContext first, with one
 * exception: a line that a table call logs while no session runs (a refused
 * setting, for one) reaches the log callback on that call's thread.
 *
 * QovViewerError: every failure the engine reports to the application is one
 * of these codes, returned by an entry point or passed to the error callback
 * at the end of a session. Codes 10, 15, 22, 41 and 42 are reserved and have
 * no name. Plain C. */
#ifndef QOV_VIEWER_SDK_H
#define QOV_VIEWER_SDK_H

#include <stddef.h>
#include <stdint.h>

#include "QovBearer.h"

#ifdef __cplusplus
class QovViewerImplBase;
class QovExtensionImpl;
typedef QovViewerImplBase* QovViewer;
typedef QovExtensionImpl* QovExtension;
extern "C" {
#else
/* One viewer (QovViewerCreate) and one registered application extension
 * (QovViewerRegisterExtension); opaque, owned by the engine. */
typedef struct QovViewerImplBase* QovViewer;
typedef struct QovExtensionImpl* QovExtension;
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

/* Keys of QovViewerGetProperty (integer) and QovViewerGetPropertyString
 * (text). Integer and text keys share numbers; a key outside its family
 * reads as 0 or null. */
typedef int32_t QovViewerProperty;
enum {
  /* Integer properties. */
  QovViewerPropertyRunning = 0,
  QovViewerPropertyInputAllowed = 1,
  QovViewerPropertyProtocolMajorVersion = 2,
  QovViewerPropertyProtocolMinorVersion = 3,
  QovViewerPropertyDesktopWidth = 4,
  QovViewerPropertyDesktopHeight = 5,
  QovViewerPropertyLineSpeed = 6, /* bits per second */
  QovViewerPropertySecurityType = 7,
  QovViewerPropertyLastEncoding = 8,
  QovViewerPropertyDisplayUpdatesEnabled = 9,
  QovViewerPropertyDesktopLeft = 13,
  QovViewerPropertyDesktopTop = 14,
  QovViewerPropertyPointerMode = 15,
  QovViewerPropertySessionProgress = 27,
  QovViewerPropertyConnectionClosedFlag = 31,
  QovViewerPropertyBearerError = 32,
  QovViewerPropertyNoConnection = 33,
  /* Text properties. */
  QovViewerPropertyDeviceInformation1 = 10,
  QovViewerPropertyDeviceInformation2 = 11,
  QovViewerPropertyDeviceInformation3 = 12,
  QovViewerPropertyClientPublicKey = 16,
  QovViewerPropertyClientKeyDigest = 17,
  QovViewerPropertyServerPublicKey = 18,
  QovViewerPropertyServerSignature = 19,
  QovViewerPropertyBearerName = 20,
  QovViewerPropertyBearerFullName = 21,
  QovViewerPropertyBearerDescription = 22,
  QovViewerPropertyBearerVersion = 23,
  QovViewerPropertyBearerConnectionProperty1 = 24,
  QovViewerPropertyBearerConnectionProperty2 = 25,
  QovViewerPropertyBearerConnectionProperty3 = 26,
  QovViewerPropertyDesktopName = 28,
  QovViewerPropertyServerOperatingSystem = 29,
  QovViewerPropertyConnectionClosedReason = 30
};

/* Why the engine locks a rectangle of the application's frame buffer; passed
 * unchanged from the lock callback to the unlock callback of that
 * rectangle. */
typedef int32_t QovViewerLockRectangleReason;
enum {
  /* Clearing the display area, or moving the picture after a size change. */
  QovViewerLockRectangleReasonResize = 1,
  /* Drawing the rectangles of a framebuffer update. */
  QovViewerLockRectangleReasonUpdate = 2
};

/* A pixel format, fields in this order with no gaps (host byte order). The
 * two flags are 0 or 1. No alpha channel. */
typedef struct QovPixelFormat {
  uint8_t bitsPerPixel;
  uint8_t depth;
  uint8_t bigEndian;
  uint8_t trueColour;
  uint16_t redMax;
  uint16_t greenMax;
  uint16_t blueMax;
  uint8_t redShift;
  uint8_t greenShift;
  uint8_t blueShift;
} QovPixelFormat;

/* A rectangle; right and bottom are exclusive. */
typedef struct QovRectangle {
  int16_t left;
  int16_t top;
  int16_t right;
  int16_t bottom;
} QovRectangle;

/* One touch point of the application. The engine reads none of its fields
 * and copies the 6 bytes whole. */
typedef struct QovTouchDescriptor {
  uint8_t bytes[6];
} QovTouchDescriptor;

/* The cursor image handed to cursorUpdateCallback, valid during the call
 * only: pixels in the frame buffer's format, rows `stride` bytes apart
 * (width times bytes per pixel). The hot spot is relative to the image's
 * top-left corner. */
typedef struct QovViewerCursor {
  const void* pixels;
  int32_t stride;
  uint16_t width;
  uint16_t height;
  int16_t hotSpotX;
  int16_t hotSpotY;
} QovViewerCursor;

/* The record of QovViewerIterateParameterNames, zeroed by the caller before
 * the first call and cleared by the engine at the end of the names. */
typedef struct QovViewerParameterIterator {
  intptr_t started;
  const void* current;
} QovViewerParameterIterator;

/* Callbacks. Every one receives the viewer and the viewer's context first. */
typedef void (*QovViewerErrorCallback)(QovViewer viewer, void* context, QovViewerError error,
                                       void* reserved /* always null */);
typedef void (*QovViewerServerInitCallback)(QovViewer viewer, void* context, uint16_t width,
                                            uint16_t height, const char* desktopName,
                                            const QovPixelFormat* serverFormat);
typedef void (*QovViewerDesktopResizeCallback)(QovViewer viewer, void* context, uint16_t width,
                                               uint16_t height);
typedef void (*QovViewerLogCallback)(QovViewer viewer, void* context, const char* category,
                                     int32_t level, const char* text);
typedef void (*QovViewerSessionProgressCallback)(QovViewer viewer, void* context, int32_t progress);
/* Without a fitting skin face: (null, -1, 0). */
typedef void (*QovViewerSkinFaceChangedCallback)(QovViewer viewer, void* context,
                                                 const void* skinFace, int32_t skinFaceIndex,
                                                 int32_t flags);
typedef void (*QovViewerServerCutTextCallback)(QovViewer viewer, void* context, const char* text,
                                               int32_t length);
typedef void (*QovViewerFrameBufferUpdateStartCallback)(QovViewer viewer, void* context);
/* The changed rectangles as "InvalidRegionTracking" asks: (null, 0), one
 * bounding box, or every rectangle. Valid during the call only. */
typedef void (*QovViewerFrameBufferUpdateEndCallback)(QovViewer viewer, void* context,
                                                      const QovRectangle* rectangles,
                                                      int32_t count);
typedef void (*QovViewerCredentialsCallback)(QovViewer viewer, void* context,
                                             int32_t userNameRequired, int32_t passwordRequired);
typedef void (*QovViewerAsynchronousValidatePasswordCallback)(QovViewer viewer, void* context,
                                                              const char* passphrase);
/* Answers the address of area's top-left pixel and writes the row stride in
 * bytes, or null to refuse (no unlock follows then). */
typedef void* (*QovViewerLockRectangleExCallback)(QovViewer viewer, void* context,
                                                  const QovRectangle* area, int32_t* strideBytes,
                                                  QovViewerLockRectangleReason reason);
typedef void (*QovViewerUnlockRectangleExCallback)(QovViewer viewer, void* context,
                                                   const QovRectangle* area, void* pixels,
                                                   QovViewerLockRectangleReason reason);
typedef void (*QovViewerThreadStartedCallback)(QovViewer viewer, void* context);
typedef void (*QovViewerAsynchronousVerifyServerIdentityCallback)(QovViewer viewer, void* context);
typedef void (*QovViewerPerformanceResultCallback)(QovViewer viewer, void* context,
                                                   const char* csv);
typedef void (*QovViewerCursorUpdateCallback)(QovViewer viewer, void* context,
                                              const QovViewerCursor* cursor);
/* Slots the engine never calls. */
typedef void (*QovViewerReservedCallback)(void);

/* Registered with QovViewerAddSkinFetchCallback under an id. */
typedef void (*QovViewerSkinFetchCallback)(QovViewer viewer, void* context, void* data);

/* The two callbacks of an application extension; extensionContext is the
 * word set with QovViewerSetExtensionContext. */
typedef void (*QovViewerExtensionEnabledCallback)(QovViewer viewer, void* context,
                                                  QovExtension extension, void* extensionContext,
                                                  int32_t enabled);
typedef void (*QovViewerExtensionMessageCallback)(QovViewer viewer, void* context,
                                                  QovExtension extension, void* extensionContext,
                                                  const unsigned char* data, size_t length);

/* The application's callbacks; a null slot is not taken. */
typedef struct QovViewerCallbacks {
  /* 0-4 */
  QovViewerErrorCallback errorCallback;
  QovViewerServerInitCallback serverInitCallback;
  QovViewerDesktopResizeCallback desktopResizeCallback;
  QovViewerLogCallback logCallback;
  QovViewerSessionProgressCallback sessionProgressCallback;
  /* 5-9 */
  QovViewerSkinFaceChangedCallback skinFaceChangedCallback;
  QovViewerServerCutTextCallback serverCutTextCallback;
  QovViewerFrameBufferUpdateStartCallback frameBufferUpdateStartCallback;
  QovViewerFrameBufferUpdateEndCallback frameBufferUpdateEndCallback;
  QovViewerCredentialsCallback credentialsCallback;
  /* 10-13 */
  QovViewerAsynchronousValidatePasswordCallback asynchronousValidatePasswordCallback;
  QovViewerLockRectangleExCallback lockRectangleExCallback;
  QovViewerUnlockRectangleExCallback unlockRectangleExCallback;
  QovViewerThreadStartedCallback threadStartedCallback;
  /* 14-17 */
  QovViewerReservedCallback reserved14;
  QovViewerReservedCallback reserved15;
  QovViewerReservedCallback reserved16;
  QovViewerReservedCallback reserved17;
  /* 18-21 */
  QovViewerAsynchronousVerifyServerIdentityCallback asynchronousVerifyServerIdentityCallback;
  QovViewerPerformanceResultCallback performanceResultCallback;
  QovViewerReservedCallback reserved20;
  QovViewerReservedCallback reserved21;
  /* 22 */
  QovViewerCursorUpdateCallback cursorUpdateCallback;
} QovViewerCallbacks;

/* The engine's function table. Every entry the declared size covers is
 * filled and non-null; unnamed and reserved entries ignore their arguments.
 * `v` entries act on one viewer; the comments give how the entry runs, then
 * its result:
 *   caller:  on the caller's thread, at once;
 *   waits:   on the viewer thread while the caller waits for the result;
 *   waits*:  the same, except that from inside a callback it is queued to
 *            run after the callback, and returns at once;
 *   queued:  queued for the viewer thread; the call returns at once.
 * While no session runs, waits, waits* and queued entries run at once on
 * the caller's thread. Queued work runs on the viewer thread in arrival
 * order. */
typedef struct QovViewerSDK {
  uint32_t reserved[4]; /* written as 0 */

  /* 0, caller: releases the engine's process-wide state. */
  void (*QovViewerSDKUninitialize)(void);
  /* 1, caller: a new copy of text's first `length` bytes (all when negative); with
   * a null text, length + 1 zero bytes, or null for -1. */
  char* (*QovViewerAllocString)(const char* text, int32_t length);
  /* 2, caller: zeroes the text, then frees it; null is ignored. */
  void (*QovViewerFreeString)(char* text);
  /* 3, caller: a new viewer, null for a missing or colour-map format. */
  QovViewer (*QovViewerCreate)(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                               const QovPixelFormat* frameBufferFormat);
  /* 4, caller: resets, waits for the viewer thread to end, frees the
   * viewer; from inside a callback it only logs an error. */
  void (*QovViewerDestroy)(QovViewer v);
  /* 5, caller: starts a session (the viewer thread) connecting to "host",
   * "host:display", "host::port" or "[address]..."; IllegalWhileRunning
   * while one runs. */
  QovViewerError (*QovViewerConnect)(QovViewer v, const char* address);
  /* 6, caller: asks the viewer thread to close the running connection
   * (error Reset), without waiting. */
  void (*QovViewerReset)(QovViewer v);
  /* 7, 8, 9, waits: integer property; parameter text (null when unknown);
   * None or InvalidParameter. */
  int32_t (*QovViewerGetProperty)(QovViewer v, QovViewerProperty key);
  char* (*QovViewerGetParameter)(QovViewer v, const char* name);
  QovViewerError (*QovViewerSetParameter)(QovViewer v, const char* name, const char* value);
  /* 10, caller: the next parameter name (engine-owned), null at the end. */
  const char* (*QovViewerIterateParameterNames)(QovViewer v, QovViewerParameterIterator* iterator,
                                                size_t iteratorSize);
  /* 11, 12, caller (any thread): the context handed to every callback. */
  void (*QovViewerSetContext)(QovViewer v, void* context);
  void* (*QovViewerGetContext)(QovViewer v);
  /* 13, waits*: the format asked of the server; null for the server's own. */
  QovViewerError (*QovViewerSetPixelFormat)(QovViewer v, const QovPixelFormat* format);
  /* 14, 15, caller: -1 when a mapping exists, else the value unchanged. */
  int32_t (*QovPlatformUnicodeToKeysym)(int32_t value);
  int32_t (*QovPlatformKeysymToUnicode)(int32_t value);
  /* 16, 17, caller: the mapped value, -1 when none. */
  int32_t (*QovUnicodeToKeysym)(int32_t codePoint);
  int32_t (*QovKeysymToUnicode)(int32_t keysym);
  /* 18, 19, waits*: sent in order with the other input. */
  void (*QovViewerSendKeyEvent)(QovViewer v, int32_t down, int32_t keysym);
  void (*QovViewerSendPointerEvent)(QovViewer v, int32_t buttonMask, uint16_t x, uint16_t y);
  /* 20, caller: a new RSA key pair as hexadecimal text; bits 0 means 2048. */
  char* (*QovViewerGenerateRSAKeys)(int32_t bits);
  /* 21, waits* */
  void (*QovViewerEnableDisplayUpdates)(QovViewer v, int32_t enable);
  /* 22, caller: starts a session that waits for a connection on `port`
   * (0: 5500); IllegalWhileRunning while one runs. */
  QovViewerError (*QovViewerListen)(QovViewer v, void* reserved, uint16_t port);
  /* 23, caller: ends a running session (waiting for it), then starts one;
   * InvalidCommandString, nothing changed, for a command string that does
   * not parse. */
  QovViewerError (*QovViewerProcessCommandString)(QovViewer v, const char* commandString);
  /* 24, waits* */
  void (*QovViewerSendDeviceKeyEvent)(QovViewer v, uint8_t code, int32_t value, uint8_t down);
  /* 25, 26: do nothing. */
  void (*QovViewerUnnamed25)(void);
  void (*QovViewerUnnamed26)(void);
  /* 27, caller: IllegalWhileRunning while running, InvalidParameter for an
   * unknown type; count 0 restores the default list. */
  QovViewerError (*QovViewerSetSecurityTypes)(QovViewer v, const int32_t* types, int32_t count);
  /* 28, waits* */
  void (*QovViewerSendDeviceKeyOrKeyEvent)(QovViewer v, int32_t down, int32_t keysym);
  /* 29, waits: always NotImplemented. */
  QovViewerError (*QovViewerSetSkin)(QovViewer v, const void* skin);
  /* 30-33: the skin-fetch registry; ids start at 1. 30 waits, 31 and 32
   * waits*, 33 queued. */
  uint32_t (*QovViewerAddSkinFetchCallback)(QovViewer v, QovViewerSkinFetchCallback callback,
                                            void* data);
  void (*QovViewerRemoveSkinFetchCallback)(QovViewer v, uint32_t id);
  void (*QovViewerRemoveAllSkinFetchCallbacks)(QovViewer v);
  void (*QovViewerSkinFetchCallbackComplete)(QovViewer v, int32_t done);
  /* 34, waits: text property, or null. */
  char* (*QovViewerGetPropertyString)(QovViewer v, QovViewerProperty key);
  /* 35, waits*: the text is copied first. */
  void (*QovViewerSendClientCutText)(QovViewer v, const char* text, int32_t length);
  /* 36, 37, waits*: area null for the whole desktop; 37 is never
   * incremental. */
  void (*QovViewerRequestFrameBufferUpdate)(QovViewer v, const QovRectangle* area,
                                            int32_t incremental);
  void (*QovViewerFrameBufferUpdateRequest)(QovViewer v, const QovRectangle* area);
  /* 38, 39: answers to the credentials (waits*) and passphrase (queued)
   * callbacks. */
  void (*QovViewerAsynchronousCredentialsResult)(QovViewer v, int32_t cancel, const char* userName,
                                                 const char* password);
  void (*QovViewerAsynchronousValidatePasswordResult)(QovViewer v, int32_t valid);
  /* 40, caller; 41, waits* */
  QovViewerError (*QovViewerRegisterExtension)(QovViewer v, const char* name,
                                               QovViewerExtensionEnabledCallback enabled,
                                               QovViewerExtensionMessageCallback message,
                                               QovExtension* out);
  QovViewerError (*QovViewerSendExtensionMessage)(QovViewer v, QovExtension extension,
                                                  const void* data, size_t length);
  /* 42-44, caller: always NotImplemented. */
  QovViewerError (*QovViewerUnnamed42)(void);
  QovViewerError (*QovViewerUnnamed43)(void);
  QovViewerError (*QovViewerUnnamed44)(void);
  /* 45, waits*: the answer to the server-identity callback. */
  void (*QovViewerAsynchronousVerifyServerIdentityResult)(QovViewer v, int32_t accepted);
  /* 46, waits: valid until the next call of this entry on v; null when
   * none. */
  const QovPixelFormat* (*QovViewerGetPixelFormat)(QovViewer v);
  /* 47, queued */
  void (*QovViewerFrameBufferRendered)(QovViewer v);
  /* 48, caller: engine-owned, null for an unknown encoding. */
  const char* (*QovViewerGetEncodingName)(int32_t encoding);
  /* 49-52 */
  void (*QovViewerReserved49)(void);
  void (*QovViewerReserved50)(void);
  void (*QovViewerReserved51)(void);
  void (*QovViewerReserved52)(void);
  /* 53, waits */
  QovViewerError (*QovViewerRegisterBearer)(QovViewer v, const char* name,
                                            QovBearerInitialize initialize);
  /* 54, 55, caller: the extension's context word; v is not read. */
  void (*QovViewerSetExtensionContext)(QovViewer v, QovExtension extension, void* context);
  void* (*QovViewerGetExtensionContext)(QovViewer v, QovExtension extension);
  /* 56, waits*: the first two values both 0 or both non-zero, else
   * InvalidParameter. */
  QovViewerError (*QovViewerSetServerSideScaling)(QovViewer v, int32_t first, int32_t second,
                                                  int32_t flag);
  /* 57, caller: null value erases; IllegalWhileRunning while running. */
  QovViewerError (*QovViewerSetBearerConfiguration)(QovViewer v, const char* name,
                                                    const char* value);
  /* 58 */
  void (*QovViewerReserved58)(void);
  /* 59, waits*: InvalidParameter (and an error line) for a channel that
   * does not fit the frame buffer's format, which keeps its alpha fields.
   * From any thread: calls apply one at a time, on the viewer's thread
   * while a session runs. */
  QovViewerError (*QovViewerSetFrameBufferAlphaMask)(QovViewer v, uint16_t alphaMax,
                                                     uint8_t alphaShift);
  /* 60, caller: the name without the "QovViewerError" prefix; null when
   * unnamed. */
  const char* (*QovViewerGetErrorName)(QovViewerError error);
  /* 61, 62, waits*: the touch points are copied first. */
  void (*QovViewerSendTouchEvent)(QovViewer v, const QovTouchDescriptor* touches, int32_t count);
  void (*QovViewerLostFocus)(QovViewer v);
  /* 63, caller: once per viewer: InvalidParameter for null, Failed the
   * second time. */
  QovViewerError (*QovViewerSetNativeContext)(QovViewer v, void* nativeContext);
} QovViewerSDK;

/* The engine's one exported function, on the caller's thread: fills the
 * entries that `size` covers wholly and starts the engine; InvalidParameter
 * for a size below the header or above the whole table (nothing touched),
 * Failed when starting fails. */
QovViewerError QovViewerSDKInitialize(QovViewerSDK* sdk, size_t size);

#define QOV_VIEWER_ENTRY_SIZE (sizeof(void (*)(void)))
#define QOV_VIEWER_SDK_HEADER_SIZE 16
#define QOV_VIEWER_SDK_ENTRIES 64
#define QOV_VIEWER_SDK_ENTRY_OFFSET(n) (QOV_VIEWER_SDK_HEADER_SIZE + (n)*QOV_VIEWER_ENTRY_SIZE)
#define QOV_VIEWER_SDK_SIZE QOV_VIEWER_SDK_ENTRY_OFFSET(QOV_VIEWER_SDK_ENTRIES)
#define QOV_VIEWER_CALLBACKS_ENTRIES 23
#define QOV_VIEWER_CALLBACKS_SIZE (QOV_VIEWER_CALLBACKS_ENTRIES * QOV_VIEWER_ENTRY_SIZE)

#ifdef __cplusplus
} /* extern "C" */
#define QOV_VIEWER_SDK_LAYOUT(cond, what) static_assert(cond, what)
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
#define QOV_VIEWER_SDK_LAYOUT(cond, what) _Static_assert(cond, what)
#endif

#ifdef QOV_VIEWER_SDK_LAYOUT
QOV_VIEWER_SDK_LAYOUT(sizeof(QovViewerSDK) == QOV_VIEWER_SDK_SIZE,
                      "QovViewerSDK is 16 bytes and 64 pointer-sized entries");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerSDK, QovViewerSDKUninitialize) ==
                          QOV_VIEWER_SDK_ENTRY_OFFSET(0),
                      "entry 0 follows the header");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerSDK, QovViewerListen) == QOV_VIEWER_SDK_ENTRY_OFFSET(22),
                      "entry 22 is QovViewerListen");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerSDK, QovViewerRequestFrameBufferUpdate) ==
                          QOV_VIEWER_SDK_ENTRY_OFFSET(36),
                      "entry 36 is QovViewerRequestFrameBufferUpdate");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerSDK, QovViewerGetEncodingName) ==
                          QOV_VIEWER_SDK_ENTRY_OFFSET(48),
                      "entry 48 is QovViewerGetEncodingName");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerSDK, QovViewerSetNativeContext) ==
                          QOV_VIEWER_SDK_ENTRY_OFFSET(63),
                      "entry 63 is QovViewerSetNativeContext");
QOV_VIEWER_SDK_LAYOUT(sizeof(QovViewerCallbacks) == QOV_VIEWER_CALLBACKS_SIZE,
                      "QovViewerCallbacks is 23 pointer-sized entries");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerCallbacks, asynchronousVerifyServerIdentityCallback) ==
                          18 * QOV_VIEWER_ENTRY_SIZE,
                      "callback slot 18");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerCallbacks, cursorUpdateCallback) ==
                          22 * QOV_VIEWER_ENTRY_SIZE,
                      "callback slot 22");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovPixelFormat, redMax) == 4 &&
                          offsetof(QovPixelFormat, blueMax) == 8 &&
                          offsetof(QovPixelFormat, blueShift) == 12,
                      "QovPixelFormat fields follow one another without gaps");
QOV_VIEWER_SDK_LAYOUT(sizeof(QovRectangle) == 8, "QovRectangle is four 16-bit values");
QOV_VIEWER_SDK_LAYOUT(sizeof(QovTouchDescriptor) == 6, "QovTouchDescriptor is 6 bytes");
QOV_VIEWER_SDK_LAYOUT(offsetof(QovViewerCursor, stride) == sizeof(void*) &&
                          offsetof(QovViewerCursor, width) == sizeof(void*) + 4 &&
                          offsetof(QovViewerCursor, hotSpotY) == sizeof(void*) + 10,
                      "QovViewerCursor: pointer, stride, then four 16-bit values");
QOV_VIEWER_SDK_LAYOUT(sizeof(QovViewerParameterIterator) == 2 * sizeof(void*),
                      "the iterator record is two pointer-sized words");
#undef QOV_VIEWER_SDK_LAYOUT
#endif

#endif /* QOV_VIEWER_SDK_H */
