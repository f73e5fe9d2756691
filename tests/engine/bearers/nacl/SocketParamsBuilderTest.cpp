// Reading a connection's socket parameters from its command-string fields:
// the bearer type, the base64 address and the port, including the ports that
// must not wrap into a valid one.
#include "bearers/nacl/SocketParamsBuilder.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <map>
#include <string>
#include <utility>

namespace {

using nacl::SocketParams;
using nacl::SocketParamsBuilder;

// Fields as the engine serves them: mode 0 the text, mode 1 the decoded
// bytes (given here already decoded); an absent field is empty.
class FieldMap : public nacl::ICommandStringParser {
 public:
  std::string getField(const char* name, std::int32_t mode) override {
    auto it = fields.find(std::make_pair(std::string(name), mode));
    return it == fields.end() ? std::string() : it->second;
  }
  std::map<std::pair<std::string, std::int32_t>, std::string> fields;
};

SocketParams build(const char* type, const char* address, const char* port) {
  FieldMap map;
  if (type) map.fields[{"t", 0}] = type;
  if (address) map.fields[{"a", 1}] = address;
  if (port) map.fields[{"p", 0}] = port;
  SocketParamsBuilder builder(map);
  return builder.build();
}

TEST(SocketParamsBuilder, ReadsTypeHostAndPort) {
  struct Case {
    const char* type;
    const char* address;
    const char* port;
    std::int32_t wantType;
    const char* wantHost;
    std::uint16_t wantPort;
  };
  const Case cases[] = {
      {"NACL_TCP", "10.0.0.5", "5900", 1, "10.0.0.5", 5900},
      // Type: exact bytes only; nothing reads it.
      {"nacl_tcp", "10.0.0.5", "5900", 0, "10.0.0.5", 5900},
      {"NACL_TCP ", "10.0.0.5", "5900", 0, "10.0.0.5", 5900},
      {"NACL", "10.0.0.5", "5900", 0, "10.0.0.5", 5900},
      {nullptr, "10.0.0.5", "5900", 0, "10.0.0.5", 5900},
      // Address: absent or not decodable leaves the host empty.
      {"NACL_TCP", nullptr, "5900", 1, "", 5900},
      // Port: the number at the start of the text, 0 to 65535.
      {"NACL_TCP", "h", "65535", 1, "h", 65535},
      {"NACL_TCP", "h", "0", 1, "h", 0},
      {"NACL_TCP", "h", "65536", 1, "h", 0},
      {"NACL_TCP", "h", "-1", 1, "h", 0},
      {"NACL_TCP", "h", "x", 1, "h", 0},
      {"NACL_TCP", "h", "", 1, "h", 0},
      {"NACL_TCP", "h", nullptr, 1, "h", 0},
      {"NACL_TCP", "h", "  5901", 1, "h", 5901},
      {"NACL_TCP", "h", "5902abc", 1, "h", 5902},
      {"NACL_TCP", "h", "+5903", 1, "h", 5903},
      // Negative numbers that would wrap into a port in 32 bits.
      {"NACL_TCP", "h", "-4294961396", 1, "h", 0},
      {"NACL_TCP", "h", "-4294967295", 1, "h", 0},
      {"NACL_TCP", "h", "4294972196", 1, "h", 0},
      // Too large for 64 bits.
      {"NACL_TCP", "h", "99999999999999999999", 1, "h", 0},
      {"NACL_TCP", "h", "-99999999999999999999", 1, "h", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.type ? c.type : "<none>") + " / " + (c.port ? c.port : "<none>"));
    const SocketParams params = build(c.type, c.address, c.port);
    EXPECT_EQ(params.getType(), c.wantType);
    EXPECT_EQ(params.getHost(), c.wantHost);
    EXPECT_EQ(params.getPort(), c.wantPort);
  }
}

TEST(SocketParamsBuilder, HostKeepsEveryByteOfTheAddress) {
  const std::string bytes("a\0b\xff", 4);
  FieldMap map;
  map.fields[{"a", 1}] = bytes;
  SocketParamsBuilder builder(map);
  EXPECT_EQ(builder.build().getHost(), bytes);
}

}  // namespace
