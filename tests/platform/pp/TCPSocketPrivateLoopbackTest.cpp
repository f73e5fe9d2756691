// The browser TCP socket over real POSIX sockets on loopback: connects that
// succeed, are refused or cannot resolve (through a scripted resolver, so no
// name leaves the machine), bytes both ways, the end of the stream, a peer
// that has gone, aborting with each operation pending, the lookup thread
// never waited for, and descriptors back to their count.
#include "pp/TCPSocketPrivate.h"

#include <arpa/inet.h>
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "pp/Instance.h"
#include "pp/PosixTcpSocketBackend.h"
#include "support/pp/Loopback.h"
#include "support/pp/PluginHost.h"
#include "support/pp/RecordingCallback.h"

namespace {

using pp::PosixTcpSocketBackend;
using support::LoopbackListener;
using support::RecordingCallback;
using testing::ElementsAre;
using testing::IsEmpty;

PosixTcpSocketBackend::Address loopbackAddress(int family, std::uint16_t port) {
  PosixTcpSocketBackend::Address address;
  std::memset(&address, 0, sizeof address);
  if (family == AF_INET6) {
    auto* in6 = reinterpret_cast<sockaddr_in6*>(&address.storage);
    in6->sin6_family = AF_INET6;
    in6->sin6_addr = in6addr_loopback;
    in6->sin6_port = htons(port);
    address.length = sizeof *in6;
  } else {
    auto* in4 = reinterpret_cast<sockaddr_in*>(&address.storage);
    in4->sin_family = AF_INET;
    in4->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    in4->sin_port = htons(port);
    address.length = sizeof *in4;
  }
  return address;
}

// Answers lookups from a table instead of the system, so that no name leaves
// the machine; a name marked held waits until released. Installed for the
// fixture's life; its destructor waits for the helper threads to finish.
class ScriptedResolver {
 public:
  // Installs resolve as the backend's resolver. The lambda holds this, so the object must outlive
  // every lookup that can call it.
  ScriptedResolver() {
    PosixTcpSocketBackend::setResolverForTesting(
        [this](const std::string& host, std::uint16_t port,
               std::vector<PosixTcpSocketBackend::Address>* out) {
          return resolve(host, port, out);
        });
  }
  // Releases held lookups first, so that they can finish; then it waits until none is in flight
  // before uninstalling, so no lookup thread calls into a destroyed resolver.
  ~ScriptedResolver() {
    release();
    while (PosixTcpSocketBackend::lookupsInFlight() != 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    PosixTcpSocketBackend::setResolverForTesting(nullptr);
  }

  // `host` resolves to these loopback addresses (family, port; port 0: the
  // port asked for), in order.
  void add(const std::string& host, std::vector<std::pair<int, std::uint16_t>> addresses) {
    std::lock_guard<std::mutex> lock(mutex_);
    table_[host] = std::move(addresses);
  }
  // From now on each lookup waits in resolve until release is called.
  void hold() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = true;
  }
  void release() {
    std::lock_guard<std::mutex> lock(mutex_);
    held_ = false;
    changed_.notify_all();
  }
  // Waits up to 5 s for the number of lookups asked to reach count; returns false on timeout.
  bool waitUntilAsked(int count) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, std::chrono::seconds(5), [&] { return asked_ >= count; });
  }
  int asked() {
    std::lock_guard<std::mutex> lock(mutex_);
    return asked_;
  }

 private:
  int resolve(const std::string& host, std::uint16_t port,
              std::vector<PosixTcpSocketBackend::Address>* out) {
    std::unique_lock<std::mutex> lock(mutex_);
    ++asked_;
    changed_.notify_all();
    changed_.wait(lock, [&] { return !held_; });
    const auto found = table_.find(host);
    if (found == table_.end()) return EAI_NONAME;
    for (const auto& entry : found->second) {
      out->push_back(loopbackAddress(entry.first, entry.second != 0 ? entry.second : port));
    }
    return 0;
  }

  std::mutex mutex_;
  std::condition_variable changed_;
  std::map<std::string, std::vector<std::pair<int, std::uint16_t>>> table_;
  bool held_ = false;
  int asked_ = 0;
};

