// Seeds of the command-string target: the strings the engine's connect and
// listen entries build, and the NACL_TCP strings the page gives for a
// loopback server, written by the same writers as the session tests use.
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "plat/DString.h"
#include "seeds/SeedWriter.h"
#include "support/session/TcpServer.h"
#include "viewersdk/commandstring/CommandString.h"

QV_FUZZ_SEEDS(sdk_commandstring) {
  using qovviewersdk::CommandString;
  const std::vector<std::string> addresses = {"host",        "host:1",  "host::5901",
                                              "[::1]",       "[::1]:7", "[fe80::1]::443",
                                              "10.0.0.1:99", "h:+0100"};
  std::vector<std::string> strings;
  for (const std::string& address : addresses) {
    plat::DString built;
    CommandString::buildConnectString(built, address.c_str());
    strings.push_back(built.c_str());
  }
  for (uint16_t port : {0, 5500, 65535}) {
    plat::DString built;
    CommandString::buildListenString(built, port);
    strings.push_back(built.c_str());
  }
  strings.push_back(support::naclTcpCommandString("127.0.0.1", 5900));
  strings.push_back(support::naclTcpCommandString("server.test", 65535));
  strings.push_back(support::naclTcpCommandString(std::string("\0\xff", 2), 0));

  int i = 0;
  for (const std::string& text : strings) {
    fuzz::InputBuilder b;
    b.u8(0).append(text);
    out.seed("parse-" + std::to_string(i++), b.bytes());
  }
  i = 0;
  for (const std::string& address : addresses) {
    fuzz::InputBuilder b;
    b.u8(1).append(address);
    out.seed("connect-" + std::to_string(i++), b.bytes());
  }
  fuzz::InputBuilder listen;
  listen.u8(2).u16(5901);
  out.seed("listen", listen.bytes());
}
