/*
 * Builds socket addresses from an explicit host and port or from socket parameters; the default is
 * an empty host with port 0.
 */
#include "bearers/nacl/SocketAddress.h"

namespace nacl {

SocketAddress::SocketAddress() : port_(0) {}

SocketAddress::SocketAddress(const std::string& host, std::uint16_t port)
    : host_(host), port_(port) {}

SocketAddress::SocketAddress(const SocketParams& params)
    : host_(params.getHost()), port_(params.getPort()) {}

}  // namespace nacl