bool ipv6LoopbackWorks() {
  // IPv6 counts as usable only if a listener on the IPv6 loopback can be opened.
  LoopbackListener listener(AF_INET6);
  return listener.ok();
}

// Fixture over a plugin host, one instance, an IPv4 loopback listener and the scripted resolver.
// Members are destroyed in reverse order, so the resolver goes before the listener and the host is
// destroyed last.
class TcpLoopbackTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(listener.ok());
    // Both names resolve to IPv4 loopback at whatever port the connect asks for.
    resolver.add("viewer.test", {{AF_INET, 0}});
    resolver.add("127.0.0.1", {{AF_INET, 0}});
  }
  void TearDown() override {
    // The socket is destroyed before drain, so its aborted callbacks run there; any exception a
    // call threw would show in the caught count.
    socket.reset();
    if (peer >= 0) close(peer);
    host.drain();
    EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
  }

  // Connects a new socket to name, at the listener's port when port is 0. It requires a pending
  // start, then PP_OK, and keeps the accepted server end in peer. Failures are fatal assertions,
  // so callers wrap the call in ASSERT_NO_FATAL_FAILURE.
  void connect(const char* name = "127.0.0.1", std::uint16_t port = 0) {
    socket.reset(new pp::TCPSocketPrivate(pp::InstanceHandle(&instance)));
    RecordingCallback connected;
    ASSERT_EQ(socket->Connect(name, port != 0 ? port : listener.port(), connected.make()),
              PP_OK_COMPLETIONPENDING);
    ASSERT_TRUE(host.pumpUntil([&] { return connected.runs() > 0; }));
    ASSERT_THAT(connected.results(), ElementsAre(PP_OK));
    peer = listener.accept();
    ASSERT_GE(peer, 0);
  }

  // Reads through the socket until `count` bytes arrived or it ends.
  std::string readSome(std::size_t count) {
    std::string got;
    // Each read asks for at most 4096 bytes or what is still missing; the loop stops on an error,
    // on 0 (end of stream) or when no completion came.
    while (got.size() < count) {
      char buffer[4096];
      RecordingCallback read;
      const std::int32_t want =
          static_cast<std::int32_t>(std::min(sizeof buffer, count - got.size()));
      EXPECT_EQ(socket->Read(buffer, want, read.make()), PP_OK_COMPLETIONPENDING);
      EXPECT_TRUE(host.pumpUntil([&] { return read.runs() > 0; }));
      if (read.runs() != 1 || read.results()[0] <= 0) break;
      EXPECT_LE(read.results()[0], want);
      got.append(buffer, static_cast<std::size_t>(read.results()[0]));
    }
    return got;
  }

  support::PluginHost host;
  pp::Instance instance{1};
  LoopbackListener listener;
  ScriptedResolver resolver;
  std::unique_ptr<pp::TCPSocketPrivate> socket;
  int peer = -1;
};

