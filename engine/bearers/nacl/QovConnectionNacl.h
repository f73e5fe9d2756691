// nacl::QovConnectionNacl: the browser-facing half of one NACL_TCP bearer
// connection. The engine drives it from the viewer thread, but the browser's
// TCP socket is used on the main thread only, so each operation is split: a
// begin on the viewer thread (take a pooled buffer, tell the bearer-side
// listener, post the rest) and halves on the main thread that create or find
// the socket, start the browser operation and, when it completes, tell the
// listener the outcome.
//
// Every connect, read and write that begins ends exactly once through its
// listener, even when a main-thread half throws (the end is then reported as
// failed). The mutex guards the socket handle and the three listener
// pointers; it is held for every listener call and by detachListeners, and
// never while posting or calling the socket, so once detachListeners has
// returned no notice is running or can start.
//
// Lifetime: reference-counted (atomic). The bearer side holds one reference;
// every posted or pending call holds another, so the connection outlives its
// owner until the last of them has run, on whichever thread that is. The
// listeners are not owned. The socket belongs to the instance's socket
// manager and is reached by handle on the main thread only.
#ifndef NACL_QOVCONNECTIONNACL_H
#define NACL_QOVCONNECTIONNACL_H

#include <cstddef>
#include <cstdint>

#include "QovBearer.h"
#include "bearers/nacl/IByteReaderListener.h"
#include "bearers/nacl/IByteWriterListener.h"
#include "bearers/nacl/IConnection.h"
#include "bearers/nacl/IConnectorListener.h"
#include "bearers/nacl/ISocket.h"
#include "bearers/nacl/MainThreadDispatcher.h"
#include "bearers/nacl/SocketParams.h"
#include "bearers/nacl/SocketProvider.h"
#include "common/IBufferAllocator.h"
#include "common/Mutex.h"
#include "common/RefPtr.h"
#include "common/ThreadsafeRefCount.h"
#include "pp/Types.h"

namespace nacl {

class QovConnectionNacl : public IConnection {
 public:
  // The bearer's own connect codes, outside the engine's named range.
  enum : QovBearerError {
    // Connecting ended any other way than connected, or with a browser
    // failure that has no engine code.
    ConnectFailed = 0x10001,
    // The browser offers no socket interface, or no socket manager was
    // reachable for the native context.
    NoSocketInterface = 0x10002,
  };

  // One posted or pending call: a main-thread half bound to its arguments,
  // holding the connection (and any bound buffer) until it has run.
  class Callback;

  // A new connection carrying one reference for the caller, or null when an
  // allocator or a listener is null. Takes a reference on each allocator.
  static QovConnectionNacl* create(PP_Instance instance, const SocketParams& params,
                                   qov::IBufferAllocator* readAllocator,
                                   qov::IBufferAllocator* writeAllocator,
                                   IConnectorListener* connectorListener,
                                   IByteReaderListener* readerListener,
                                   IByteWriterListener* writerListener);

  // The bearer code a connect that ended with the browser result `result`
  // (not connected) reports: the network's refusals keep their engine codes
  // (name lookup, network or host unreachable, timed out, refused: 1 to 5),
  // PP_ERROR_NOINTERFACE gives NoSocketInterface, anything else
  // ConnectFailed.
  static QovBearerError connectFailureCode(std::int32_t result);

  // Viewer thread. Tells the connector listener that connecting began, then
  // posts the connect. Once per connection.
  void connect() override;
  // Viewer thread. Posts the main thread's disconnect; takes no lock.
  void disconnect() override;
  // Viewer thread. Starts a read of up to `size` bytes (at most one read
  // buffer) into a pooled buffer; nothing for 0. At most one in flight.
  void readBytes(std::size_t size) override;
  // Viewer thread. Copies up to one write buffer of `data` and starts
  // sending it; returns the bytes taken (0 for null data or size 0). At most
  // one in flight.
  std::size_t writeBytes(const unsigned char* data, std::size_t size) override;
  // Any thread. No listener is told anything from its return on.
  void detachListeners() override;

  int addRef() override;
  // Deletes the connection when the count reaches 0.
  int release() override;

  // The main-thread halves. Each takes the browser result first (never
  // pending); an OK result is handled on the main thread only.
  void onConnectBegin(std::int32_t result) override;
  void onConnectEnd(std::int32_t result) override;
  void onDisconnect(std::int32_t result) override;
  void onReadBytesBegin(std::int32_t result, const qov::RefPtr<qov::IBuffer>& buffer,
                        std::size_t size) override;
  void onReadBytesEnd(std::int32_t result, std::size_t size) override;
  void onWriteBytesBegin(std::int32_t result, const qov::RefPtr<qov::IBuffer>& buffer,
                         std::size_t size) override;
  void onWriteBytesEnd(std::int32_t result, std::size_t size) override;

  // The socket's handle: 0 until the connect's main-thread begin created it.
  std::int32_t getSocketHandle();

 private:
  QovConnectionNacl(PP_Instance instance, const SocketParams& params,
                    qov::IBufferAllocator* readAllocator, qov::IBufferAllocator* writeAllocator,
                    IConnectorListener* connectorListener, IByteReaderListener* readerListener,
                    IByteWriterListener* writerListener);
  ~QovConnectionNacl() override;

  // The completion function of every callback this class makes: runs the
  // Callback `userData` with `result` and deletes it. Whatever the call
  // throws is written as one error line, and an end it still owed is
  // reported as failed.
  static void onCallback(void* userData, std::int32_t result);

  // Hands `callback` to the main thread (or, with no browser core, runs it
  // here with PP_ERROR_FAILED).
  void post(Callback* callback);
  // The end of an operation whose browser begin returned `begun`: pending
  // leaves it to the browser, anything else runs it now with that result.
  static void handOn(Callback* end, std::int32_t begun);

  std::int32_t createSocket();
  void setSocketHandle(std::int32_t handle);
  // The socket with a reference the caller adopts, or null.
  ISocket* getSocket();
  // Removes a socket whose connect failed from the instance's manager, so
  // that neither it nor its descriptor outlives the attempt.
  void destroySocket(std::int32_t handle);
  // After a connect half threw: the socket, unless it is connecting or
  // connected, leaves the manager. Main thread; elsewhere nothing.
  void dropFailedSocket();
  bool isOnMainThread();

  // The three ends, told to the listener under the mutex when it is set.
  void reportConnected(QovBearerError code);
  void reportRead(qov::IBuffer* buffer, std::size_t count);
  void reportWritten(qov::IBuffer* buffer, std::size_t count);

  qov::Mutex mutex_;
  qov::ThreadsafeRefCount refs_;
  [[maybe_unused]] const PP_Instance instance_;
  const SocketParams params_;
  SocketProvider socketProvider_;
  std::int32_t socketHandle_;  // guarded by mutex_; set once
  const qov::RefPtr<qov::IBufferAllocator> readAllocator_;
  const qov::RefPtr<qov::IBufferAllocator> writeAllocator_;
  // Guarded by mutex_; null after detachListeners.
  IConnectorListener* connectorListener_;
  IByteReaderListener* readerListener_;
  IByteWriterListener* writerListener_;
  MainThreadDispatcher dispatcher_;
};

}  // namespace nacl

#endif  // NACL_QOVCONNECTIONNACL_H
