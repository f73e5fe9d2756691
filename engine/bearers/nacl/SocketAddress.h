// Where a socket connects: host text and TCP port. A value, copied freely;
// any thread.
#ifndef NACL_SOCKETADDRESS_H
#define NACL_SOCKETADDRESS_H

#include <cstdint>
#include <string>

#include "bearers/nacl/SocketParams.h"

namespace nacl {

class SocketAddress {
 public:
  SocketAddress();
  SocketAddress(const std::string& host, std::uint16_t port);
  // The host and port of `params`.
  explicit SocketAddress(const SocketParams& params);

  std::string getHost() const { return host_; }
  std::uint16_t getPort() const { return port_; }

 private:
  std::string host_;
  std::uint16_t port_;
};

}  // namespace nacl

#endif  // NACL_SOCKETADDRESS_H
