// The NACL_TCP bearer end to end: the engine's bearer socket on a viewer
// thread, the bearer loaded through the engine's bearer cache, the browser
// socket stand-in on a loop thread, and a server on 127.0.0.1. Byte-exact
// echoes, partial writes, the peer closing, failed connects, destruction
// while an operation is pending, many connect-destroy cycles, and the thread
// rules: begins on the viewer thread, ends and socket calls on the loop
// thread, the viewer thread never waiting for the loop, nothing reaching the
// engine after DestroyConnection.
#include <gtest/gtest.h>
#include <malloc.h>

#include <algorithm>
#include <chrono>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "pp/PosixTcpSocketBackend.h"
#include "support/nacltcp/BearerSession.h"
#include "support/nacltcp/LoopbackServer.h"
#include "support/nacltcp/SupportingSpy.h"
#include "support/nacltcp/TwoThreadHarness.h"
#include "support/pp/Loopback.h"
#include "viewersdk/socket/BearerSocket.h"

namespace {

using support::LoopbackServer;
using support::SupportingSpy;
using support::TwoThreadHarness;
using Viewer = TwoThreadHarness::Viewer;

std::string pattern(size_t n) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 131 + (i >> 12) + n) & 0xff);
  return s;
}

// One engine connection over NACL_TCP to host:port, loaded through the spy.
class Session : public support::BearerSession {
 public:
  Session(Viewer& viewer, const std::string& host, std::uint16_t port)
      : BearerSession(viewer, host, port, &SupportingSpy::initialize) {}
};

class NaclTcpLoopback : public testing::Test {
 protected:
  static void SetUpTestSuite() { SupportingSpy::setEntry(&QovBearerNaclTcpSocketInitialize); }

  NaclTcpLoopback() {
    SupportingSpy::setThreads(harness.viewerThread(), harness.loopThread());
    SupportingSpy::reset();
  }

  void TearDown() override {
    EXPECT_TRUE(harness.settle());
    const SupportingSpy::Counts counts = SupportingSpy::counts();
    EXPECT_EQ(counts.beginsOffViewer, 0) << "begins run on the viewer thread";
    EXPECT_EQ(counts.endsOffLoop, 0) << "ends run on the loop thread";
    EXPECT_EQ(counts.afterDestroy, 0) << "nothing reaches the engine after DestroyConnection";
    EXPECT_EQ(TwoThreadHarness::transportCallsOffLoop(), 0) << "socket calls on the loop thread";
    EXPECT_EQ(harness.caughtExceptions(), 0u);
    pp::PosixTcpSocketBackend::setSendBufferForTesting(0);
  }

  // Everything closed: no socket kept, the server's side closed, the
  // process's descriptors back at `baseline`.
  void expectAllClosed(LoopbackServer& server, int baseline) {
    EXPECT_TRUE(harness.settle());
    EXPECT_EQ(harness.socketCount(), 0u);
    EXPECT_TRUE(server.waitOpen(0));
    EXPECT_EQ(support::openDescriptorCount(), baseline);
  }

  TwoThreadHarness harness;
};

TEST_F(NaclTcpLoopback, EchoesEveryByteInOrder) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const size_t sizes[] = {1, 4095, 4096, 4097, 65535, 65536, 65537, 1 << 20};
  ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
    for (size_t size : sizes) {
      SCOPED_TRACE(size);
      Session session(v, "127.0.0.1", server.port());
      ASSERT_EQ(session.connect(), "");
      const std::string data = pattern(size);
      EXPECT_TRUE(session.echo(data) == data) << "not byte-exact";
    }
  }));
  EXPECT_GT(SupportingSpy::counts().begins, 0);
  EXPECT_GT(SupportingSpy::counts().ends, 0);
}

TEST_F(NaclTcpLoopback, PartialWritesDeliverEveryByteOnce) {
  // The smallest buffers the system allows, under one write buffer, and a
  // reader that starts late: sends complete in part.
  pp::PosixTcpSocketBackend::setSendBufferForTesting(2048);
  LoopbackServer::Options slow;
  slow.receiveBuffer = 2048;
  slow.stallMs = 50;
  LoopbackServer server(slow);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
    Session session(v, "127.0.0.1", server.port());
    ASSERT_EQ(session.connect(), "");
    const std::string data = pattern(1 << 20);
    EXPECT_TRUE(session.echo(data) == data) << "not byte-exact";
  }));
  EXPECT_GT(SupportingSpy::counts().partialWrites, 0) << "no write completed in part";
}

TEST_F(NaclTcpLoopback, PeerCloseEndsReadsWithDisconnected) {
  LoopbackServer::Options closing;
  closing.mode = LoopbackServer::Mode::kClose;
  LoopbackServer server(closing);
  ASSERT_TRUE(server.ok());
  ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
    Session session(v, "127.0.0.1", server.port());
    ASSERT_EQ(session.connect(), "");
    EXPECT_EQ(session.readUntilFailure(), "read: Disconnected (6)");
    // Every later read fails the same way.
    EXPECT_EQ(session.readUntilFailure(), "read: Disconnected (6)");
  }));
}

