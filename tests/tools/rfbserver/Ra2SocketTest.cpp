// RA2 with the 4.x dialect over a real socket: the session runs on its own
// thread over FdTransport as the test program runs it, the canned client
// writes its bytes and reads everything back until the server hangs up.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "Ra2Client.h"
#include "rfbserver/Transport.h"

namespace rfbserver {
namespace {

using namespace rfbtest;

TEST(Ra2SocketTest, SealedFramedSessionWithAPing) {
  int fds[2];
  ASSERT_EQ(0, ::socketpair(AF_UNIX, SOCK_STREAM, 0, fds));
  const Client c{5, 4, 1};
  const Keys k(5);
  MessageLog log;
  HandshakeOutcome outcome = HandshakeOutcome::Refused;
  std::thread server([&] {
    FdTransport t(fds[0]);
    ServerSession4 s(serverConfig(c), dialect(5), &t, &t, &log);
    try {
      outcome = s.handshake();
      s.serveLive([](Image&) { return false; });
    } catch (const std::exception& e) {
      ADD_FAILURE() << e.what();
    }
    t.close();
  });

  const Bytes in = B()(clientBytes(c))(seal(k.c2s, 3, framed(B()({0, 2, 0, 0, 1, 0, 0, 0, 0}))))(
      seal(k.c2s, 4, framed(B()({0, 3, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0}))))(
      seal(k.c2s, 5, framed(B()({0, 20, 0x20, 0xcc, 0xd7, 0x21, 0}))));
  FdTransport client(fds[1]);
  client.write(in.data(), in.size());
  ::shutdown(fds[1], SHUT_WR);
  Bytes out(1 << 16);
  size_t got = 0, n;
  while ((n = client.readSome(out.data() + got, out.size() - got)) > 0) got += n;
  out.resize(got);
  server.join();

  EXPECT_EQ(HandshakeOutcome::Ready, outcome);
  Reader r(out);
  r.take(12 + 2 + 132 + 2 + 64);
  EXPECT_EQ(dump(sha(128, k.serverWire, k.clientWire)), dump(r.open(k.s2c, 0)));
  EXPECT_EQ(dump(B()({1})), dump(r.open(k.s2c, 1)));
  EXPECT_EQ(dump(B()({0, 0, 0, 0})), dump(r.open(k.s2c, 2)));
  EXPECT_EQ(dump(framed(B()({0, 16, 0, 2, 0, 3})(kPixelFormat)({1})("t"))), dump(r.open(k.s2c, 3)));
  EXPECT_EQ(dump(framed(B()({0, 4}))), dump(r.open(k.s2c, 4)));
  EXPECT_EQ(2u + 10 + 24, r.open(k.s2c, 5).size());
  EXPECT_EQ(dump(framed(B()({0, 5}))), dump(r.open(k.s2c, 6)));
  EXPECT_EQ(dump(framed(B()({0, 20, 0x20, 0xcc, 0xd7, 0x21, 1}))), dump(r.open(k.s2c, 7)));
  EXPECT_TRUE(r.done());
  EXPECT_EQ(1u, log.ofType(msg4::kSync).size());
}

}  // namespace
}  // namespace rfbserver
