// The browser TCP socket stand-in over loopback, beside the same work done
// with bare non-blocking sockets on one thread (its limit): bytes read in
// 64 KiB requests, bytes written in 4 KiB requests, and the round trip of a
// 6-byte message written, echoed and read back, with and without
// TCP_NODELAY. The socket's share is one loop turn (poll, callback) per
// request on top of the same recv or send.
#include <benchmark/benchmark.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <climits>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "pp/Instance.h"
#include "pp/PosixTcpSocketBackend.h"
#include "pp/TCPSocketPrivate.h"
#include "support/pp/CompletionWaiter.h"
#include "support/pp/Loopback.h"
#include "support/pp/PluginHost.h"

namespace {

// Equal to the chunk that topUp sends, so each turn offers the peer at most one read request's
// worth of data.
constexpr std::int32_t kReadSize = 64 * 1024;
constexpr std::int32_t kWriteSize = 4 * 1024;
constexpr std::int32_t kMessageSize = 6;

void setNonBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK);
}

void setBlocking(int fd) {
  fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
}

// A value of 1 sends small writes at once, and 0 leaves Nagle's algorithm on so they may be
// coalesced. Failures of setsockopt are ignored, as in the fcntl helpers above.
void setNoDelay(int fd, bool on) {
  const int value = on ? 1 : 0;
  setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &value, sizeof value);
}

// Keeps the peer's side of the stream full without blocking.
void topUp(int fd, const std::vector<char>& chunk) {
  // Because the send does not block, it adds whatever fits in the socket buffer (part of the chunk
  // or nothing) and the benchmark loop never stalls. MSG_NOSIGNAL turns a closed peer into an
  // error instead of SIGPIPE. The result is ignored.
  send(fd, chunk.data(), chunk.size(), MSG_DONTWAIT | MSG_NOSIGNAL);
}

// Takes whatever has arrived without blocking.
void drain(int fd, std::vector<char>& sink) {
  // Loops until recv returns 0 (closed) or -1 (for example EAGAIN when empty), so everything
  // already queued is discarded in 1 MiB pieces.
  while (recv(fd, sink.data(), sink.size(), MSG_DONTWAIT) > 0) {
  }
}

// A stand-in socket connected over loopback, and the peer's descriptor.
struct StandInConnection {
  // The no-delay setting is applied before Connect and put back to true afterwards, so only this
  // connection uses the requested value. Connect may finish at once, and the wait happens only
  // when it reports completion pending.
  explicit StandInConnection(bool noDelay) : instance(1) {
    pp::PosixTcpSocketBackend::setNoDelayForTesting(noDelay);
    socket.reset(new pp::TCPSocketPrivate(pp::InstanceHandle(&instance)));
    support::CompletionWaiter connected(host);
    if (socket->Connect("127.0.0.1", listener.port(), connected.callback()) ==
        PP_OK_COMPLETIONPENDING) {
      connected.wait();
    }
    pp::PosixTcpSocketBackend::setNoDelayForTesting(true);
    peer = listener.accept();
    setNoDelay(peer, noDelay);
  }
  // The socket is destroyed first and then host.drain() runs, while the instance and listener
  // still exist. The peer descriptor is closed last.
  ~StandInConnection() {
    socket.reset();
    host.drain();
    if (peer >= 0) close(peer);
  }

  // Declaration order is also construction order. The host and listener exist before the
  // constructor body builds the CompletionWaiter and calls Connect with the listener's port, and
  // they are destroyed after the socket.
  support::PluginHost host;
  pp::Instance instance;
  support::LoopbackListener listener;
  std::unique_ptr<pp::TCPSocketPrivate> socket;
  int peer = -1;
};

// Two connected loopback TCP sockets with nothing in between.
struct BarePair {
  // The client socket stays blocking, so connect returns once the listener has queued the
  // connection, and accept then takes it. The return values of socket and connect are not checked.
  explicit BarePair(bool noDelay) {
    client = socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    address.sin_port = htons(listener.port());
    ::connect(client, reinterpret_cast<sockaddr*>(&address), sizeof address);
    peer = listener.accept();
    setNoDelay(client, noDelay);
    setNoDelay(peer, noDelay);
  }
  ~BarePair() {
    close(client);
    close(peer);
  }

  support::LoopbackListener listener;
  int client = -1;
  int peer = -1;
};

// Each turn tops up the peer and makes one Read. A Read may return less than 64 KiB, so the actual
// byte total is reported rather than iterations times kReadSize.
void BM_StandInRead64K(benchmark::State& state) {
  StandInConnection connection(true);
  std::vector<char> chunk(kReadSize, 'r');
  std::vector<char> buffer(kReadSize);
  support::CompletionWaiter read(connection.host);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    topUp(connection.peer, chunk);
    connection.socket->Read(buffer.data(), kReadSize, read.callback());
    const std::int32_t got = read.wait();
    if (got <= 0) {
      state.SkipWithError("read failed");
      break;
    }
    bytes += got;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StandInRead64K);