TEST_F(NaclTcpLoopback, FailedConnectsKeepTheirCause) {
  support::RefusingPort refusing;
  LoopbackServer server;
  const int baseline = support::openDescriptorCount();
  struct Case {
    const char* host;
    std::uint16_t port;
    const char* failure;
  };
  const Case cases[] = {
      {"127.0.0.1", refusing.port(), "onConnectEndCallback: ConnectionRefused (5)"},
      {"unknown.test", 5900, "onConnectEndCallback: NameLookupFailure (1)"},
      {"", 5900, "onConnectEndCallback: <bearer-defined> (65537)"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.host);
    ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
      Session session(v, c.host, c.port);
      EXPECT_EQ(session.connect(), c.failure);
    }));
    expectAllClosed(server, baseline);
  }
}

TEST_F(NaclTcpLoopback, DestructionWhileAnOperationIsPending) {
  enum class Pending { kConnect, kRead, kWrite };
  struct Case {
    const char* name;
    Pending pending;
  };
  const Case cases[] = {
      {"connect", Pending::kConnect},
      {"read", Pending::kRead},
      {"write", Pending::kWrite},
  };
  pp::PosixTcpSocketBackend::setSendBufferForTesting(4096);
  LoopbackServer::Options holding;
  holding.mode = LoopbackServer::Mode::kHold;
  holding.receiveBuffer = 4096;
  LoopbackServer server(holding);
  ASSERT_TRUE(server.ok());
  const int baseline = support::openDescriptorCount();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SupportingSpy::reset();
    ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
      const char* host = c.pending == Pending::kConnect ? TwoThreadHarness::kHeldName : "127.0.0.1";
      Session session(v, host, server.port());
      if (c.pending == Pending::kConnect) {
        session.establish();
      } else {
        ASSERT_EQ(session.connect(), "");  // the first read is now pending
      }
      if (c.pending == Pending::kWrite) {
        ASSERT_TRUE(session.writeUntilStuck(std::chrono::milliseconds(200)));
      }
      session.destroy();
    }));
    TwoThreadHarness::releaseHeldLookups();
    server.closeAll();
    expectAllClosed(server, baseline);
    EXPECT_EQ(SupportingSpy::counts().afterDestroy, 0);
  }
}

TEST_F(NaclTcpLoopback, ViewerThreadNeverWaitsForTheLoop) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  const int baseline = support::openDescriptorCount();
  std::unique_ptr<Session> connected;
  ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
    connected.reset(new Session(v, "127.0.0.1", server.port()));
    ASSERT_EQ(connected->connect(), "");
  }));
  std::unique_ptr<TwoThreadHarness::LoopHold> hold = harness.holdLoop();
  // Every entry returns while the loop is held.
  const bool returned = harness.onViewer(
      [&](Viewer& v) {
        qovviewersdk::BearerSocket& socket = connected->socket();
        const std::string data = pattern(10000);
        socket.getOutStream().writeBytes(data.data(), data.size());
        EXPECT_FALSE(socket.getOutStream().writeBuffered()) << "4096 bytes went, the rest waits";
        EXPECT_FALSE(socket.getInStream().check(false, 1));
        int32_t handle = 0;
        int32_t flag = 0;
        EXPECT_EQ(socket.getEventHandle(&handle, &flag), QovBearerErrorNone);
        EXPECT_EQ(flag, 0) << "a write is in flight";
        Session other(v, "127.0.0.1", server.port());
        other.establish();
        other.destroy();
        connected->destroy();
      },
      std::chrono::seconds(10));
  hold->release();
  EXPECT_TRUE(returned) << "the viewer thread waited for the loop";
  if (!returned) harness.onViewer([](Viewer&) {});  // let it finish before going on
  ASSERT_TRUE(harness.onViewer([&](Viewer&) { connected.reset(); }));
  expectAllClosed(server, baseline);
}

TEST_F(NaclTcpLoopback, ThousandConnectDestroyCyclesLeaveNothingBehind) {
  LoopbackServer server;
  ASSERT_TRUE(server.ok());
  auto cycles = [&](int count) {
    ASSERT_TRUE(harness.onViewer([&](Viewer& v) {
      for (int i = 0; i < count; ++i) {
        Session session(v, "127.0.0.1", server.port());
        // Every other one is destroyed while it is still connecting.
        if (i % 2 == 0) {
          session.establish();
        } else {
          ASSERT_EQ(session.connect(), "");
        }
        session.destroy();
        v.callbacks.statuses.clear();
      }
    }));
    ASSERT_TRUE(harness.settle());
    ASSERT_TRUE(server.waitOpen(0));
  };
  cycles(50);  // pools, caches and the server reach their working size
  const int descriptors = support::openDescriptorCount();
  const size_t heap = mallinfo2().uordblks;
  cycles(1000);
  EXPECT_EQ(harness.socketCount(), 0u);
  EXPECT_EQ(support::openDescriptorCount(), descriptors);
  const size_t grown = mallinfo2().uordblks > heap ? mallinfo2().uordblks - heap : 0;
  EXPECT_LT(grown, 64u * 1024) << "heap grew by " << grown << " bytes";
  EXPECT_EQ(SupportingSpy::counts().connections, 1050);
}

}  // namespace
