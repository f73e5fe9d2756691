/*
 * Carries a bearer connection over a browser TCP socket. Requests arrive on the viewer thread
 * through connect, disconnect, readBytes and writeBytes; each tells its listener at once and posts
 * a Callback to the main thread. There the begin half starts the socket operation and hands an end
 * Callback to the socket's completion. Each Callback holds a reference to the connection and is
 * deleted by onCallback once it has run. If a step throws before its owed end was handed on or
 * reported, that end is reported as failed. The mutex guards the socket handle and the listener
 * pointers, and every listener call runs under it.
 */
#include "bearers/nacl/QovConnectionNacl.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <functional>
#include <memory>
#include <new>
#include <utility>

#include "bearers/nacl/ConnectionState.h"
#include "bearers/nacl/ISocketManager.h"
#include "bearers/nacl/Results.h"
#include "bearers/nacl/SocketAddress.h"
#include "common/AssertionFailureException.h"
#include "common/ScopedLock.h"
#include "common/Uncopyable.h"
#include "pp/CompletionCallback.h"

namespace nacl {

// One posted or pending step of a request, handed to the browser as a completion's user data. It
// keeps the connection alive until it has run. It also records which listener end it owes, so
// fail() can report that end when the step throws before settling.
class QovConnectionNacl::Callback : public qov::Uncopyable {
 public:
  // The end a call owes its listener: the one a begin leads to, or the one
  // an end reports. A disconnect owes none.
  enum class End { kConnect, kRead, kWrite, kNone };
  using Call = std::function<void(QovConnectionNacl& connection, std::int32_t result)>;

  // `buffer` is the write buffer a failed write end reports; null otherwise.
  Callback(QovConnectionNacl* connection, End end, Call call,
           qov::RefPtr<qov::IBuffer> buffer = nullptr)
      : connection_(qov::RefPtr<QovConnectionNacl>::retain(connection)),
        end_(end),
        buffer_(std::move(buffer)),
        call_(std::move(call)) {
    QOV_CHECK(connection_);
  }

  void run(std::int32_t result) { call_(*connection_, result); }

  pp::CompletionCallback completion(std::int32_t flags) {
    // The completion targets the static onCallback with this object as user data. Whoever runs it,
    // whether the browser or handOn, passes ownership to onCallback, which deletes the object.
    return pp::CompletionCallback(&QovConnectionNacl::onCallback, this, flags);
  }

  // The owed end is taken care of: handed on to another call, or reported.
  void settle() { settled_ = true; }

  // Reports the owed end as failed unless it was taken care of.
  void fail() noexcept {
    // settled_ is set before reporting, so a report that throws inside the switch is not retried.
    if (settled_) return;
    settled_ = true;
    try {
      switch (end_) {
        case End::kConnect:
          // A socket the begin may have made is destroyed before the listener hears ConnectFailed.
          connection_->dropFailedSocket();
          connection_->reportConnected(ConnectFailed);
          break;
        case End::kRead:
          connection_->reportRead(nullptr, 0);
          break;
        case End::kWrite:
          // The listener gets back the write buffer this end was made with, reported with 0
          // written.
          connection_->reportWritten(buffer_.get(), 0);
          break;
        case End::kNone:
          break;
      }
    } catch (...) {
      // fail is noexcept and is called from onCallback's handlers, so an exception from the
      // listener can only be logged here.
      qov::writeErrorLine(__FILE__, __LINE__, "onCallback", "reporting the failed end threw");
    }
  }

