/*
 * Wraps another bearer so that every call passes straight through while the bytes each read and
 * write reports are added to shared atomic counts. initializeAround gives the inner bearer's
 * initialise entry a supporting table of forwarders whose connection context is a Connection, and
 * gives the engine an interface table of forwarders whose bearer and connection handles are a
 * Bearer and a Connection. Calls from the engine unwrap to the inner handles, and callbacks from
 * the inner bearer unwrap to the engine's own connection context. createConnection looks up the
 * counts once through the engine's native context, which it casts to a CountingBearer::Context;
 * when there is none, the connection's bytes go uncounted.
 */
#include "rfbclient/CountingBearer.h"

#include <algorithm>
#include <cstring>
#include <new>

namespace rfbclient {

namespace {

// There is one Bearer per initialised bearer, and the engine's bearer handle points to it;
// destroyBearer frees it. engine is the engine's supporting table, copied in whole entries only.
struct Bearer {
  QovBearer* inner = nullptr;
  // This is zeroed before the inner bearer fills it, so any entry the inner bearer leaves out
  // reads as null and ifPresent hides it from the engine.
  QovBearerInterface innerTable;
  QovBearerSupportingAPI engine;  // whole, undeclared entries null
};

// The inner bearer receives a Connection as its connection context, and the engine receives it as
// its QovConnection handle. engineContext is the context that every engine callback receives back,
// and inner is the inner bearer's handle.
struct Connection {
  Bearer* bearer = nullptr;
  void* engineContext = nullptr;
  QovConnection* inner = nullptr;
  CountingBearer::Counts* counts = nullptr;  // null: not counted
  // writeBegin sets this during a Write call, so write knows that the bytes will be counted in
  // writeEnd instead.
  bool writeBegun = false;                   // viewer thread only
};

// The opaque handles are these structs, so the casts hold only for handles that this file created.
Bearer* bearerOf(QovBearer* b) {
  return reinterpret_cast<Bearer*>(b);
}
Connection* connectionOf(QovConnection* c) {
  return reinterpret_cast<Connection*>(c);
}
Connection* contextOf(void* context) {
  return static_cast<Connection*>(context);
}

// One helper serves both the received and the sent counters through a pointer to member. Relaxed
// order suffices because each count is a standalone total. Zero bytes and uncounted connections
// are skipped.
void add(std::atomic<int64_t> CountingBearer::Counts::*counter, Connection* c, size_t bytes) {
  if (c->counts && bytes > 0)
    (c->counts->*counter).fetch_add(static_cast<int64_t>(bytes), std::memory_order_relaxed);
}

// The engine's side, as the inner bearer calls it: the connection context
// is ours and becomes the engine's again.

char* getCommandStringField(void* context, const char* name, int32_t decode, size_t* length) {
  // Each forwarder from here on swaps our Connection for the engine's context. On a null context
  // or a missing engine entry it does nothing, or returns null.
  Connection* c = contextOf(context);
  if (!c || !c->bearer->engine.GetCommandStringField) return nullptr;
  return c->bearer->engine.GetCommandStringField(c->engineContext, name, decode, length);
}
void setStatus(void* context, QovBearerConnectionStatus status) {
  Connection* c = contextOf(context);
  if (c && c->bearer->engine.SetStatus) c->bearer->engine.SetStatus(c->engineContext, status);
}
void setTimer(void* context, int32_t milliseconds) {
  Connection* c = contextOf(context);
  if (c && c->bearer->engine.SetTimer) c->bearer->engine.SetTimer(c->engineContext, milliseconds);
}
char* getBearerConfiguration(void* context) {
  Connection* c = contextOf(context);
  if (!c || !c->bearer->engine.GetBearerConfiguration) return nullptr;
  return c->bearer->engine.GetBearerConfiguration(c->engineContext);
}
void connectBegin(void* context) {
  Connection* c = contextOf(context);
  if (c && c->bearer->engine.ConnectBegin) c->bearer->engine.ConnectBegin(c->engineContext);
}
void connectEnd(void* context, QovBearerError result) {
  Connection* c = contextOf(context);
  if (c && c->bearer->engine.ConnectEnd) c->bearer->engine.ConnectEnd(c->engineContext, result);
}
void readBegin(void* context, size_t size) {
  Connection* c = contextOf(context);
  if (c && c->bearer->engine.ReadBegin) c->bearer->engine.ReadBegin(c->engineContext, size);
}
void readEnd(void* context, QovBearerBuffer* buffer, size_t count) {
  Connection* c = contextOf(context);
  if (!c) return;
  // The bytes of an asynchronous read arrive here. read counts only what it returns at once, so
  // each byte is counted once.
  add(&CountingBearer::Counts::received, c, count);
  if (c->bearer->engine.ReadEnd) c->bearer->engine.ReadEnd(c->engineContext, buffer, count);
}
void writeBegin(void* context, size_t size) {
  Connection* c = contextOf(context);
  if (!c) return;
  // write cleared this flag before calling the inner bearer, so setting it marks the pending Write
  // as asynchronous.
  c->writeBegun = true;
  if (c->bearer->engine.WriteBegin) c->bearer->engine.WriteBegin(c->engineContext, size);
}
void writeEnd(void* context, QovBearerBuffer* buffer, size_t count) {
  Connection* c = contextOf(context);
  if (!c) return;
  add(&CountingBearer::Counts::sent, c, count);
  if (c->bearer->engine.WriteEnd) c->bearer->engine.WriteEnd(c->engineContext, buffer, count);
}
QovBearerBufferAllocator* getReadBufferAllocator(void* context) {
  Connection* c = contextOf(context);
  if (!c || !c->bearer->engine.GetReadBufferAllocator) return nullptr;
  return c->bearer->engine.GetReadBufferAllocator(c->engineContext);
}
QovBearerBufferAllocator* getWriteBufferAllocator(void* context) {
  Connection* c = contextOf(context);
  if (!c || !c->bearer->engine.GetWriteBufferAllocator) return nullptr;
  return c->bearer->engine.GetWriteBufferAllocator(c->engineContext);
}
QovBearerError getNativeContext(void* context, void** out) {
  Connection* c = contextOf(context);
  if (!c || !out) return QovBearerErrorInvalidParameter;
  if (!c->bearer->engine.GetNativeContext) return QovBearerErrorFailed;
  // The engine's native context is the viewer's CountingBearer::Context. A null result, or any
  // error, is passed on untouched.
  const QovBearerError result = c->bearer->engine.GetNativeContext(c->engineContext, out);
  // The inner bearer gets its own native context, not ours.
  if (result == QovBearerErrorNone && *out)
    *out = static_cast<CountingBearer::Context*>(*out)->inner;
  return result;
}

// The inner bearer's side, as the engine calls it.

void destroyBearer(QovBearer* bearer) {
  // The inner bearer is destroyed first, while b still holds its table, and the wrapper is freed
  // after it.
  Bearer* b = bearerOf(bearer);
  if (!b) return;
  if (b->innerTable.DestroyBearer) b->innerTable.DestroyBearer(b->inner);
  delete b;
}
QovBearerError createConnection(QovBearer* bearer, void* connectionContext, QovConnection** out) {
  Bearer* b = bearerOf(bearer);
  if (!b || !out) return QovBearerErrorInvalidParameter;
  *out = nullptr;
  // The Connection exists before the inner bearer is asked, because it is the connection context
  // that the inner bearer receives. *out is null on every failure path.
  Connection* c = new (std::nothrow) Connection;
  if (!c) return QovBearerErrorFailed;
  c->bearer = b;
  c->engineContext = connectionContext;
  void* native = nullptr;
  // Without the engine entry, on an error, or with a null native context, counts stays null and
  // the connection's bytes go uncounted.
  if (b->engine.GetNativeContext &&
      b->engine.GetNativeContext(connectionContext, &native) == QovBearerErrorNone && native)
    c->counts = static_cast<CountingBearer::Context*>(native)->counts;
  QovConnection* inner = nullptr;
  // No null check is needed here, because createConnection is installed only when the inner entry
  // is present.
  const QovBearerError result = b->innerTable.CreateConnection(b->inner, c, &inner);
  if (result != QovBearerErrorNone || !inner) {
    // Success without a handle is also a failure. For example, None with a null inner handle
    // returns QovBearerErrorFailed; a handle returned alongside an error is destroyed.
    if (inner && b->innerTable.DestroyConnection) b->innerTable.DestroyConnection(inner);
    delete c;
    return result != QovBearerErrorNone ? result : QovBearerErrorFailed;
  }
  // The engine's handle is our Connection, which every interface forwarder unwraps to inner.
  c->inner = inner;
  *out = reinterpret_cast<QovConnection*>(c);
  return QovBearerErrorNone;
}
char* getProperty(QovBearer* bearer, QovBearerProperty property) {
  Bearer* b = bearerOf(bearer);
  // Each engine-facing forwarder calls its inner entry unchecked, since ifPresent installs a
  // forwarder only when that entry exists.
  return b ? b->innerTable.GetProperty(b->inner, property) : nullptr;
}
QovBearerError establish(QovConnection* connection) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.Establish(c->inner) : QovBearerErrorInvalidParameter;
}
void destroyConnection(QovConnection* connection) {
  Connection* c = connectionOf(connection);
  if (!c) return;
  // The inner handle, which holds our Connection as its context, goes before the Connection
  // itself.
  if (c->bearer->innerTable.DestroyConnection) c->bearer->innerTable.DestroyConnection(c->inner);
  delete c;
}
QovBearerError read(QovConnection* connection, unsigned char* buffer, size_t* length) {
  Connection* c = connectionOf(connection);
  if (!c) return QovBearerErrorInvalidParameter;
  // length is in-out, and only its value after a successful call is counted.
  const QovBearerError result = c->bearer->innerTable.Read(c->inner, buffer, length);
  // What a read delivers at once; an asynchronous one delivers 0 here and
  // the rest through ReadEnd.
  if (result == QovBearerErrorNone && length) add(&CountingBearer::Counts::received, c, *length);
  return result;
}
QovBearerError write(QovConnection* connection, const unsigned char* buffer, size_t* length) {
  Connection* c = connectionOf(connection);
  if (!c) return QovBearerErrorInvalidParameter;
  // Clearing the flag here means only a WriteBegin during this call marks the write asynchronous.
  // For example, a synchronous write of 100 bytes leaves the flag false and adds 100 here, while
  // an asynchronous one sets it and its bytes come through writeEnd.
  c->writeBegun = false;
  const QovBearerError result = c->bearer->innerTable.Write(c->inner, buffer, length);
  // An asynchronous write reports its bytes through WriteEnd; a synchronous
  // one has sent what it took.
  if (result == QovBearerErrorNone && length && !c->writeBegun)
    add(&CountingBearer::Counts::sent, c, *length);
  return result;
}
QovBearerError getEventHandle(QovConnection* connection, int32_t* handle, int32_t* flag) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.GetEventHandle(c->inner, handle, flag)
           : QovBearerErrorInvalidParameter;
}
QovBearerError getActivity(QovConnection* connection, QovBearerActivity* mask) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.GetActivity(c->inner, mask) : QovBearerErrorInvalidParameter;
}
char* getConnectionProperty(QovConnection* connection, QovBearerProperty property) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.GetConnectionProperty(c->inner, property) : nullptr;
}
QovBearerError timerExpired(QovConnection* connection) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.TimerExpired(c->inner) : QovBearerErrorInvalidParameter;
}
QovBearerError setActivity(QovConnection* connection, QovBearerActivity bits) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.SetActivity(c->inner, bits) : QovBearerErrorInvalidParameter;
}
QovBearerError resetActivity(QovConnection* connection, QovBearerActivity bits) {
  Connection* c = connectionOf(connection);
  return c ? c->bearer->innerTable.ResetActivity(c->inner, bits) : QovBearerErrorInvalidParameter;
}

