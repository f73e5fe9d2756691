// The NACL_TCP bearer end to end on loopback: the engine's bearer socket on
// a viewer thread, the browser socket stand-in on a loop thread, beside
// their limits in the same run.
//
//  - Reading: 64 KiB units taken through BearerInStream from a peer that
//    keeps the stream full, beside the stand-in socket alone (64 KiB reads
//    on its own loop thread) and a bare loopback pair (blocking recv). Each
//    NACL_TCP chunk costs two thread hops, one control-queue delivery and one
//    copy into the stream's buffer.
//  - Round trip: a 6-byte message written, echoed by the server and read
//    back, beside a bare socket ping-pong with the same server and two
//    main-thread hops alone (post to the loop, queue back to the viewer).
//  - Writing: many small flushes (64-byte messages) and 1 MiB blocks to a
//    server that drains, beside bare blocking sends of the same sizes. Only
//    one 4 KiB write is in flight at a time, so the bearer's rate is bounded
//    by one hop round trip per 4 KiB.
//
// Every case runs on real time: the work is spread over threads.
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "pp/CompletionCallback.h"
#include "pp/Core.h"
#include "pp/Instance.h"
#include "pp/Module.h"
#include "pp/TCPSocketPrivate.h"
#include "support/nacltcp/BearerSession.h"
#include "support/nacltcp/LoopbackServer.h"
#include "support/nacltcp/TwoThreadHarness.h"
#include "support/pp/CompletionWaiter.h"
#include "support/pp/Loopback.h"
#include "support/pp/PluginHost.h"

namespace {

using support::BearerSession;
using support::LoopbackServer;
using support::TwoThreadHarness;
using Viewer = TwoThreadHarness::Viewer;

constexpr size_t kChunk = 64 * 1024;
constexpr size_t kMessage = 6;
constexpr size_t kSmall = 64;
constexpr size_t kBlock = 1 << 20;

// Keeps a connected descriptor's stream full from a thread of its own.
class Feeder {
 public:
  explicit Feeder(int fd) : fd_(fd), thread_([this] { run(); }) {}
  ~Feeder() {
    stop_ = true;
    shutdown(fd_, SHUT_RDWR);  // wakes a blocked send
    thread_.join();
  }

 private:
  void run() {
    const std::vector<char> chunk(kChunk, 'f');
    while (!stop_.load()) {
      if (send(fd_, chunk.data(), chunk.size(), MSG_NOSIGNAL) <= 0) return;
    }
  }

