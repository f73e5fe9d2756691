// QovConnectionImpl: the frame of one bearer connection, behind the
// QovConnection handle the engine holds. A concrete connection overrides the
// pure operations; the static entries (interface entries 3 to 12) call them
// under the frame's exception guard (see QovBearerImpl).
//
// The status and activity mask are plain fields, used on the viewer thread
// only. The supporting members may be called from any thread the bearer
// needs (the end notices typically from another one).
#ifndef QOVCONNECTIONIMPL_H
#define QOVCONNECTIONIMPL_H

#include <cstdarg>
#include <cstddef>

#include "QovBearer.h"

class QovBearerImpl;

class QovConnectionImpl {
 public:
  // `bearer` must outlive the connection. Status 0, empty activity mask.
  QovConnectionImpl(QovBearerImpl* bearer, void* connectionContext);
  virtual ~QovConnectionImpl();

  QovConnectionImpl(const QovConnectionImpl&) = delete;
  QovConnectionImpl& operator=(const QovConnectionImpl&) = delete;

  virtual QovBearerError doEstablish() = 0;
  virtual QovBearerError doRead(unsigned char* buffer, size_t* length) = 0;
  virtual QovBearerError doWrite(const unsigned char* buffer, size_t* length) = 0;
  virtual QovBearerError doGetEventHandle(int32_t* handle, int32_t* flag) = 0;
  // 22 for a null mask; otherwise stores the mask.
  virtual QovBearerError doGetActivity(QovBearerActivity* mask);
  virtual QovBearerError doSetActivity(QovBearerActivity bits);
  virtual QovBearerError doResetActivity(QovBearerActivity bits);
  // Null for every property.
  virtual char* doGetProperty(QovBearerProperty property);
  virtual QovBearerError doTimerExpired();

  // The interface entries 3 to 12 of a connection.
  static QovBearerError Establish(QovConnection* connection);
  static void destroy(QovConnection* connection);
  static QovBearerError Read(QovConnection* connection, unsigned char* buffer, size_t* length);
  static QovBearerError Write(QovConnection* connection, const unsigned char* buffer,
                              size_t* length);
  static QovBearerError GetEventHandle(QovConnection* connection, int32_t* handle, int32_t* flag);
  static QovBearerError GetActivity(QovConnection* connection, QovBearerActivity* mask);
  static char* GetProperty(QovConnection* connection, QovBearerProperty property);
  static QovBearerError TimerExpired(QovConnection* connection);
  static QovBearerError SetActivity(QovConnection* connection, QovBearerActivity bits);
  static QovBearerError ResetActivity(QovConnection* connection, QovBearerActivity bits);

  QovConnection* handle() { return reinterpret_cast<QovConnection*>(this); }
  static QovConnectionImpl* fromHandle(QovConnection* connection) {
    return reinterpret_cast<QovConnectionImpl*>(connection);
  }

  QovBearerImpl* getBearer() const { return bearer_; }
  void* connectionContext() const { return connectionContext_; }
  int32_t status() const { return status_; }
  QovBearerActivity activity() const { return activity_; }

  // Supporting entries 3 to 15 with this connection's context, results
  // unchanged. setStatus stores the status first.
  char* getCommandStringField(const char* name, int32_t decode, size_t* length);
  void setStatus(QovBearerConnectionStatus status);
  void setTimer(int32_t milliseconds);
  char* getBearerConfiguration();
  void connectBegin();
  void connectEnd(QovBearerError result);
  void readBegin(size_t size);
  void readEnd(QovBearerBuffer* buffer, size_t count);
  void writeBegin(size_t size);
  void writeEnd(QovBearerBuffer* buffer, size_t count);
  // Each carries a reference the bearer releases.
  QovBearerBufferAllocator* getReadBufferAllocator();
  QovBearerBufferAllocator* getWriteBufferAllocator();

  // QovBearerImpl::logf through the bearer.
  void logf(const char* format, ...) __attribute__((format(printf, 2, 3)));

 private:
  QovBearerImpl* const bearer_;
  void* const connectionContext_;
  int32_t status_;
  QovBearerActivity activity_;
};

#endif  // QOVCONNECTIONIMPL_H
