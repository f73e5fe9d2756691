// QovConnectionNaclTcpSocket: one NACL_TCP bearer connection, the engine's
// side. It turns the engine's Establish, Read, Write and GetEventHandle into
// requests on its browser connection (nacl::QovConnectionNacl), and that
// connection's notices into the engine's supporting entries.
//
// The socket parameters come from the command string when the connection is
// made; no socket exists until Establish. Reads never write the engine's
// buffer: the bytes arrive later in a pooled buffer through ReadEnd.
//
// Threads: the entries and the begin notices run on the viewer thread, the
// end notices on the browser's main thread. The browser connection holds
// its mutex for every notice and the destructor detaches the listeners
// first, so nothing reaches the engine once destruction has begun.
#ifndef QOVCONNECTIONNACLTCPSOCKET_H
#define QOVCONNECTIONNACLTCPSOCKET_H

#include <cstddef>
#include <cstdint>

#include "QovBearer.h"
#include "bearers/frame/QovConnectionImpl.h"
#include "bearers/nacl/IByteReaderListener.h"
#include "bearers/nacl/IByteWriterListener.h"
#include "bearers/nacl/IConnection.h"
#include "bearers/nacl/IConnectorListener.h"
#include "common/RefPtr.h"
#include "pp/Types.h"

class QovBearerImpl;

class QovConnectionNaclTcpSocket : public QovConnectionImpl,
                                   public nacl::IConnectorListener,
                                   public nacl::IByteReaderListener,
                                   public nacl::IByteWriterListener {
 public:
  // Reads the socket parameters through the supporting entries and makes
  // the browser connection for `instance`. A missing allocator or a browser
  // connection that cannot be made is a failed check
  // (qov::AssertionFailureException).
  QovConnectionNaclTcpSocket(QovBearerImpl* bearer, void* connectionContext, PP_Instance instance);
  // Detaches the listeners, then has the browser socket disconnected on the
  // main thread. Never throws.
  ~QovConnectionNaclTcpSocket() override;

  // Starts connecting; 0. The end comes through ConnectEnd.
  QovBearerError doEstablish() override;
  // 22 for a null buffer or length, or a length of 0. Otherwise starts a
  // read of up to *length bytes, sets *length to 0 and returns 0.
  QovBearerError doRead(unsigned char* buffer, size_t* length) override;
  // 22 for a null buffer or length, or a length of 0. Otherwise *length
  // becomes the bytes taken (at most one write buffer) and 0 is returned.
  QovBearerError doWrite(const unsigned char* buffer, size_t* length) override;
  // 22 for a null pointer. Otherwise the handle is the activity mask and the
  // flag 1 when the writable bit is set, else 0.
  QovBearerError doGetEventHandle(int32_t* handle, int32_t* flag) override;

  // The browser connection's notices, forwarded to supporting entries 8 to
  // 13.
  void onConnecting() override;
  void onConnected(QovBearerError code) override;
  void onReading(size_t size) override;
  void onRead(qov::IBuffer* buffer, size_t count) override;
  void onWriting(size_t size) override;
  void onWritten(qov::IBuffer* buffer, size_t count) override;

 private:
  qov::RefPtr<nacl::IConnection> connection_;  // never empty after construction
};

#endif  // QOVCONNECTIONNACLTCPSOCKET_H
