// The session over a real socketpair on a helper thread, and the loopback
// listener, with the test playing the client.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <thread>

#include "TestBytes.h"
#include "rfbserver/Listener.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;

// A single send must take every byte. MSG_NOSIGNAL turns a closed peer into an error return rather
// than SIGPIPE. A failed ASSERT here leaves only this helper, not the test.
void sendAll(int fd, const Bytes& bytes) {
  ASSERT_EQ(::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL),
            static_cast<ssize_t>(bytes.size()));
}

// readExact blocks until all n bytes arrive, so each call also orders the test against the server
// thread.
Bytes receive(int fd, size_t n) {
  Bytes out(n);
  FdTransport t(fd, false);
  readExact(t, out.data(), n);
  return out;
}

TEST(SocketTest, ScriptedSessionOverASocketpair) {
  int fds[2];
  ASSERT_EQ(::socketpair(AF_UNIX, SOCK_STREAM, 0, fds), 0);
  MessageLog log;
  ServerConfig c;
  c.width = 1;
  c.height = 1;
  c.name = "";
  c.pixelFormat = PixelFormat::rgb332();
  // The thread captures c and log by reference; the join before the test ends keeps them alive for
  // it.
  std::thread server([&] {
    FdTransport t(fds[0]);
    ServerSession s(c, &t, &t, &log);
    if (s.handshake() != HandshakeOutcome::Ready) return;
    s.run({step::Fill{Rect{0, 0, 1, 1}, rgb(0, 0, 255)},
           step::AwaitMessage{clientmsg::kFramebufferUpdateRequest}, step::Split{{1}},
           step::Update{{RectSpec::pixels(encoding::kRaw, Rect{0, 0, 1, 1})}, {}}, step::Drain{}});
  });
  const int client = fds[1];
  EXPECT_EQ(dump(receive(client, 12)), dump(B()("RFB 003.008\n")));
  sendAll(client, B()("RFB 003.008\n"));
  // There is one security type, type 1. The client picks it, and the 4-byte result of 0 that
  // follows means success.
  EXPECT_EQ(dump(receive(client, 2)), dump(B()({1, 1})));
  sendAll(client, B()({1}));
  EXPECT_EQ(dump(receive(client, 4)), dump(B()({0, 0, 0, 0})));
  sendAll(client, B()({1}));
  EXPECT_EQ(receive(client, 24).size(), 24u);  // ServerInit with an empty name
  // A 1 x 1 FramebufferUpdateRequest satisfies AwaitMessage. The KeyEvent carrying key 0x41 is
  // left for Drain to read and log.
  sendAll(client, B()({3, 0, 0, 0, 0, 0, 0, 1, 0, 1})({4, 1, 0, 0, 0, 0, 0, 0x41}));
  // The 17 bytes are a 4-byte header, a 12-byte Raw rectangle header and one 3-3-2 pixel. Blue (0,
  // 0, 255) is 3 in that pixel. Split{{1}} only changes how the bytes are written.
  EXPECT_EQ(dump(receive(client, 17)),
            dump(B()({0, 0, 0, 1})({0, 0, 0, 0, 0, 1, 0, 1, 0, 0, 0, 0})({3})));
  ::shutdown(client, SHUT_WR);
  server.join();
  ::close(client);
  ASSERT_EQ(log.size(), 2u);
  EXPECT_EQ(log.all()[1].key, 0x41u);
}

// Port 0 lets the system pick a free port, which port() then reports.
TEST(SocketTest, ListenerServesLoopbackUntilStopped) {
  Listener listener(0);
  ASSERT_GT(listener.port(), 0);
  MessageLog log;
  std::thread serving([&] {
    listener.serve([&](int fd) {
      FdTransport t(fd, false);
      ServerSession s(ServerConfig{}, &t, &t, &log);
      try {
        if (s.handshake() == HandshakeOutcome::Ready) s.drain();
      } catch (const std::exception&) {
        // Stopping shuts the connection down under the session.
      }
    });
  });
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in addr{};
  addr.sin_family = AF_INET;
  addr.sin_port = htons(static_cast<uint16_t>(listener.port()));
  addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
  EXPECT_EQ(dump(receive(fd, 12)), dump(B()("RFB 003.008\n")));
  sendAll(fd, B()("RFB 003.008\n")({}));
  EXPECT_EQ(dump(receive(fd, 2)), dump(B()({1, 1})));
  // This sends the security choice 1, a ClientInit of 0 and a PointerEvent with mask 0 at x 7, y
  // 9.
  sendAll(fd, B()({1})({0})({5, 0, 0, 7, 0, 9}));
  // These are ServerInit's 24 fixed bytes plus the 16 bytes of the default name, read and dropped.
  receive(fd, 4 + 24 + 16);  // result, ServerInit
  // Waiting for the logged PointerEvent keeps stop from cutting the session before it records the
  // event.
  ASSERT_TRUE(log.waitForCount(1, std::chrono::seconds(10)));
  listener.stop();
  serving.join();
  char byte;
  // A return of 0 from recv is an orderly end of stream.
  EXPECT_EQ(::recv(fd, &byte, 1, 0), 0);  // the server side is gone
  ::close(fd);
  EXPECT_EQ(log.all()[0].x, 7);
}

}  // namespace
}  // namespace rfbserver
