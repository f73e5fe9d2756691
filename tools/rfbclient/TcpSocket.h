// rfbclient::TcpSocket: a connected, non-blocking TCP socket to a server,
// made within a time limit. Owns the descriptor and closes it when
// destroyed. One thread.
#ifndef RFBCLIENT_TCPSOCKET_H
#define RFBCLIENT_TCPSOCKET_H

#include <string>

namespace rfbclient {

class TcpSocket {
 public:
  // Looks host up (a name or an IPv4/IPv6 address) and connects to the
  // first address that answers within timeoutMs in all. Throws
  // std::runtime_error "cannot connect to HOST:PORT: reason".
  TcpSocket(const std::string& host, int port, int timeoutMs);
  ~TcpSocket();

  TcpSocket(const TcpSocket&) = delete;
  TcpSocket& operator=(const TcpSocket&) = delete;

  int fd() const { return fd_; }
  // The peer's address as text ("127.0.0.1:5900", "[::1]:5900").
  const std::string& peer() const { return peer_; }

  // Waits up to timeoutMs for data (or the peer's close); false on time-out.
  bool waitReadable(int timeoutMs) const;

 private:
  int fd_ = -1;
  std::string peer_;
};

}  // namespace rfbclient

#endif  // RFBCLIENT_TCPSOCKET_H
