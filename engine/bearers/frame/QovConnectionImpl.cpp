/*
 * Each static entry casts the engine's QovConnection handle back to the object, since the handle
 * is the object's own address. It then runs the matching virtual do... operation inside
 * qovbearer::guardEntry, passing the bearer, the entry's name and a failure value to return in
 * place of the call's result. Derived connections supply establish, read, write and event-handle
 * logic. The defaults here keep an activity bitmask, report no property and ignore timer expiry.
 * The supporting members go the other way: they forward to the bearer's supporting API with the
 * connectionContext_ given at construction, so the bearer can tell its connections apart.
 */
#include "bearers/frame/QovConnectionImpl.h"

#include <utility>

#include "bearers/frame/EntryGuard.h"
#include "bearers/frame/QovBearerImpl.h"

QovConnectionImpl::QovConnectionImpl(QovBearerImpl* bearer, void* connectionContext)
    : bearer_(bearer), connectionContext_(connectionContext), status_(0), activity_(0) {}

QovConnectionImpl::~QovConnectionImpl() {}

QovBearerError QovConnectionImpl::doGetActivity(QovBearerActivity* mask) {
  if (!mask) return QovBearerErrorInvalidParameter;
  *mask = activity_;
  return QovBearerErrorNone;
}

QovBearerError QovConnectionImpl::doSetActivity(QovBearerActivity bits) {
  // Sets only the given bits: a mask of 0x1 with bits 0x2 becomes 0x3, and bits already set stay
  // set.
  activity_ |= bits;
  return QovBearerErrorNone;
}

QovBearerError QovConnectionImpl::doResetActivity(QovBearerActivity bits) {
  // Clears only the given bits: 0x3 with bits 0x2 becomes 0x1, and clearing a bit that is already
  // clear changes nothing.
  activity_ &= ~bits;
  return QovBearerErrorNone;
}

char* QovConnectionImpl::doGetProperty(QovBearerProperty /*property*/) {
  return nullptr;
}

// With no override, a timer set through setTimer expires with no effect and reports success.
QovBearerError QovConnectionImpl::doTimerExpired() {
  return QovBearerErrorNone;
}

namespace {

// The failure value takes the entry's own result type.
template <class Call>
auto guarded(QovConnectionImpl* self, const char* entry, decltype(std::declval<Call&>()()) failure,
             Call&& call) -> decltype(call()) {
  // Call is deduced from the lambda alone, so `failure` takes the lambda's result type: an error
  // code for most entries, a char* for GetProperty. The lambdas capture the entry's arguments by
  // reference; those stay valid for the whole guardEntry call.
  return qovbearer::guardEntry(self->getBearer(), entry, failure, call);
}

}  // namespace

QovBearerError QovConnectionImpl::Establish(QovConnection* connection) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::Establish", QovBearerErrorFailed,
                 [&] { return self->doEstablish(); });
}

void QovConnectionImpl::destroy(QovConnection* connection) {
  // The handle is the object's address, so this deletes the object itself. The virtual destructor
  // runs the derived connection's destructor first, and the handle must not be used afterwards.
  delete fromHandle(connection);
}

QovBearerError QovConnectionImpl::Read(QovConnection* connection, unsigned char* buffer,
                                       size_t* length) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::Read", QovBearerErrorFailed,
                 [&] { return self->doRead(buffer, length); });
}

QovBearerError QovConnectionImpl::Write(QovConnection* connection, const unsigned char* buffer,
                                        size_t* length) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::Write", QovBearerErrorFailed,
                 [&] { return self->doWrite(buffer, length); });
}

QovBearerError QovConnectionImpl::GetEventHandle(QovConnection* connection, int32_t* handle,
                                                 int32_t* flag) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::GetEventHandle", QovBearerErrorFailed,
                 [&] { return self->doGetEventHandle(handle, flag); });
}

QovBearerError QovConnectionImpl::GetActivity(QovConnection* connection, QovBearerActivity* mask) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::GetActivity", QovBearerErrorFailed,
                 [&] { return self->doGetActivity(mask); });
}

char* QovConnectionImpl::GetProperty(QovConnection* connection, QovBearerProperty property) {
  QovConnectionImpl* self = fromHandle(connection);
  // Null is the failure value here, matching the entry's char* result.
  return guarded(self, "QovConnectionImpl::GetProperty", static_cast<char*>(nullptr),
                 [&] { return self->doGetProperty(property); });
}

QovBearerError QovConnectionImpl::TimerExpired(QovConnection* connection) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::TimerExpired", QovBearerErrorFailed,
                 [&] { return self->doTimerExpired(); });
}

QovBearerError QovConnectionImpl::SetActivity(QovConnection* connection, QovBearerActivity bits) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::SetActivity", QovBearerErrorFailed,
                 [&] { return self->doSetActivity(bits); });
}

QovBearerError QovConnectionImpl::ResetActivity(QovConnection* connection, QovBearerActivity bits) {
  QovConnectionImpl* self = fromHandle(connection);
  return guarded(self, "QovConnectionImpl::ResetActivity", QovBearerErrorFailed,
                 [&] { return self->doResetActivity(bits); });
}

char* QovConnectionImpl::getCommandStringField(const char* name, int32_t decode, size_t* length) {
  return bearer_->getCommandStringField(connectionContext_, name, decode, length);
}

void QovConnectionImpl::setStatus(QovBearerConnectionStatus status) {
  // The field is written before the notice goes out, so status() already returns the new value
  // while SetStatus runs.
  status_ = status;
  bearer_->supportingApi().SetStatus(connectionContext_, status);
}

void QovConnectionImpl::setTimer(int32_t milliseconds) {
  bearer_->supportingApi().SetTimer(connectionContext_, milliseconds);
}

char* QovConnectionImpl::getBearerConfiguration() {
  return bearer_->supportingApi().GetBearerConfiguration(connectionContext_);
}

void QovConnectionImpl::connectBegin() {
  bearer_->supportingApi().ConnectBegin(connectionContext_);
}

void QovConnectionImpl::connectEnd(QovBearerError result) {
  bearer_->supportingApi().ConnectEnd(connectionContext_, result);
}

void QovConnectionImpl::readBegin(size_t size) {
  bearer_->supportingApi().ReadBegin(connectionContext_, size);
}

void QovConnectionImpl::readEnd(QovBearerBuffer* buffer, size_t count) {
  bearer_->supportingApi().ReadEnd(connectionContext_, buffer, count);
}

void QovConnectionImpl::writeBegin(size_t size) {
  bearer_->supportingApi().WriteBegin(connectionContext_, size);
}

void QovConnectionImpl::writeEnd(QovBearerBuffer* buffer, size_t count) {
  bearer_->supportingApi().WriteEnd(connectionContext_, buffer, count);
}

QovBearerBufferAllocator* QovConnectionImpl::getReadBufferAllocator() {
  return bearer_->supportingApi().GetReadBufferAllocator(connectionContext_);
}

QovBearerBufferAllocator* QovConnectionImpl::getWriteBufferAllocator() {
  return bearer_->supportingApi().GetWriteBufferAllocator(connectionContext_);
}

void QovConnectionImpl::logf(const char* format, ...) {
  va_list args;
  va_start(args, format);
  // The bearer formats from the list itself, so va_end comes only after vlogf has used args.
  bearer_->vlogf(format, args);
  va_end(args);
}
