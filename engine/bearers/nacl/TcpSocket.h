// One TCP connection through the browser's private socket interface: a small
// state machine over pp::TCPSocketPrivate that begins a connect, a read or a
// write when its states allow, keeps the pooled buffer the browser fills or
// drains meanwhile, and at the end trims the buffer's range to what moved
// and hands the buffer back.
//
// The socket never runs its caller's callback: it passes it to the browser,
// and the caller calls the matching end operation with the result, itself
// when a begin did not return pending. Every connection-state change is told
// to the listener (the socket manager, not owned), which drops the socket
// once it is Disconnected.
//
// Main thread only, reference count included (not thread-safe). Every caller
// holds a reference of its own across a call: a state change may make the
// manager drop its reference meanwhile.
#ifndef NACL_TCPSOCKET_H
#define NACL_TCPSOCKET_H

#include <cstdint>

#include "bearers/nacl/ISocket.h"
#include "bearers/nacl/ISocketListener.h"
#include "bearers/nacl/SocketAddress.h"
#include "common/IBuffer.h"
#include "common/RefCount.h"
#include "common/RefPtr.h"
#include "pp/CompletionCallback.h"
#include "pp/InstanceHandle.h"
#include "pp/TCPSocketPrivate.h"

namespace nacl {

class TcpSocket : public ISocket {
 public:
  // A new socket for `instance` carrying one reference for the caller, or
  // null when the browser offers no TCP socket interface.
  static TcpSocket* create(const pp::InstanceHandle& instance, ISocketListener* listener);

  // -2 unless NotConnected. A pending or OK result moves to Connecting; an
  // error leaves NotConnected, so the connect may be begun again. A host
  // holding a NUL byte is refused with PP_ERROR_BADARGUMENT: the browser
  // takes C text and would connect to a prefix of it.
  std::int32_t connectAsyncBegin(const SocketAddress& address,
                                 const pp::CompletionCallback& callback) override;
  // From Connecting: OK gives Connected, an error NotConnected; from any
  // other state nothing changes. Returns the connection state.
  std::int32_t connectAsyncEnd(std::int32_t result) override;

  std::int32_t getSocketId() override { return socket_.pp_resource(); }
  std::int32_t getConnectionState() override { return connectionState_; }
  std::int32_t getReadState() override { return readState_; }
  std::int32_t getWriteState() override { return writeState_; }

  int addRef() override;
  // Deletes the socket when the count reaches 0.
  int release() override;

  // Closes the browser socket in any state but Disconnected, aborting a
  // pending connect, read or write (their callbacks still run, with
  // PP_ERROR_ABORTED), and ends Disconnected.
  void disconnect() override;

  // -2 unless Connected with no read in flight. Otherwise the socket holds
  // its own reference on `buffer` and reads into its range. A pending or OK
  // result puts the read in flight; an error drops the buffer.
  std::int32_t readBytesAsyncBegin(qov::IBuffer* buffer,
                                   const pp::CompletionCallback& callback) override;
  // With no read in flight: hands back whatever buffer is held (usually
  // none). Otherwise ends the read: n bytes for an OK result (0 makes the
  // socket Disconnected), 0 for an error; the range becomes its first n
  // bytes. The buffer always leaves the socket with the returned reference.
  qov::IBuffer* readBytesAsyncEnd(std::int32_t result) override;
  // The twin of readBytesAsyncBegin, except that an error keeps the buffer
  // for the next writeBytesAsyncEnd to hand back unchanged.
  std::int32_t writeBytesAsyncBegin(qov::IBuffer* buffer,
                                    const pp::CompletionCallback& callback) override;
  // The twin of readBytesAsyncEnd; the range start moves forward by n, so the
  // range holds the bytes not yet sent.
  qov::IBuffer* writeBytesAsyncEnd(std::int32_t result) override;

  // Store a state; an invalid one is a failed check. A change of the
  // connection state is told to the listener after it is stored.
  void setConnectionState(std::int32_t state);
  void setReadState(std::int32_t state);
  void setWriteState(std::int32_t state);

 private:
  TcpSocket(const pp::InstanceHandle& instance, ISocketListener* listener);
  // Releases the write buffer, then the read buffer, then the browser
  // socket (which aborts what is still pending).
  ~TcpSocket() override;

  qov::RefCount refs_;
  std::int32_t connectionState_;
  std::int32_t readState_;
  std::int32_t writeState_;
  pp::TCPSocketPrivate socket_;
  qov::RefPtr<qov::IBuffer> readBuffer_;   // only while a read is in flight
  qov::RefPtr<qov::IBuffer> writeBuffer_;  // while a write is in flight, or refused
  ISocketListener* const listener_;
};

}  // namespace nacl

#endif  // NACL_TCPSOCKET_H