// `entry` when the inner bearer has its counterpart, else null: the engine
// sees the same entries present as the inner bearer filled.
template <typename InnerEntry, typename Entry>
Entry ifPresent(InnerEntry innerEntry, Entry entry) {
  // The templated types let each forwarder keep its own function-pointer type while a null is
  // returned in its place.
  return innerEntry ? entry : nullptr;
}

}  // namespace

// The Bearer is returned as the engine's handle. The result is null if inner, table or support is
// null, if allocation fails, or if the inner entry returns null.
QovBearer* CountingBearer::initializeAround(QovBearerInitialize inner, const char* name,
                                            void* bearerContext, QovBearerInterface* table,
                                            size_t tableSize,
                                            const QovBearerSupportingAPI* support,
                                            size_t supportSize) {
  if (!inner || !table || !support) return nullptr;
  Bearer* b = new (std::nothrow) Bearer;
  if (!b) return nullptr;
  // Zeroing first means that entries the inner bearer does not fill, and engine entries beyond
  // supportSize, read as null.
  std::memset(&b->innerTable, 0, sizeof b->innerTable);
  std::memset(&b->engine, 0, sizeof b->engine);
  const size_t entry = QOV_BEARER_ENTRY_SIZE;
  // Only whole entries of the smaller of the two sizes are copied. For example, with an 8-byte
  // entry and a supportSize of 20, 16 bytes are copied and the third entry stays null.
  std::memcpy(&b->engine, support, std::min(supportSize, sizeof b->engine) / entry * entry);

  // The bearer context entries are the engine's own; the connection
  // context entries unwrap our connection.
  QovBearerSupportingAPI ours;
  // Entries not set below stay null for the inner bearer.
  std::memset(&ours, 0, sizeof ours);
  ours.Allocate = b->engine.Allocate;
  ours.Free = b->engine.Free;
  ours.Log = b->engine.Log;
  ours.GetCommandStringField = getCommandStringField;
  ours.SetStatus = setStatus;
  ours.SetTimer = setTimer;
  ours.GetBearerConfiguration = getBearerConfiguration;
  ours.ConnectBegin = connectBegin;
  ours.ConnectEnd = connectEnd;
  ours.ReadBegin = readBegin;
  ours.ReadEnd = readEnd;
  ours.WriteBegin = writeBegin;
  ours.WriteEnd = writeEnd;
  ours.GetReadBufferAllocator = getReadBufferAllocator;
  ours.GetWriteBufferAllocator = getWriteBufferAllocator;
  ours.GetNativeContext = getNativeContext;
  // The inner bearer receives the forwarding table and fills innerTable, with both sized as this
  // build declares them.
  b->inner = inner(name, bearerContext, &b->innerTable, sizeof b->innerTable, &ours, sizeof ours);
  // Nothing has been handed to the engine yet, so freeing b is all the cleanup needed.
  if (!b->inner) {
    delete b;
    return nullptr;
  }

  const QovBearerInterface& in = b->innerTable;
  QovBearerInterface wrapped;
  wrapped.DestroyBearer = destroyBearer;  // always: it frees the wrapper
  // For example, if the inner bearer has no GetEventHandle, the engine sees none either, rather
  // than a forwarder that would call a null entry.
  wrapped.CreateConnection = ifPresent(in.CreateConnection,
                                       createConnection);
  wrapped.GetProperty = ifPresent(in.GetProperty, getProperty);
  wrapped.Establish = ifPresent(in.Establish, establish);
  wrapped.DestroyConnection =
      ifPresent(in.DestroyConnection, destroyConnection);
  wrapped.Read = ifPresent(in.Read, read);
  wrapped.Write = ifPresent(in.Write, write);
  wrapped.GetEventHandle =
      ifPresent(in.GetEventHandle, getEventHandle);
  wrapped.GetActivity = ifPresent(in.GetActivity, getActivity);
  wrapped.GetConnectionProperty =
      ifPresent(in.GetConnectionProperty, getConnectionProperty);
  wrapped.TimerExpired = ifPresent(in.TimerExpired, timerExpired);
  wrapped.SetActivity = ifPresent(in.SetActivity, setActivity);
  wrapped.ResetActivity =
      ifPresent(in.ResetActivity, resetActivity);
  // The table is written back in whole entries, never more than tableSize bytes, in the same way
  // as the support copy.
  std::memcpy(table, &wrapped, std::min(tableSize, sizeof wrapped) / entry * entry);
  return reinterpret_cast<QovBearer*>(b);
}

}  // namespace rfbclient