TEST_F(TcpLoopbackTest, ConnectsCompleteWithTheStandInsCodes) {
  // refusing's port refuses connections. "second.test" lists the refusing port before the
  // listener's, so the connect must go on to the second address after the refusal.
  support::RefusingPort refusing;
  resolver.add("second.test", {{AF_INET, refusing.port()}, {AF_INET, listener.port()}});
  resolver.add("refused.test", {{AF_INET, refusing.port()}});
  resolver.add("empty.test", {});
  struct Case {
    const char* name;
    const char* host;
    std::uint16_t port;  // 0: the listener's
    std::int32_t completion;
    bool needsIpv6;
  };
  const Case cases[] = {
      {"IPv4 literal", "127.0.0.1", 0, PP_OK, false},
      {"IPv6 literal", "::1", 0, PP_OK, true},
      {"a name", "viewer.test", 0, PP_OK, false},
      {"refused", "127.0.0.1", refusing.port(), PP_ERROR_CONNECTION_REFUSED, false},
      {"refused by name", "refused.test", 0, PP_ERROR_CONNECTION_REFUSED, false},
      {"second address after a refusal", "second.test", 0, PP_OK, false},
      {"unresolvable", "nonexistent.invalid", 0, PP_ERROR_NAME_NOT_RESOLVED, false},
      {"a name without addresses", "empty.test", 0, PP_ERROR_NAME_NOT_RESOLVED, false},
  };
  // "::1" resolves to the IPv6 loopback at the port asked for.
  resolver.add("::1", {{AF_INET6, 0}});
  const bool ipv6 = ipv6LoopbackWorks();
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    if (c.needsIpv6 && !ipv6) continue;
    LoopbackListener v6(AF_INET6);
    // The port is the case's own if it gives one, otherwise the IPv6 listener's for IPv6 cases and
    // the main listener's for the rest.
    const std::uint16_t port = c.port != 0 ? c.port : c.needsIpv6 ? v6.port() : listener.port();
    pp::TCPSocketPrivate s{pp::InstanceHandle(&instance)};
    RecordingCallback connected;
    ASSERT_EQ(s.Connect(c.host, port, connected.make()), PP_OK_COMPLETIONPENDING);
    // Connect never completes inline: nothing is recorded until the loop is pumped, and the
    // completion must come on the main thread.
    EXPECT_THAT(connected.results(), IsEmpty());
    ASSERT_TRUE(host.pumpUntil([&] { return connected.runs() > 0; }));
    EXPECT_THAT(connected.results(), ElementsAre(c.completion));
    EXPECT_EQ(connected.offMainThread(), 0);
    // Each successful connect is accepted and closed, so no connection stays in the listeners'
    // queues.
    if (c.completion == PP_OK) {
      const int accepted = c.needsIpv6 ? v6.accept() : listener.accept();
      EXPECT_GE(accepted, 0);
      if (accepted >= 0) close(accepted);
    }
  }
}

// A server that accepts and at once resets, before this loop has seen the
// connect complete: the connection was made, so the connect succeeds and the
// first read says it was reset (as when the loop saw the connect first), not
// a connect that failed.
TEST_F(TcpLoopbackTest, AResetBeforeTheConnectIsSeenIsTheFirstReadsResult) {
  socket.reset(new pp::TCPSocketPrivate(pp::InstanceHandle(&instance)));
  RecordingCallback connected;
  ASSERT_EQ(socket->Connect("127.0.0.1", listener.port(), connected.make()),
            PP_OK_COMPLETIONPENDING);
  // Stops the loop as soon as the server side has the connection, before the
  // loop's next wait can see the connect done.
  ASSERT_TRUE(host.pumpUntil([&] {
    if (peer < 0) peer = listener.accept(0);
    return peer >= 0;
  }));
  // SO_LINGER on with a timeout of 0 makes close send a reset rather than a normal end of stream.
  const linger abort{1, 0};
  ASSERT_EQ(setsockopt(peer, SOL_SOCKET, SO_LINGER, &abort, sizeof abort), 0);
  close(peer);
  peer = -1;
  ASSERT_TRUE(host.pumpUntil([&] { return connected.runs() > 0; }));
  EXPECT_THAT(connected.results(), ElementsAre(PP_OK));
  char buffer[4];
  RecordingCallback read;
  ASSERT_EQ(socket->Read(buffer, 4, read.make()), PP_OK_COMPLETIONPENDING);
  ASSERT_TRUE(host.pumpUntil([&] { return read.runs() > 0; }));
  EXPECT_THAT(read.results(), ElementsAre(PP_ERROR_CONNECTION_RESET));
}