void BM_BareRead64K(benchmark::State& state) {
  BarePair pair(true);
  // With the client non-blocking, recv returns -1 when nothing is queued, and only positive counts
  // are added.
  setNonBlocking(pair.client);
  std::vector<char> chunk(kReadSize, 'r');
  std::vector<char> buffer(kReadSize);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    topUp(pair.peer, chunk);
    const ssize_t got = recv(pair.client, buffer.data(), buffer.size(), 0);
    if (got > 0) bytes += got;
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BareRead64K);

// Draining the peer after each Write keeps its receive buffer from filling, which would otherwise
// hold up later writes.
void BM_StandInWrite4K(benchmark::State& state) {
  StandInConnection connection(true);
  std::vector<char> block(kWriteSize, 'w');
  std::vector<char> sink(1 << 20);
  support::CompletionWaiter written(connection.host);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    connection.socket->Write(block.data(), kWriteSize, written.callback());
    const std::int32_t sent = written.wait();
    if (sent <= 0) {
      state.SkipWithError("write failed");
      break;
    }
    bytes += sent;
    drain(connection.peer, sink);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_StandInWrite4K);

void BM_BareWrite4K(benchmark::State& state) {
  BarePair pair(true);
  setNonBlocking(pair.client);
  std::vector<char> block(kWriteSize, 'w');
  std::vector<char> sink(1 << 20);
  std::int64_t bytes = 0;
  for (auto _ : state) {
    // The non-blocking send may take fewer bytes or fail with EAGAIN, and only bytes actually
    // accepted are counted.
    const ssize_t sent = send(pair.client, block.data(), block.size(), MSG_NOSIGNAL);
    if (sent > 0) bytes += sent;
    drain(pair.peer, sink);
  }
  state.SetBytesProcessed(bytes);
}
BENCHMARK(BM_BareWrite4K);

// Write 6 bytes, the peer echoes them, read them back.
void BM_StandInRoundTrip6(benchmark::State& state) {
  const bool noDelay = state.range(0) != 0;
  StandInConnection connection(noDelay);
  // The peer must be blocking so that recv with MSG_WAITALL waits for all 6 bytes instead of
  // returning early.
  setBlocking(connection.peer);
  const char message[kMessageSize] = {'k', 'e', 'y', 'e', 'v', 't'};
  char echo[kMessageSize];
  char back[kMessageSize];
  support::CompletionWaiter written(connection.host);
  support::CompletionWaiter read(connection.host);
  for (auto _ : state) {
    connection.socket->Write(message, kMessageSize, written.callback());
    if (written.wait() != kMessageSize) {
      state.SkipWithError("write failed");
      break;
    }
    if (recv(connection.peer, echo, kMessageSize, MSG_WAITALL) != kMessageSize ||
        send(connection.peer, echo, kMessageSize, MSG_NOSIGNAL) != kMessageSize) {
      state.SkipWithError("echo failed");
      break;
    }
    std::int32_t got = 0;
    // A Read may deliver fewer bytes than asked, so it is repeated until all 6 bytes arrive. A
    // result of 0 or less leaves got short, and that is then reported as a read failure.
    while (got < kMessageSize) {
      connection.socket->Read(back + got, kMessageSize - got, read.callback());
      const std::int32_t n = read.wait();
      if (n <= 0) break;
      got += n;
    }
    if (got != kMessageSize) {
      state.SkipWithError("read failed");
      break;
    }
  }
}
BENCHMARK(BM_StandInRoundTrip6)->Arg(1)->Arg(0)->ArgName("nodelay")->Unit(benchmark::kMicrosecond);

void BM_BareRoundTrip6(benchmark::State& state) {
  BarePair pair(state.range(0) != 0);
  const char message[kMessageSize] = {'k', 'e', 'y', 'e', 'v', 't'};
  char echo[kMessageSize];
  char back[kMessageSize];
  for (auto _ : state) {
    // Both sockets stay blocking, so MSG_WAITALL makes each recv wait for the whole message. The
    // results are not checked here.
    send(pair.client, message, kMessageSize, MSG_NOSIGNAL);
    recv(pair.peer, echo, kMessageSize, MSG_WAITALL);
    send(pair.peer, echo, kMessageSize, MSG_NOSIGNAL);
    recv(pair.client, back, kMessageSize, MSG_WAITALL);
  }
}
BENCHMARK(BM_BareRoundTrip6)->Arg(1)->Arg(0)->ArgName("nodelay")->Unit(benchmark::kMicrosecond);

}  // namespace