  const int fd_;
  std::atomic<bool> stop_{false};
  std::thread thread_;
};

// A bare blocking TCP connection to 127.0.0.1:port.
int connectBare(std::uint16_t port) {
  const int fd = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = htons(port);
  if (connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    close(fd);
    return -1;
  }
  const int one = 1;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  return fd;
}

// Runs `body` on the viewer thread with a connected NACL_TCP session to
// `port`.
template <typename Body>
void withSession(benchmark::State& state, std::uint16_t port, Body body) {
  TwoThreadHarness harness;
  harness.onViewer([&](Viewer& v) {
    BearerSession session(v, "127.0.0.1", port, &QovBearerNaclTcpSocketInitialize);
    if (!session.connect().empty()) {
      state.SkipWithError("connect failed");
      return;
    }
    body(v, session);
  });
}

// Takes `count` bytes from the session's input stream, in place.
bool take(Viewer& v, BearerSession& session, size_t count) {
  rdr::InStream& in = session.socket().getInStream();
  while (count > 0) {
    in.setCheckpoint();
    if (in.check(false, 1)) {
      const size_t n = std::min(in.avail(), count);
      in.advanceTo(in.cursor() + n);
      count -= n;
    } else if (!v.runner.runNext()) {
      return false;
    }
  }
  in.setCheckpoint();
  return true;
}

// Hands every buffered byte to the bearer, running ends as they come.
bool flush(Viewer& v, BearerSession& session) {
  qovviewersdk::BearerOutStream& out = session.socket().getOutStream();
  while (!out.writeBuffered()) {
    if (!v.runner.runNext()) return false;
  }
  return true;
}

void BM_NaclTcpRead64K(benchmark::State& state) {
  support::LoopbackListener listener;
  withSession(state, listener.port(), [&](Viewer& v, BearerSession& session) {
    const int peer = listener.accept();
    {
      Feeder feeder(peer);
      for (auto _ : state) {
        if (!take(v, session, kChunk)) {
          state.SkipWithError("read stalled");
          break;
        }
      }
    }
    close(peer);
  });
  state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_NaclTcpRead64K)->UseRealTime();

void BM_StandInRead64K(benchmark::State& state) {
  support::PluginHost host;
  pp::Instance instance(1);
  support::LoopbackListener listener;
  std::unique_ptr<pp::TCPSocketPrivate> socket(
      new pp::TCPSocketPrivate(pp::InstanceHandle(&instance)));
  support::CompletionWaiter waiter(host);
  if (waiter.wait(socket->Connect("127.0.0.1", listener.port(), waiter.callback())) != PP_OK) {
    state.SkipWithError("connect failed");
    return;
  }
  const int peer = listener.accept();
  std::vector<char> buffer(kChunk);
  std::int64_t bytes = 0;
  {
    Feeder feeder(peer);
    for (auto _ : state) {
      const std::int32_t got = waiter.wait(
          socket->Read(buffer.data(), static_cast<std::int32_t>(kChunk), waiter.callback()));
      if (got <= 0) {
        state.SkipWithError("read failed");
        break;
      }
      bytes += got;
    }
    socket.reset();
    host.drain();
  }
  close(peer);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StandInRead64K)->UseRealTime();

void BM_BareRead64K(benchmark::State& state) {
  support::LoopbackListener listener;
  const int client = connectBare(listener.port());
  const int peer = listener.accept();
  std::vector<char> buffer(kChunk);
  std::int64_t bytes = 0;
  {
    Feeder feeder(peer);
    for (auto _ : state) {
      const ssize_t got = recv(client, buffer.data(), buffer.size(), 0);
      if (got <= 0) {
        state.SkipWithError("recv failed");
        break;
      }
      bytes += got;
    }
  }
  close(client);
  close(peer);
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BareRead64K)->UseRealTime();

void BM_NaclTcpRoundTrip6(benchmark::State& state) {
  LoopbackServer server;
  withSession(state, server.port(), [&](Viewer& v, BearerSession& session) {
    const char message[kMessage] = {'k', 'e', 'y', 'e', 'v', 't'};
    for (auto _ : state) {
      session.socket().getOutStream().writeBytes(message, kMessage);
      if (!flush(v, session) || !take(v, session, kMessage)) {
        state.SkipWithError("round trip stalled");
        break;
      }
    }
  });
}
BENCHMARK(BM_NaclTcpRoundTrip6)->UseRealTime()->Unit(benchmark::kMicrosecond);

void BM_BarePingPong6(benchmark::State& state) {
  LoopbackServer server;
  const int client = connectBare(server.port());
  const char message[kMessage] = {'k', 'e', 'y', 'e', 'v', 't'};
  char back[kMessage];
  for (auto _ : state) {
    if (send(client, message, kMessage, MSG_NOSIGNAL) != kMessage ||
        recv(client, back, kMessage, MSG_WAITALL) != kMessage) {
      state.SkipWithError("ping-pong failed");
      break;
    }
  }
  close(client);
}
BENCHMARK(BM_BarePingPong6)->UseRealTime()->Unit(benchmark::kMicrosecond);

// Viewer thread to main thread and back, as a bearer's begin and end travel:
// a call posted through the core, which queues an end for the viewer.
void BM_TwoMainThreadHops(benchmark::State& state) {
  TwoThreadHarness harness;
  harness.onViewer([&](Viewer& v) {
    pp::Core* core = pp::Module::Get()->core();
    auto onMain = [](void* data, std::int32_t) {
      static_cast<Viewer*>(data)->callbacks.onConnectEnd(QovBearerErrorNone);
    };
    for (auto _ : state) {
      core->CallOnMainThread(0, pp::CompletionCallback(onMain, &v), 0);
      if (!v.runner.runNext()) {
        state.SkipWithError("no end came back");
        break;
      }
    }
  });
}
BENCHMARK(BM_TwoMainThreadHops)->UseRealTime()->Unit(benchmark::kMicrosecond);

LoopbackServer::Options draining() {
  LoopbackServer::Options options;
  options.mode = LoopbackServer::Mode::kDrain;
  return options;
}

// 64-byte messages, each flushed at once; ends are run when they have come,
// and a backlog over 64 KiB is drained first, as the engine's output would.
void BM_NaclTcpWriteSmallFlushes(benchmark::State& state) {
  LoopbackServer server(draining());
  withSession(state, server.port(), [&](Viewer& v, BearerSession& session) {
    qovviewersdk::BearerOutStream& out = session.socket().getOutStream();
    const std::string message(kSmall, 'm');
    for (auto _ : state) {
      out.writeBytes(message.data(), kSmall);
      out.writeBuffered();
      v.runner.runOnce();
      if (out.unsent() > 64 * 1024 && !flush(v, session)) {
        state.SkipWithError("write stalled");
        break;
      }
    }
    flush(v, session);
  });
  state.SetBytesProcessed(state.iterations() * kSmall);
}
BENCHMARK(BM_NaclTcpWriteSmallFlushes)->UseRealTime();

void BM_NaclTcpWrite1MiB(benchmark::State& state) {
  LoopbackServer server(draining());
  withSession(state, server.port(), [&](Viewer& v, BearerSession& session) {
    const std::string block(kBlock, 'b');
    for (auto _ : state) {
      session.socket().getOutStream().writeBytes(block.data(), kBlock);
      if (!flush(v, session)) {
        state.SkipWithError("write stalled");
        break;
      }
    }
  });
  state.SetBytesProcessed(state.iterations() * kBlock);
}
BENCHMARK(BM_NaclTcpWrite1MiB)->UseRealTime();

void BM_BareSend(benchmark::State& state) {
  const size_t size = static_cast<size_t>(state.range(0));
  LoopbackServer server(draining());
  const int client = connectBare(server.port());
  const std::string bytes(size, 's');
  for (auto _ : state) {
    if (send(client, bytes.data(), size, MSG_NOSIGNAL) != static_cast<ssize_t>(size)) {
      state.SkipWithError("send failed");
      break;
    }
  }
  close(client);
  state.SetBytesProcessed(state.iterations() * static_cast<std::int64_t>(size));
}
BENCHMARK(BM_BareSend)->Arg(kSmall)->Arg(kBlock)->UseRealTime();

}  // namespace