TEST_F(TcpLoopbackTest, TheSystemResolverFindsLoopbackLiterals) {
  // With the resolver cleared, the system resolver is used; a numeric literal needs no name
  // service.
  PosixTcpSocketBackend::setResolverForTesting(nullptr);  // numeric: nothing leaves the machine
  ASSERT_NO_FATAL_FAILURE(connect("127.0.0.1"));
}

TEST_F(TcpLoopbackTest, BadHostsAreRefusedBeforeAnyLookup) {
  // The hosts refused are empty, holding a control character or DEL, 254 characters long, or null;
  // each returns PP_ERROR_BADARGUMENT at once, and no lookup is asked for.
  const std::string tooLong(254, 'a');
  const char* const hosts[] = {"", "peer\n.test", "\x01peer", "peer\x7f", tooLong.c_str(), nullptr};
  for (const char* name : hosts) {
    pp::TCPSocketPrivate s{pp::InstanceHandle(&instance)};
    RecordingCallback connected;
    EXPECT_EQ(s.Connect(name, listener.port(), connected.make()), PP_ERROR_BADARGUMENT);
  }
  host.drain();
  EXPECT_EQ(resolver.asked(), 0);
}

TEST_F(TcpLoopbackTest, BytesGoBothWaysInOrder) {
  ASSERT_NO_FATAL_FAILURE(connect());
  std::string sent(100000, '\0');
  // Byte i is i * 7 + i / 251 mod 256, e.g. byte 300 is 2101 mod 256 = 53, so the pattern does not
  // repeat every 256 bytes.
  for (std::size_t i = 0; i < sent.size(); ++i) sent[i] = static_cast<char>(i * 7 + i / 251);
  // The echo thread sends each chunk straight back; MSG_NOSIGNAL keeps a broken connection from
  // raising SIGPIPE.
  std::thread echo([&] {
    std::string got;
    char buffer[8192];
    while (got.size() < sent.size()) {
      const ssize_t n = recv(peer, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      got.append(buffer, static_cast<std::size_t>(n));
      ASSERT_EQ(send(peer, buffer, static_cast<std::size_t>(n), MSG_NOSIGNAL), n);
    }
  });
  std::size_t offset = 0;
  std::string received;
  // One write and one read in flight together, as the bearer keeps them.
  RecordingCallback write;
  RecordingCallback read;
  char buffer[65536];
  std::int32_t reading = 0;
  std::int32_t writing = 0;
  // At most one write of up to 4096 bytes and one read of up to 64 KiB are pending at a time; a
  // write may complete partly, and the offset advances by the count it reports.
  while (received.size() < sent.size()) {
    if (writing == 0 && offset < sent.size()) {
      writing = static_cast<std::int32_t>(std::min<std::size_t>(4096, sent.size() - offset));
      // A fresh recorder for each operation makes runs() count only that operation's completion.
      write = RecordingCallback();
      ASSERT_EQ(socket->Write(sent.data() + offset, writing, write.make()),
                PP_OK_COMPLETIONPENDING);
    }
    if (reading == 0) {
      reading = sizeof buffer;
      read = RecordingCallback();
      ASSERT_EQ(socket->Read(buffer, reading, read.make()), PP_OK_COMPLETIONPENDING);
    }
    ASSERT_TRUE(host.pumpUntil(
        [&] { return (writing != 0 && write.runs() > 0) || (reading != 0 && read.runs() > 0); }));
    if (writing != 0 && write.runs() == 1) {
      ASSERT_GT(write.results()[0], 0);
      ASSERT_LE(write.results()[0], writing);
      offset += static_cast<std::size_t>(write.results()[0]);
      writing = 0;
    }
    if (reading != 0 && read.runs() == 1) {
      ASSERT_GT(read.results()[0], 0);
      received.append(buffer, static_cast<std::size_t>(read.results()[0]));
      reading = 0;
    }
  }
  echo.join();
  EXPECT_TRUE(received == sent);
}

TEST_F(TcpLoopbackTest, TheEndOfTheStreamReadsAsZeroEveryTime) {
  ASSERT_NO_FATAL_FAILURE(connect());
  ASSERT_EQ(send(peer, "bye", 3, 0), 3);
  shutdown(peer, SHUT_WR);
  // readSome gets "bye" and then stops on the first read that returns 0.
  EXPECT_EQ(readSome(10), "bye");
  char buffer[4];
  // After the peer's shutdown, every further read completes with 0.
  for (int i = 0; i < 2; ++i) {
    RecordingCallback read;
    ASSERT_EQ(socket->Read(buffer, 4, read.make()), PP_OK_COMPLETIONPENDING);
    ASSERT_TRUE(host.pumpUntil([&] { return read.runs() > 0; }));
    EXPECT_THAT(read.results(), ElementsAre(0));
  }
}

TEST_F(TcpLoopbackTest, WritesToAPeerThatHasGoneFailWithoutASignal) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // Unread data makes the close send a reset.
  ASSERT_EQ(send(peer, "x", 1, 0), 1);
  // Pumps the loop for 20 ms with a predicate that never holds.
  host.pumpUntil([] { return false; }, 20);
  close(peer);
  peer = -1;
  const std::string block(4096, 'w');
  std::int32_t last = 0;
  // Writes go on until one fails; a completion of 0 is itself a failure, and the last result must
  // be a reset or a close, with the process not stopped by a signal.
  for (int i = 0; i < 100 && last >= 0; ++i) {
    RecordingCallback write;
    ASSERT_EQ(socket->Write(block.data(), 4096, write.make()), PP_OK_COMPLETIONPENDING);
    ASSERT_TRUE(host.pumpUntil([&] { return write.runs() > 0; }));
    last = write.results()[0];
    if (last == 0) FAIL() << "a write never completes with 0";
  }
  EXPECT_THAT(last, testing::AnyOf(PP_ERROR_CONNECTION_RESET, PP_ERROR_CONNECTION_CLOSED));
}

