/* The boundary between the engine and a transport bearer.
 *
 * The two sides meet only through two tables of plain function pointers:
 * QovBearerInterface, which the bearer fills for the engine, and
 * QovBearerSupportingAPI, which the engine gives the bearer. Both are arrays
 * of pointer-sized entries with no header; a declared table size counts whole
 * entries, so an entry exists only when the size holds it completely. No
 * exception ever crosses this boundary: every entry returns a code or a value.
 *
 * Every block or string handed from one side to the other is allocated with
 * the supporting entry Allocate (zero-filled) and freed by the receiver with
 * Free. Plain C: both sides include this one header. */
#ifndef QOV_BEARER_H
#define QOV_BEARER_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
namespace qov {
class IBuffer;
class IBufferAllocator;
}  // namespace qov
typedef qov::IBuffer QovBearerBuffer;
typedef qov::IBufferAllocator QovBearerBufferAllocator;
extern "C" {
#else
/* Reference-counted network buffer and buffer pool; opaque to C code. */
typedef struct QovBearerBuffer QovBearerBuffer;
typedef struct QovBearerBufferAllocator QovBearerBufferAllocator;
#endif

/* One loaded bearer (made by its initialise entry, destroyed by
 * DestroyBearer) and one bearer connection (made by CreateConnection,
 * destroyed by DestroyConnection). Owned by the bearer. */
typedef struct QovBearer QovBearer;
typedef struct QovConnection QovConnection;

/* The result of every code-returning entry; 0 is success. Codes outside 0 to
 * 24 (also negative ones) are the bearer's own. */
typedef int32_t QovBearerError;
enum {
  QovBearerErrorNone = 0,
  QovBearerErrorNameLookupFailure = 1,
  QovBearerErrorNetworkUnreachable = 2,
  QovBearerErrorHostUnreachable = 3,
  QovBearerErrorConnectionTimedOut = 4,
  QovBearerErrorConnectionRefused = 5,
  QovBearerErrorDisconnected = 6,
  QovBearerErrorAddressInUse = 7,
  QovBearerErrorInvalidCommandString = 8,
  QovBearerErrorPermissionDenied = 9,
  QovBearerErrorAuthenticationFailed = 10,
  QovBearerErrorFailed = 11,
  QovBearerErrorDataRelayProtocolError = 12,
  QovBearerErrorInvalidMessage = 13,
  QovBearerErrorUnknownDataRelaySessionId = 14,
  QovBearerErrorInvalidResponseToChallenge = 15,
  QovBearerErrorDataRelayChannelTimeout = 16,
  QovBearerErrorUSBNotConnected = 17,
  QovBearerErrorUnderlyingLibraryNotFound = 18,
  QovBearerErrorBufferTooSmall = 19,
  QovBearerErrorBadPort = 20,
  /* 21 is reserved. */
  QovBearerErrorInvalidParameter = 22,
  QovBearerErrorConfigurationNotProvided = 23,
  QovBearerErrorConfigurationInvalid = 24
};

/* The property argument of GetProperty and GetConnectionProperty. */
typedef int32_t QovBearerProperty;
enum {
  QovBearerPropertyName = 0,
  QovBearerPropertyFullName = 1,
  QovBearerPropertyDescription = 2,
  QovBearerPropertyVersion = 3
};

/* Activity bits of a connection; a bearer starts with none set. */
typedef uint32_t QovBearerActivity;
enum {
  QovBearerActivityReadable = 0x1, /* a completed read waits for the engine */
  QovBearerActivityWritable = 0x2  /* connected and no write in flight */
};

/* Connection status codes of SetStatus; other values are the bearer's. */
typedef int32_t QovBearerConnectionStatus;
enum {
  QovBearerConnectionStatusListening = 1,
  QovBearerConnectionStatusPerformingNameLookup = 2,
  QovBearerConnectionStatusConnecting = 3,
  QovBearerConnectionStatusConnected = 4,
  QovBearerConnectionStatusNegotiatingWithDataRelay = 0x1000,
  QovBearerConnectionStatusWaitingForDataRelayPeer = 0x1001,
  QovBearerConnectionStatusNegotiatingWithAdb = 0x1002,
  QovBearerConnectionStatusNegotiatingWithKorvex = 0x1003
};

/* Filled by the bearer. "Viewer thread" is the engine's thread of the
 * connection; every entry but the two destroy entries needs a valid handle. */
typedef struct QovBearerInterface {
  /* 0: the engine unloads the bearer; the bearer frees itself. */
  void (*DestroyBearer)(QovBearer* bearer);
  /* 1: viewer thread; a new connection for the engine's connection context.
   * Success with a null handle counts as QovBearerErrorFailed. */
  QovBearerError (*CreateConnection)(QovBearer* bearer, void* connectionContext,
                                     QovConnection** out);
  /* 2: a property text allocated with Allocate and freed by the engine, or
   * null. */
  char* (*GetProperty)(QovBearer* bearer, QovBearerProperty property);
  /* 3: viewer thread, once, right after CreateConnection: starts connecting;
   * an asynchronous bearer returns at once and reports ConnectEnd later. */
  QovBearerError (*Establish)(QovConnection* connection);
  /* 4: the engine destroys the connection context. */
  void (*DestroyConnection)(QovConnection* connection);
  /* 5: viewer thread; *length is the room in buffer, on return the bytes
   * delivered now. An asynchronous bearer starts a read (ReadBegin), sets
   * *length to 0 and hands the data over later through ReadEnd. */
  QovBearerError (*Read)(QovConnection* connection, unsigned char* buffer, size_t* length);
  /* 6: viewer thread; *length is the number of bytes offered, on return the
   * number taken (WriteBegin, later WriteEnd). */
  QovBearerError (*Write)(QovConnection* connection, const unsigned char* buffer, size_t* length);
  /* 7: viewer thread, every pass of the connection loop: the value its wait
   * watches and a flag that goes with it. */
  QovBearerError (*GetEventHandle)(QovConnection* connection, int32_t* handle, int32_t* flag);
  /* 8: viewer thread: the current activity bits. */
  QovBearerError (*GetActivity)(QovConnection* connection, QovBearerActivity* mask);
  /* 9: the connection's property text (allocated with Allocate), or null. */
  char* (*GetConnectionProperty)(QovConnection* connection, QovBearerProperty property);
  /* 10: viewer thread, when the timer of SetTimer fires; result ignored. */
  QovBearerError (*TimerExpired)(QovConnection* connection);
  /* 11, 12: viewer thread: set, clear these activity bits. */
  QovBearerError (*SetActivity)(QovConnection* connection, QovBearerActivity bits);
  QovBearerError (*ResetActivity)(QovConnection* connection, QovBearerActivity bits);
} QovBearerInterface;

/* Supplied by the engine. The bearer context (entries 0 to 2) is the one
 * given to the initialise entry; the connection context (entries 3 to 16) is
 * the one given to CreateConnection. Entries 9, 11 and 13 may be called on
 * any thread, and 0, 1, 2, 14 and 15 are safe on any thread; every other one
 * on the viewer thread. Entries 0 to 5 and 7 need a valid context. */
typedef struct QovBearerSupportingAPI {
  /* 0: a zero-filled block, null when memory is exhausted. */
  void* (*Allocate)(void* bearerContext, size_t size);
  /* 1: frees a block from Allocate (null is ignored). */
  void (*Free)(void* bearerContext, void* block);
  /* 2: one information line under "Bearer"; the text is not a format. */
  void (*Log)(void* bearerContext, const char* text);
  /* 3: the named command-string field, allocated with Allocate: decode 0
   * gives the text and a NUL (*length without the NUL), non-zero the
   * base64-decoded bytes. Null when absent, undecodable or unallocatable,
   * leaving *length untouched; length may be null. */
  char* (*GetCommandStringField)(void* connectionContext, const char* name, int32_t decode,
                                 size_t* length);
  /* 4: records and reports the connection status. */
  void (*SetStatus)(void* connectionContext, QovBearerConnectionStatus status);
  /* 5: above 0 (re)starts the one-shot timer, otherwise stops it. */
  void (*SetTimer)(void* connectionContext, int32_t milliseconds);
  /* 6: reserved, always null. */
  void (*Reserved6)(void);
  /* 7: a copy of the configuration stored for the bearer's type, or null. */
  char* (*GetBearerConfiguration)(void* connectionContext);
  /* 8: connecting started (status Connecting). Null context ignored. */
  void (*ConnectBegin)(void* connectionContext);
  /* 9: connecting finished. Any thread; null context ignored. */
  void (*ConnectEnd)(void* connectionContext, QovBearerError result);
  /* 10: a read of up to size bytes started, from inside Read. Null context
   * ignored. */
  void (*ReadBegin)(void* connectionContext, size_t size);
  /* 11: a read finished; the buffer's range holds exactly the count bytes
   * read, 0 meaning closed or failed. The engine takes its own reference.
   * Any thread; null context ignored. */
  void (*ReadEnd)(void* connectionContext, QovBearerBuffer* buffer, size_t count);
  /* 12: a write of size bytes started, from inside Write. Null context
   * ignored. */
  void (*WriteBegin)(void* connectionContext, size_t size);
  /* 13: a write finished with count bytes written; the buffer's range holds
   * the unwritten rest, count 0 meaning closed or failed. Any thread; null
   * context ignored. */
  void (*WriteEnd)(void* connectionContext, QovBearerBuffer* buffer, size_t count);
  /* 14, 15: the connection's read pool (65536-byte buffers) and write pool
   * (4096-byte buffers) with a reference the bearer releases; null for a
   * null context. */
  QovBearerBufferAllocator* (*GetReadBufferAllocator)(void* connectionContext);
  QovBearerBufferAllocator* (*GetWriteBufferAllocator)(void* connectionContext);
  /* 16: the platform context the application gave the viewer: 22 for a null
   * context or out, 11 with *out null when none was given, else 0. */
  QovBearerError (*GetNativeContext)(void* connectionContext, void** out);
} QovBearerSupportingAPI;

/* A bearer's initialise entry: the new bearer, or null when it cannot start.
 * The engine zero-fills `table` and passes the sizes below. The bearer fills
 * entry i only when tableSize holds i + 1 whole entries, and keeps a private
 * zero-filled copy of the supporting table holding the whole entries that
 * supportSize declares, so that undeclared entries read as null. */
typedef QovBearer* (*QovBearerInitialize)(const char* name, void* bearerContext,
                                          QovBearerInterface* table, size_t tableSize,
                                          const QovBearerSupportingAPI* support,
                                          size_t supportSize);

#define QOV_BEARER_ENTRY_SIZE (sizeof(void (*)(void)))
#define QOV_BEARER_INTERFACE_ENTRIES 13
#define QOV_BEARER_SUPPORTING_ENTRIES 17
#define QOV_BEARER_INTERFACE_SIZE (QOV_BEARER_INTERFACE_ENTRIES * QOV_BEARER_ENTRY_SIZE)
#define QOV_BEARER_SUPPORTING_SIZE (QOV_BEARER_SUPPORTING_ENTRIES * QOV_BEARER_ENTRY_SIZE)

#ifdef __cplusplus
} /* extern "C" */
static_assert(sizeof(QovBearerInterface) == QOV_BEARER_INTERFACE_SIZE,
              "QovBearerInterface is 13 pointer-sized entries");
static_assert(sizeof(QovBearerSupportingAPI) == QOV_BEARER_SUPPORTING_SIZE,
              "QovBearerSupportingAPI is 17 pointer-sized entries");
#elif defined(__STDC_VERSION__) && __STDC_VERSION__ >= 201112L
_Static_assert(sizeof(QovBearerInterface) == QOV_BEARER_INTERFACE_SIZE,
               "QovBearerInterface is 13 pointer-sized entries");
_Static_assert(sizeof(QovBearerSupportingAPI) == QOV_BEARER_SUPPORTING_SIZE,
               "QovBearerSupportingAPI is 17 pointer-sized entries");
#endif

#endif /* QOV_BEARER_H */
