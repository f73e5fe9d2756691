/*
 * Builds the one constant supporting table a bearer calls back into. Each entry casts its opaque
 * context and forwards to the matching method. Allocate, free and log treat the context as a
 * BearerContext; the rest treat it as a ConnectionContext. The connect, read and write begin and
 * end entries do nothing for a null context, the two allocator getters return null for it, and the
 * native-context getter returns an invalid-parameter error. The other entries need a valid
 * context.
 */
#include "bearers/loader/SupportingApi.h"

#include "bearers/loader/BearerContext.h"
#include "bearers/loader/ConnectionContext.h"

namespace bearerloader {

namespace {

// static_cast does no run-time check, so the pointer must be the BearerContext the engine handed
// the bearer.
BearerContext* bearerContext(void* context) {
  return static_cast<BearerContext*>(context);
}

ConnectionContext* connectionContext(void* context) {
  return static_cast<ConnectionContext*>(context);
}

void* allocateEntry(void* context, size_t size) {
  return bearerContext(context)->allocate(size);
}

void freeEntry(void* context, void* block) {
  bearerContext(context)->free(block);
}

void logEntry(void* context, const char* text) {
  // A null text is logged as an empty line. The text goes in as the argument of "%s", so any
  // percent signs in it are printed rather than read as format directives.
  bearerContext(context)->logf("%s", text ? text : "");
}

char* getCommandStringFieldEntry(void* context, const char* name, int32_t decode, size_t* length) {
  return connectionContext(context)->getCommandStringField(name, decode, length);
}

void setStatusEntry(void* context, QovBearerConnectionStatus status) {
  connectionContext(context)->setStatus(status);
}

void setTimerEntry(void* context, int32_t milliseconds) {
  connectionContext(context)->setTimer(milliseconds);
}

char* getBearerConfigurationEntry(void* context) {
  return connectionContext(context)->getBearerConfiguration();
}

void connectBeginEntry(void* context) {
  if (context) connectionContext(context)->connectBegin();
}

void connectEndEntry(void* context, QovBearerError result) {
  if (context) connectionContext(context)->connectEnd(result);
}

void readBeginEntry(void* context, size_t size) {
  if (context) connectionContext(context)->onReadBegin(size);
}

void readEndEntry(void* context, QovBearerBuffer* buffer, size_t count) {
  if (context) connectionContext(context)->readEnd(buffer, count);
}

void writeBeginEntry(void* context, size_t size) {
  if (context) connectionContext(context)->onWriteBegin(size);
}

void writeEndEntry(void* context, QovBearerBuffer* buffer, size_t count) {
  if (context) connectionContext(context)->writeEnd(buffer, count);
}

QovBearerBufferAllocator* getReadBufferAllocatorEntry(void* context) {
  return context ? connectionContext(context)->getReadBufferAllocator() : nullptr;
}

QovBearerBufferAllocator* getWriteBufferAllocatorEntry(void* context) {
  return context ? connectionContext(context)->getWriteBufferAllocator() : nullptr;
}

// Both pointers are checked before forwarding, and a null in either returns
// QovBearerErrorInvalidParameter without writing to `out`.
QovBearerError getNativeContextEntry(void* context, void** out) {
  if (!context || !out) return QovBearerErrorInvalidParameter;
  return connectionContext(context)->getNativeContext(out);
}

// The table is initialised by position, so the order here must match the field order of
// QovBearerSupportingAPI.
const QovBearerSupportingAPI kSupportingApi = {
    allocateEntry,
    freeEntry,
    logEntry,
    getCommandStringFieldEntry,
    setStatusEntry,
    setTimerEntry,
    nullptr,
    getBearerConfigurationEntry,
    connectBeginEntry,
    connectEndEntry,
    readBeginEntry,
    readEndEntry,
    writeBeginEntry,
    writeEndEntry,
    getReadBufferAllocatorEntry,
    getWriteBufferAllocatorEntry,
    getNativeContextEntry,
};

}  // namespace

// Every call returns a reference to the same static table, so all bearers share it.
const QovBearerSupportingAPI& supportingApi() {
  return kSupportingApi;
}

}  // namespace bearerloader
