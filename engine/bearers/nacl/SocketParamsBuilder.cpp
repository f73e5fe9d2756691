/*
 * Turns parsed command fields into SocketParams. The type becomes TCP only on an exact text match,
 * the host is the decoded address field, and the port is kept only when its number lies between 0
 * and 65535.
 */
#include "bearers/nacl/SocketParamsBuilder.h"

#include <sstream>

#include "bearers/nacl/NaclTcpNames.h"

namespace nacl {

namespace {

constexpr std::int32_t kDecoded = 1;
constexpr std::int32_t kText = 0;
constexpr std::int64_t kMaxPort = 65535;

}  // namespace

SocketParams SocketParamsBuilder::build() {
  SocketParams params;
  if (parser_.getField(kTypeField, kText) == kNaclTcpType) params.setType(SocketTypeTcp);
  params.setHost(parser_.getField(kAddressField, kDecoded));
  // Range-checked in 64 bits: a negative number must not wrap into a port.
  const std::int64_t port = toNumber(parser_.getField(kPortField, kText));
  // For example, -5 or 70000 leaves the default port 0.
  if (port >= 0 && port <= kMaxPort) params.setPort(static_cast<std::uint16_t>(port));
  return params;
}

std::int64_t SocketParamsBuilder::toNumber(const std::string& text) {
  if (text.empty()) return 0;
  std::istringstream in(text);
  std::int64_t value = 0;
  // Text without a leading number, or one too large for 64 bits, gives 0; "80x" gives 80.
  if (!(in >> value)) return 0;
  return value;
}

}  // namespace nacl