TEST_F(TcpLoopbackTest, WritesMayBePartial) {
  ASSERT_NO_FATAL_FAILURE(connect());
  // The peer reads nothing: a big write cannot go out whole.
  const std::string block(16 << 20, 'p');
  RecordingCallback write;
  ASSERT_EQ(socket->Write(block.data(), static_cast<std::int32_t>(block.size()), write.make()),
            PP_OK_COMPLETIONPENDING);
  ASSERT_TRUE(host.pumpUntil([&] { return write.runs() > 0; }));
  ASSERT_EQ(write.runs(), 1u);
  EXPECT_GT(write.results()[0], 0);
  EXPECT_LT(write.results()[0], static_cast<std::int32_t>(block.size()));
}

// Disconnect or destruction with each operation pending: the callback gets
// PP_ERROR_ABORTED once, later; nothing reaches the buffer afterwards, even
// when the peer then sends; the descriptor count is back where it was.
TEST_F(TcpLoopbackTest, AbortingEachPendingOperation) {
  enum class Pending { kLookup, kRead, kWrite };
  struct Case {
    const char* name;
    Pending pending;
    bool destroy;
  };
  const Case cases[] = {
      {"lookup, Disconnect", Pending::kLookup, false},
      {"lookup, destruction", Pending::kLookup, true},
      {"read, Disconnect", Pending::kRead, false},
      {"read, destruction", Pending::kRead, true},
      {"write, Disconnect", Pending::kWrite, false},
      {"write, destruction", Pending::kWrite, true},
  };
  const std::string block(16 << 20, 'q');  // more than the socket buffers take
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // The descriptor count is taken before each case and must be back at it once the case is
    // cleaned up.
    const int baseline = support::openDescriptorCount();
    RecordingCallback pending;
    char buffer[16] = {};
    if (c.pending == Pending::kLookup) {
      // The lookup is held, and the connect waits until the resolver has been asked, so the lookup
      // is in flight on its thread when the abort comes.
      resolver.hold();
      const int asked = resolver.asked();
      socket.reset(new pp::TCPSocketPrivate(pp::InstanceHandle(&instance)));
      ASSERT_EQ(socket->Connect("viewer.test", listener.port(), pending.make()),
                PP_OK_COMPLETIONPENDING);
      ASSERT_TRUE(resolver.waitUntilAsked(asked + 1));
    } else {
      ASSERT_NO_FATAL_FAILURE(connect());
      if (c.pending == Pending::kRead) {
        // Nothing was sent, so this read stays pending.
        ASSERT_EQ(socket->Read(buffer, sizeof buffer, pending.make()), PP_OK_COMPLETIONPENDING);
      } else {
        // Writes go out until the peer's window and the socket buffers are
        // full; then one stays pending.
        for (int i = 0; i < 50; ++i) {
          pending = RecordingCallback();
          ASSERT_EQ(
              socket->Write(block.data(), static_cast<std::int32_t>(block.size()), pending.make()),
              PP_OK_COMPLETIONPENDING);
          if (!host.pumpUntil([&] { return pending.runs() > 0; }, 50)) break;
        }
      }
      host.drain();
    }
    ASSERT_THAT(pending.results(), IsEmpty());
    if (c.destroy) {
      socket.reset();
    } else {
      socket->Disconnect();
    }
    EXPECT_THAT(pending.results(), IsEmpty()) << "never inline";
    // Bytes sent after the abort must not reach the buffer.
    if (peer >= 0) send(peer, "late bytes", 10, MSG_NOSIGNAL);
    // Releases a held lookup and waits until no lookup is in flight; for a pending read or write
    // none is.
    resolver.release();
    while (PosixTcpSocketBackend::lookupsInFlight() != 0) std::this_thread::yield();
    // Gives the loop 20 ms to run the aborted callback, which must have been called exactly once,
    // with PP_ERROR_ABORTED.
    host.pumpUntil([] { return false; }, 20);
    EXPECT_THAT(pending.results(), ElementsAre(PP_ERROR_ABORTED));
    EXPECT_EQ(std::string(buffer, sizeof buffer), std::string(sizeof buffer, '\0'));
    // Destroys the socket (a no-op if the case already did) and drains, so a second abort would
    // show; the descriptor count must then match the baseline.
    socket.reset();
    if (peer >= 0) close(peer);
    peer = -1;
    host.drain();
    EXPECT_THAT(pending.results(), ElementsAre(PP_ERROR_ABORTED)) << "once";
    EXPECT_EQ(support::openDescriptorCount(), baseline);
  }
}

