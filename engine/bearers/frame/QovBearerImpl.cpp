/*
 * Adapts a bearer plug-in's C tables to a C++ class. The constructor writes kEntries into the
 * engine's interface table, and each static entry turns its handle back into the object with
 * fromHandle() and runs a virtual do-method inside guardEntry(). Supporting calls go the other
 * way: they forward to the engine's table copied into support_, passing bearerContext_ or a
 * connection's context.
 */
#include "bearers/frame/QovBearerImpl.h"

#include <algorithm>
#include <cstdio>
#include <cstring>

#include "bearers/frame/EntryGuard.h"
#include "bearers/frame/QovConnectionImpl.h"

namespace {

// The order must match the fields of QovBearerInterface, because the constructor copies this
// object as a flat array of entries.
const QovBearerInterface kEntries = {
    QovBearerImpl::destroy,           QovBearerImpl::CreateConnection,
    QovBearerImpl::GetProperty,       QovConnectionImpl::Establish,
    QovConnectionImpl::destroy,       QovConnectionImpl::Read,
    QovConnectionImpl::Write,         QovConnectionImpl::GetEventHandle,
    QovConnectionImpl::GetActivity,   QovConnectionImpl::GetProperty,
    QovConnectionImpl::TimerExpired,  QovConnectionImpl::SetActivity,
    QovConnectionImpl::ResetActivity,
};

// The number of whole entries `size` bytes hold, at most `entries`.
size_t wholeEntries(size_t size, size_t entries) {
  // With 8-byte entries, a size of 20 gives 2. A size larger than the known table is capped at
  // `entries`, so nothing past it is read or written.
  return std::min(size / QOV_BEARER_ENTRY_SIZE, entries);
}

}  // namespace

QovBearerImpl::QovBearerImpl(const char* name, void* bearerContext, QovBearerInterface* table,
                             size_t tableSize, const QovBearerSupportingAPI* support,
                             size_t supportSize)
    : bearerContext_(bearerContext), name_(name ? name : "") {
  // Both tables are arrays of pointer-sized entries: a prefix of whole
  // entries is exactly what the declared size covers.
  const size_t filled = wholeEntries(tableSize, QOV_BEARER_INTERFACE_ENTRIES);
  // A table the engine declares shorter gets only its leading entries, and a zero size leaves it
  // untouched.
  if (filled > 0) memcpy(table, &kEntries, filled * QOV_BEARER_ENTRY_SIZE);

  memset(&support_, 0, sizeof(support_));
  const size_t copied = wholeEntries(supportSize, QOV_BEARER_SUPPORTING_ENTRIES);
  if (copied > 0) memcpy(&support_, support, copied * QOV_BEARER_ENTRY_SIZE);
}

QovBearerImpl::~QovBearerImpl() {}

char* QovBearerImpl::doGetProperty(QovBearerProperty property) {
  switch (property) {
    case QovBearerPropertyName:
      return allocString(name_.c_str());
    case QovBearerPropertyVersion:
      return allocString("<development>");
    default:
      return nullptr;
  }
}

void QovBearerImpl::destroy(QovBearer* bearer) {
  // This entry is unguarded. Because the destructor is virtual, deleting through the base runs the
  // concrete bearer's destructor.
  delete fromHandle(bearer);
}

QovBearerError QovBearerImpl::CreateConnection(QovBearer* bearer, void* connectionContext,
                                               QovConnection** out) {
  QovBearerImpl* self = fromHandle(bearer);
  return qovbearer::guardEntry(self, "QovBearerImpl::CreateConnection", QovBearerErrorFailed,
                               [&] { return self->doCreateConnection(connectionContext, out); });
}

char* QovBearerImpl::GetProperty(QovBearer* bearer, QovBearerProperty property) {
  QovBearerImpl* self = fromHandle(bearer);
  return qovbearer::guardEntry(self, "QovBearerImpl::GetProperty", static_cast<char*>(nullptr),
                               [&] { return self->doGetProperty(property); });
}

void* QovBearerImpl::allocate(size_t size) {
  // The engine's entry receives bearerContext_, the pointer given to the constructor, not a
  // connection's context.
  return support_.Allocate(bearerContext_, size);
}

void QovBearerImpl::free(void* block) {
  support_.Free(bearerContext_, block);
}

void QovBearerImpl::log(const char* text) {
  support_.Log(bearerContext_, text);
}

char* QovBearerImpl::getCommandStringField(void* connectionContext, const char* name,
                                           int32_t decode, size_t* length) {
  // This entry and getNativeContext() pass the connection's own context instead of bearerContext_.
  return support_.GetCommandStringField(connectionContext, name, decode, length);
}

QovBearerError QovBearerImpl::getNativeContext(void* connectionContext, void** out) {
  return support_.GetNativeContext(connectionContext, out);
}

char* QovBearerImpl::allocString(const char* text) {
  // The size counts the NUL, so "abc" asks for 4 bytes.
  const size_t size = strlen(text) + 1;
  char* copy = static_cast<char*>(allocate(size));
  if (copy) memcpy(copy, text, size);
  return copy;
}

void QovBearerImpl::logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  vlogf(format, args);
  va_end(args);
}

void QovBearerImpl::vlogf(const char* format, va_list args) {
  char line[256];
  // vsnprintf cuts off output longer than 255 characters. The line then goes to log() as text, so
  // a '%' that came from an argument is not read as a format again.
  vsnprintf(line, sizeof(line), format, args);
  log(line);
}