 private:
  // Declared first, so destroyed last: the bound call and the buffer go
  // first, then the connection's reference.
  const qov::RefPtr<QovConnectionNacl> connection_;
  const End end_;
  const qov::RefPtr<qov::IBuffer> buffer_;
  const Call call_;
  // Set by settle() or by fail() itself; once it is set, fail does nothing.
  bool settled_ = false;
};

namespace {

using Callback = QovConnectionNacl::Callback;

// The Callback running on this thread (innermost, when an end runs inside
// its begin); null outside onCallback.
thread_local Callback* tRunning = nullptr;

// Marks the callback running on this thread as settled, so an exception later in that callback
// does not report its end again. Outside onCallback this does nothing.
void settleRunning() {
  if (tRunning != nullptr) tRunning->settle();
}

// The begin halves build their ends with these factories. The captured size is the size the
// request asked for, which the end uses to bound or derive its count.
Callback* connectEnd(QovConnectionNacl* connection) {
  return new Callback(connection, Callback::End::kConnect,
                      [](QovConnectionNacl& c, std::int32_t r) { c.onConnectEnd(r); });
}

Callback* readEnd(QovConnectionNacl* connection, std::size_t size) {
  return new Callback(connection, Callback::End::kRead,
                      [size](QovConnectionNacl& c, std::int32_t r) { c.onReadBytesEnd(r, size); });
}

Callback* writeEnd(QovConnectionNacl* connection, const qov::RefPtr<qov::IBuffer>& buffer,
                   std::size_t size) {
  return new Callback(
      connection, Callback::End::kWrite,
      [size](QovConnectionNacl& c, std::int32_t r) { c.onWriteBytesEnd(r, size); }, buffer);
}

// A buffer from `allocator` whose range is its first min(size, block size)
// bytes.
qov::RefPtr<qov::IBuffer> takeBuffer(qov::IBufferAllocator& allocator, std::size_t size) {
  qov::RefPtr<qov::IBuffer> buffer;
  {
    // The allocator stays locked only around allocateBuffer.
    qov::ScopedLock lock(allocator);
    buffer = qov::RefPtr<qov::IBuffer>(allocator.allocateBuffer());
  }
  QOV_CHECK(buffer);
  // A negative block size counts as 0, which the next check rejects. For example, size 10000 with
  // a 4096-byte block gives a 4096-byte range, so a read or write can cover less than was asked.
  const std::size_t n =
      std::min(size, static_cast<std::size_t>(std::max(buffer->getBlockSize(), 0)));
  QOV_CHECK(n > 0);
  std::uint8_t* start = buffer->getBlockStart();
  QOV_CHECK(buffer->setRange(start, start + n) == 0);
  return buffer;
}

}  // namespace

// Returns null without constructing when any allocator or listener is missing; the constructor
// checks the same pointers with QOV_CHECK.
QovConnectionNacl* QovConnectionNacl::create(PP_Instance instance, const SocketParams& params,
                                             qov::IBufferAllocator* readAllocator,
                                             qov::IBufferAllocator* writeAllocator,
                                             IConnectorListener* connectorListener,
                                             IByteReaderListener* readerListener,
                                             IByteWriterListener* writerListener) {
  if (!readAllocator || !writeAllocator || !connectorListener || !readerListener ||
      !writerListener) {
    return nullptr;
  }
  return new QovConnectionNacl(instance, params, readAllocator, writeAllocator, connectorListener,
                               readerListener, writerListener);
}

QovConnectionNacl::QovConnectionNacl(PP_Instance instance, const SocketParams& params,
                                     qov::IBufferAllocator* readAllocator,
                                     qov::IBufferAllocator* writeAllocator,
                                     IConnectorListener* connectorListener,
                                     IByteReaderListener* readerListener,
                                     IByteWriterListener* writerListener)
    : instance_(instance),
      params_(params),
      socketProvider_(instance),
      socketHandle_(0),
      readAllocator_(qov::RefPtr<qov::IBufferAllocator>::retain(readAllocator)),
      writeAllocator_(qov::RefPtr<qov::IBufferAllocator>::retain(writeAllocator)),
      connectorListener_(connectorListener),
      readerListener_(readerListener),
      writerListener_(writerListener) {
  qov::ScopedLock lock(mutex_);
  QOV_CHECK(readAllocator_);
  QOV_CHECK(writeAllocator_);
  QOV_CHECK(connectorListener_);
  QOV_CHECK(readerListener_);
  QOV_CHECK(writerListener_);
}

QovConnectionNacl::~QovConnectionNacl() {
  // A listener call still running on another thread finishes first.
  qov::ScopedLock lock(mutex_);
}

// Maps a browser connect result to a bearer error. For example, PP_ERROR_CONNECTION_REFUSED gives
// QovBearerErrorConnectionRefused, and any result without its own case, PP_ERROR_FAILED among
// them, gives ConnectFailed.
QovBearerError QovConnectionNacl::connectFailureCode(std::int32_t result) {
  switch (result) {
    case PP_ERROR_NAME_NOT_RESOLVED:
      return QovBearerErrorNameLookupFailure;
    case PP_ERROR_NETWORK_UNREACHABLE:
      return QovBearerErrorNetworkUnreachable;
    case PP_ERROR_HOST_UNREACHABLE:
      return QovBearerErrorHostUnreachable;
    case PP_ERROR_CONNECTION_TIMEDOUT:
      return QovBearerErrorConnectionTimedOut;
    case PP_ERROR_CONNECTION_REFUSED:
      return QovBearerErrorConnectionRefused;
    case PP_ERROR_NOINTERFACE:
      return NoSocketInterface;
    default:
      return ConnectFailed;
  }
}

int QovConnectionNacl::addRef() {
  return refs_.addRef();
}

int QovConnectionNacl::release() {
  const int count = refs_.release();
  // Posted and pending Callbacks each hold a reference, so the connection outlives every step
  // still in flight.
  if (count == 0) delete this;
  return count;
}

void QovConnectionNacl::connect() {
  {
    qov::ScopedLock lock(mutex_);
    // The listener hears onConnecting on the calling thread, before the begin is posted.
    if (connectorListener_) connectorListener_->onConnecting();
  }
  post(new Callback(this, Callback::End::kConnect,
                    [](QovConnectionNacl& c, std::int32_t r) { c.onConnectBegin(r); }));
}

void QovConnectionNacl::disconnect() {
  // A disconnect owes no end, so a failure inside onDisconnect reports nothing to any listener.
  post(new Callback(this, Callback::End::kNone,
                    [](QovConnectionNacl& c, std::int32_t r) { c.onDisconnect(r); }));
}

void QovConnectionNacl::readBytes(std::size_t size) {
  // A zero-size read does nothing, and onReading is not called for it.
  if (size == 0) return;
  const qov::RefPtr<qov::IBuffer> buffer = takeBuffer(*readAllocator_, size);
  const std::size_t n = static_cast<std::size_t>(buffer->getRangeLength());
  {
    qov::ScopedLock lock(mutex_);
    // The listener is told the clamped size n, not the size asked for.
    if (readerListener_) readerListener_->onReading(n);
  }
  // The lambda captures the buffer, which keeps it alive until the begin runs on the main thread.
  post(new Callback(this, Callback::End::kRead, [buffer, n](QovConnectionNacl& c, std::int32_t r) {
    c.onReadBytesBegin(r, buffer, n);
  }));
}

std::size_t QovConnectionNacl::writeBytes(const unsigned char* data, std::size_t size) {
  // Null data or size 0 takes nothing and returns 0 without telling the listener.
  if (data == nullptr || size == 0) return 0;
  const qov::RefPtr<qov::IBuffer> buffer = takeBuffer(*writeAllocator_, size);
  const std::size_t n = static_cast<std::size_t>(buffer->getRangeLength());
  // Only the first n bytes are copied. For example, offering 10000 bytes with a 4096-byte block
  // sends and returns 4096, and the caller must offer the rest again.
  std::memcpy(buffer->getRangeStart(), data, n);
  QOV_CHECK(buffer->getRangeStart() + n == buffer->getRangeEnd());
  {
    qov::ScopedLock lock(mutex_);
    if (writerListener_) writerListener_->onWriting(n);
  }
  // The buffer is also given to the Callback, so a begin that throws reports it back through fail
  // with 0 written.
  post(new Callback(
      this, Callback::End::kWrite,
      [buffer, n](QovConnectionNacl& c, std::int32_t r) { c.onWriteBytesBegin(r, buffer, n); },
      buffer));
  return n;
}

void QovConnectionNacl::detachListeners() {
  // Reports check each listener pointer under this same lock, so once this returns no report is
  // running and none can reach the old listeners.
  qov::ScopedLock lock(mutex_);
  connectorListener_ = nullptr;
  readerListener_ = nullptr;
  writerListener_ = nullptr;
}

void QovConnectionNacl::onConnectBegin(std::int32_t result) {
  QOV_CHECK(!isCompletionPending(result));
  // An error here means the post failed and the dispatcher ran the begin at once. The connect end
  // still runs with that result, so the listener hears of the failure.
  if (isError(result)) {
    handOn(connectEnd(this), result);
    return;
  }
  QOV_CHECK(isOnMainThread());
  // When no socket was made, the handle stored is 0 and getSocket returns null, so the end runs
  // with PP_ERROR_NOINTERFACE and reports NoSocketInterface.
  setSocketHandle(createSocket());
  const qov::RefPtr<ISocket> socket(getSocket());
  if (!socket) {
    handOn(connectEnd(this), PP_ERROR_NOINTERFACE);
    return;
  }
  // The end is held in a unique_ptr until the socket call returns. If connectAsyncBegin throws,
  // the end is deleted and the running begin's fail reports ConnectFailed. After release, handOn
  // owns the end's fate.
  std::unique_ptr<Callback> end(connectEnd(this));
  const std::int32_t begun = socket->connectAsyncBegin(
      SocketAddress(params_), end->completion(PP_COMPLETIONCALLBACK_FLAG_OPTIONAL));
  handOn(end.release(), begun);
}

void QovConnectionNacl::onConnectEnd(std::int32_t result) {
  QOV_CHECK(!isCompletionPending(result));
  QovBearerError code;
  // Off the main thread, e.g. with no browser core, the socket is not touched and only the result
  // is mapped.
  if (!isOnMainThread()) {
    code = result == PP_ERROR_NOINTERFACE ? NoSocketInterface : ConnectFailed;
  } else {
    const qov::RefPtr<ISocket> socket(getSocket());
    if (!socket) {
      code = result == PP_ERROR_NOINTERFACE ? NoSocketInterface : ConnectFailed;
    } else if (socket->connectAsyncEnd(result) == Connected) {
      code = QovBearerErrorNone;
    } else {
      code = connectFailureCode(result);
      destroySocket(socket->getSocketId());
    }
  }
  reportConnected(code);
}

void QovConnectionNacl::onDisconnect(std::int32_t result) {
  QOV_CHECK(!isCompletionPending(result));
  // An error means the post failed; no socket work is done and no end is reported.
  if (isError(result)) return;
  QOV_CHECK(isOnMainThread());
  // Closes the socket whatever its state, aborting a pending connect, read
  // or write; the manager then drops it.
  const qov::RefPtr<ISocket> socket(getSocket());
  if (socket) socket->disconnect();
}

void QovConnectionNacl::onReadBytesBegin(std::int32_t result,
                                         const qov::RefPtr<qov::IBuffer>& buffer,
                                         std::size_t size) {
  QOV_CHECK(buffer);
  QOV_CHECK(buffer->getRangeLength() > 0);
  QOV_CHECK(buffer->getRangeStart() != nullptr);
  QOV_CHECK(!isCompletionPending(result));
  if (isError(result)) {
    handOn(readEnd(this, size), result);
    return;
  }
  QOV_CHECK(isOnMainThread());
  const qov::RefPtr<ISocket> socket(getSocket());
  if (!socket) {
    // Even without a socket the end still runs, so the reader listener hears a null buffer with a
    // count of 0.
    handOn(readEnd(this, size), PP_ERROR_FAILED);
    return;
  }
  std::unique_ptr<Callback> end(readEnd(this, size));
  const std::int32_t begun = socket->readBytesAsyncBegin(
      buffer.get(), end->completion(PP_COMPLETIONCALLBACK_FLAG_OPTIONAL));
  handOn(end.release(), begun);
}

void QovConnectionNacl::onReadBytesEnd(std::int32_t result, std::size_t size) {
  QOV_CHECK(!isCompletionPending(result));
  qov::RefPtr<qov::IBuffer> buffer;
  if (isOnMainThread()) {
    const qov::RefPtr<ISocket> socket(getSocket());
    // The RefPtr adopts the reference the socket hands back, and the buffer's range length is the
    // count received. Off the main thread, or without a socket, the listener gets null and 0.
    if (socket) buffer = qov::RefPtr<qov::IBuffer>(socket->readBytesAsyncEnd(result));
  }
  const std::size_t count = buffer ? static_cast<std::size_t>(buffer->getRangeLength()) : 0;
  QOV_CHECK(count <= size);
  reportRead(buffer.get(), count);
}

void QovConnectionNacl::onWriteBytesBegin(std::int32_t result,
                                          const qov::RefPtr<qov::IBuffer>& buffer,
                                          std::size_t size) {
  QOV_CHECK(buffer);
  QOV_CHECK(buffer->getRangeLength() > 0);
  QOV_CHECK(buffer->getRangeStart() != nullptr);
  QOV_CHECK(!isCompletionPending(result));
  if (isError(result)) {
    handOn(writeEnd(this, buffer, size), result);
    return;
  }
  QOV_CHECK(isOnMainThread());
  const qov::RefPtr<ISocket> socket(getSocket());
  if (!socket) {
    handOn(writeEnd(this, buffer, size), PP_ERROR_FAILED);
    return;
  }
  std::unique_ptr<Callback> end(writeEnd(this, buffer, size));
  const std::int32_t begun = socket->writeBytesAsyncBegin(
      buffer.get(), end->completion(PP_COMPLETIONCALLBACK_FLAG_OPTIONAL));
  handOn(end.release(), begun);
}

void QovConnectionNacl::onWriteBytesEnd(std::int32_t result, std::size_t size) {
  QOV_CHECK(!isCompletionPending(result));
  qov::RefPtr<qov::IBuffer> buffer;
  if (isOnMainThread()) {
    const qov::RefPtr<ISocket> socket(getSocket());
    if (socket) buffer = qov::RefPtr<qov::IBuffer>(socket->writeBytesAsyncEnd(result));
  }
  std::size_t written = 0;
  if (buffer) {
    const std::size_t rest = static_cast<std::size_t>(buffer->getRangeLength());
    QOV_CHECK(rest <= size);
    // The socket returns the buffer with its range set to the unsent rest, so written is size
    // minus rest; e.g. size 4096 with 1096 left gives 3000. A null buffer reports 0.
    written = size - rest;
  }
  reportWritten(buffer.get(), written);
}

std::int32_t QovConnectionNacl::getSocketHandle() {
  qov::ScopedLock lock(mutex_);
  return socketHandle_;
}

void QovConnectionNacl::onCallback(void* userData, std::int32_t result) {
  QOV_CHECK(userData != nullptr);
  // Taking ownership here deletes the Callback after it runs, whatever the outcome.
  const std::unique_ptr<Callback> callback(static_cast<Callback*>(userData));
  // tRunning is saved and restored because an end run at once by handOn nests a second onCallback
  // inside this one.
  Callback* const outer = tRunning;
  tRunning = callback.get();
  try {
    callback->run(result);
  } catch (const std::exception& e) {
    qov::writeErrorLine(__FILE__, __LINE__, "onCallback", e.what());
    // The failure is logged and the owed end reported unless already settled; no exception leaves
    // onCallback.
    callback->fail();
  } catch (...) {
    qov::writeErrorLine(__FILE__, __LINE__, "onCallback", "unknown exception");
    callback->fail();
  }
  tRunning = outer;
}

void QovConnectionNacl::post(Callback* callback) {
  // If the post fails, the dispatcher runs the step at once with PP_ERROR_FAILED, which every
  // begin treats as its error path.
  dispatcher_.dispatch(callback->completion(PP_COMPLETIONCALLBACK_FLAG_NONE));
}

void QovConnectionNacl::handOn(Callback* end, std::int32_t begun) {
  // From here the end runs exactly once, whoever runs it.
  settleRunning();
  // A pending result leaves the end to the browser, which runs it on completion. Any other result
  // means the browser will not run the optional callback, so it runs here, nested in the current
  // onCallback.
  if (!isCompletionPending(begun)) end->completion(PP_COMPLETIONCALLBACK_FLAG_OPTIONAL).Run(begun);
}

std::int32_t QovConnectionNacl::createSocket() {
  return socketProvider_.createSocket();
}

void QovConnectionNacl::setSocketHandle(std::int32_t handle) {
  qov::ScopedLock lock(mutex_);
  // A connection stores at most one socket handle.
  QOV_CHECK(socketHandle_ == 0);
  socketHandle_ = handle;
}

// findSocket returns a reference the caller must release; every caller adopts it into a RefPtr.
ISocket* QovConnectionNacl::getSocket() {
  return socketProvider_.findSocket(getSocketHandle());
}

void QovConnectionNacl::destroySocket(std::int32_t handle) {
  ISocketManager* manager = socketProvider_.getSocketManager();
  if (manager != nullptr) manager->destroySocket(handle);
}

void QovConnectionNacl::dropFailedSocket() {
  // Off the main thread the socket manager is not touched.
  if (!isOnMainThread()) return;
  const std::int32_t handle = getSocketHandle();
  // The manager keeps a socket that is connecting or connected.
  if (handle != 0) destroySocket(handle);
}

bool QovConnectionNacl::isOnMainThread() {
  return dispatcher_.currentThread() == IDispatcher::kMainThread;
}

void QovConnectionNacl::reportConnected(QovBearerError code) {
  // The listener is called under the mutex, so detachListeners waits for it. Settling afterwards
  // marks the running callback's owed end as reported.
  qov::ScopedLock lock(mutex_);
  if (connectorListener_) connectorListener_->onConnected(code);
  settleRunning();
}

void QovConnectionNacl::reportRead(qov::IBuffer* buffer, std::size_t count) {
  qov::ScopedLock lock(mutex_);
  if (readerListener_) readerListener_->onRead(buffer, count);
  settleRunning();
}

void QovConnectionNacl::reportWritten(qov::IBuffer* buffer, std::size_t count) {
  qov::ScopedLock lock(mutex_);
  if (writerListener_) writerListener_->onWritten(buffer, count);
  settleRunning();
}

}  // namespace nacl