TEST_F(TcpLoopbackTest, DescriptorsReturnToTheirCountAfterEveryKindOfConnect) {
  support::RefusingPort refusing;
  // The baseline is taken after the refusing port is open, so its descriptor is counted in it.
  const int baseline = support::openDescriptorCount();
  for (int round = 0; round < 3; ++round) {
    {
      ASSERT_NO_FATAL_FAILURE(connect());
      close(peer);
      peer = -1;
      socket.reset();
    }
    // Per round, a connect that succeeds, one whose name cannot be resolved (port 1) and one that
    // is refused; the last two must complete with a negative result, and after a drain the
    // descriptor count must be back at the baseline.
    for (const char* name : {"nonexistent.invalid", "127.0.0.1"}) {
      pp::TCPSocketPrivate s{pp::InstanceHandle(&instance)};
      RecordingCallback connected;
      const std::uint16_t port = std::strcmp(name, "127.0.0.1") == 0 ? refusing.port() : 1;
      ASSERT_EQ(s.Connect(name, port, connected.make()), PP_OK_COMPLETIONPENDING);
      ASSERT_TRUE(host.pumpUntil([&] { return connected.runs() > 0; }));
      EXPECT_LT(connected.results()[0], 0);
    }
    host.drain();
    EXPECT_EQ(support::openDescriptorCount(), baseline);
  }
}

}  // namespace
