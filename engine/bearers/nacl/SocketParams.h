// The socket parameters of one bearer connection, read from its command
// string: kind, host and port. A value, copied freely; any thread.
#ifndef NACL_SOCKETPARAMS_H
#define NACL_SOCKETPARAMS_H

#include <cstdint>
#include <string>

namespace nacl {

// Socket kinds; TCP is the only one.
enum SocketType : std::int32_t {
  SocketTypeNone = 0,
  SocketTypeTcp = 1,
};

class SocketParams {
 public:
  // Kind 0, empty host, port 0.
  SocketParams();

  std::int32_t getType() const { return type_; }
  void setType(std::int32_t type) { type_ = type; }
  // A copy: host bytes may hold anything the page sent.
  std::string getHost() const { return host_; }
  void setHost(const std::string& host) { host_ = host; }
  std::uint16_t getPort() const { return port_; }
  void setPort(std::uint16_t port) { port_ = port; }

 private:
  std::int32_t type_;
  std::string host_;
  std::uint16_t port_;
};

}  // namespace nacl

#endif  // NACL_SOCKETPARAMS_H
