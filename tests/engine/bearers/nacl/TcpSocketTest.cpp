// The TCP socket's state machine over a scripted browser socket: connection
// states with the listener's calls (disconnect closing in any state), begin
// refusals and errors, the buffer ranges after each end, buffers handed back
// exactly once, and the failed checks.
#include "bearers/nacl/TcpSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bearers/nacl/ConnectionState.h"
#include "common/AssertionFailureException.h"
#include "common/BufferAllocator.h"
#include "common/ScopedLock.h"
#include "pp/Instance.h"
#include "pp/TCPSocketPrivate.h"
#include "support/pp/PluginHost.h"
#include "support/pp/RecordingCallback.h"
#include "support/pp/ScriptedTcp.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace tcp_socket_test {

namespace {

using support::RecordingCallback;
using support::ScriptedTcp;
using testing::ElementsAre;
using testing::IsEmpty;
using testing::Pair;

using Change = std::pair<std::int32_t, std::int32_t>;  // handle, new state

// Keeps every (handle, state) report in order, so a case can compare the whole sequence, and an
// empty one shows nothing was told.
class RecordingListener : public nacl::ISocketListener {
 public:
  void onConnectionStateChange(std::int32_t handle, std::int32_t state) override {
    changes.emplace_back(handle, state);
  }
  std::vector<Change> changes;
};

// The references held on `buffer`, not counting the probe's own.
int refCount(qov::IBuffer* buffer) {
  // addRef returns the count after adding, so subtracting the probe's own gives the count before
  // it; for example, a buffer held only by one RefPtr gives 2 - 1 = 1, and the release restores
  // it.
  const int count = buffer->addRef();
  buffer->release();
  return count - 1;
}

// Table tests call SetUp and TearDown themselves for each case, so every case starts from a fresh
// socket and leaves nothing pending for the next.
class TcpSocketTest : public testing::Test {
 protected:
  void SetUp() override {
    // The listener is passed as a raw pointer; socket is declared after listener, so the socket is
    // destroyed first and any report made while closing still finds the listener.
    socket = qov::RefPtr<nacl::TcpSocket>(
        nacl::TcpSocket::create(pp::InstanceHandle(&instance), &listener));
    ASSERT_TRUE(socket);
    // The id is the handle the socket reports to the listener, and expected changes are built from
    // it.
    handle = socket->getSocketId();
    ASSERT_GT(handle, 0);
  }
  void TearDown() override {
    // Dropped before the drain so destroying it can abort pending browser calls, whose completions
    // then run in this drain.
    socket.reset();
    host.drain();
    // Exceptions thrown by callbacks during drains are counted by the loop rather than failing at
    // once, so zero means none escaped.
    EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
  }

  // A buffer whose range is the first `length` bytes of its block, filled
  // with `fill`.
  qov::RefPtr<qov::IBuffer> buffer(int length, char fill = '.') {
    qov::RefPtr<qov::IBuffer> made;
    {
      qov::ScopedLock lock(*allocator);
      made = qov::RefPtr<qov::IBuffer>(allocator->allocateBuffer());
    }
    // The whole block is filled, not only the range, so a read's data and a write's sent bytes can
    // be told apart from the fill.
    std::memset(made->getBlockStart(), fill, static_cast<std::size_t>(made->getBlockSize()));
    // The range starts at the block start; length 0 gives the empty range that begins reject as a
    // failed check.
    made->setRange(made->getBlockStart(), made->getBlockStart() + length);
    return made;
  }

  void connect() {
    // Reassigned so results from an earlier connect on a previous socket in the same test do not
    // show up here.
    connected = RecordingCallback();
    ASSERT_EQ(socket->connectAsyncBegin(address, connected.make()), PP_OK_COMPLETIONPENDING);
    // With nothing queued, the scripted connect completes with PP_OK during the drain; the socket
    // never ends itself, so the end is called by hand.
    host.drain();
    ASSERT_THAT(connected.results(), ElementsAre(PP_OK));
    ASSERT_EQ(socket->connectAsyncEnd(PP_OK), nacl::Connected);
    // Clears the Connecting and Connected reports so callers see only what follows.
    listener.changes.clear();
  }

  enum class Start { kNotConnected, kConnecting, kConnected, kDisconnected };
  void bringTo(Start start) {
    switch (start) {
      case Start::kNotConnected:
        break;
      case Start::kConnecting:
        connected = RecordingCallback();
        // The held connect keeps the browser call pending; a later disconnect or destruction
        // completes `connected` with PP_ERROR_ABORTED on the next drain.
        net.queue(ScriptedTcp::kConnect, ScriptedTcp::held());
        ASSERT_EQ(socket->connectAsyncBegin(address, connected.make()), PP_OK_COMPLETIONPENDING);
        break;
      case Start::kConnected:
        connect();
        break;
      case Start::kDisconnected:
        // Disconnected is reached only by connecting and then disconnecting.
        connect();
        socket->disconnect();
        break;
    }
    // Reports made while reaching the start state are not part of what a case checks.
    listener.changes.clear();
  }

  support::PluginHost host;
  pp::Instance instance{1};
  ScriptedTcp net;
  RecordingListener listener;
  qov::RefPtr<qov::BufferAllocator> allocator{qov::BufferAllocator::create(4096, 8)};
  const nacl::SocketAddress address{"server.test", 5900};
  RecordingCallback connected;
  qov::RefPtr<nacl::TcpSocket> socket;
  std::int32_t handle = 0;
};

TEST_F(TcpSocketTest, ConnectionStatesAndWhatTheListenerHears) {
  enum class Event {
    kConnectPending,
    kConnectOkAtOnce,
    kConnectErrorAtOnce,
    kConnectHostWithNul,
    kConnectEndOk,
    kConnectEndError,
    kReadEndsWithZero,
    kWriteEndsWithZero,
    kDisconnect,
  };
  struct Case {
    const char* name;
    Start start;
    Event event;
    std::int32_t returned;  // what the operation returned (ends: the state; else -9 ignores)
    std::int32_t state;
    std::vector<std::int32_t> told;  // states told to the listener
  };
  constexpr std::int32_t kNothing = -9;
  // Begins that fail at once leave NotConnected and tell nothing; a connect begin outside
  // NotConnected is refused with PP_ERROR_FAILED; a connect end outside Connecting returns the
  // current state unchanged; a connect that succeeds at once still leaves Connecting until the
  // caller ends it.
  const Case cases[] = {
      {"connect pending",
       Start::kNotConnected,
       Event::kConnectPending,
       -1,
       nacl::Connecting,
       {nacl::Connecting}},
      {"connect OK at once",
       Start::kNotConnected,
       Event::kConnectOkAtOnce,
       PP_OK,
       nacl::Connecting,
       {nacl::Connecting}},
      {"connect error at once",
       Start::kNotConnected,
       Event::kConnectErrorAtOnce,
       PP_ERROR_CONNECTION_REFUSED,
       nacl::NotConnected,
       {}},
      {"connect to a host with a NUL",
       Start::kNotConnected,
       Event::kConnectHostWithNul,
       PP_ERROR_BADARGUMENT,
       nacl::NotConnected,
       {}},
      {"connect while connecting",
       Start::kConnecting,
       Event::kConnectPending,
       PP_ERROR_FAILED,
       nacl::Connecting,
       {}},
      {"connect when connected",
       Start::kConnected,
       Event::kConnectPending,
       PP_ERROR_FAILED,
       nacl::Connected,
       {}},
      {"connect when disconnected",
       Start::kDisconnected,
       Event::kConnectPending,
       PP_ERROR_FAILED,
       nacl::Disconnected,
       {}},
      {"connect ends OK",
       Start::kConnecting,
       Event::kConnectEndOk,
       nacl::Connected,
       nacl::Connected,
       {nacl::Connected}},
      {"connect ends in error",
       Start::kConnecting,
       Event::kConnectEndError,
       nacl::NotConnected,
       nacl::NotConnected,
       {nacl::NotConnected}},
      {"connect end when not connecting",
       Start::kNotConnected,
       Event::kConnectEndOk,
       nacl::NotConnected,
       nacl::NotConnected,
       {}},
      {"connect end when connected",
       Start::kConnected,
       Event::kConnectEndError,
       nacl::Connected,
       nacl::Connected,
       {}},
      {"connect end when disconnected",
       Start::kDisconnected,
       Event::kConnectEndOk,
       nacl::Disconnected,
       nacl::Disconnected,
       {}},
      {"read ends with 0 bytes",
       Start::kConnected,
       Event::kReadEndsWithZero,
       kNothing,
       nacl::Disconnected,
       {nacl::Disconnected}},
      {"write ends with 0 bytes",
       Start::kConnected,
       Event::kWriteEndsWithZero,
       kNothing,
       nacl::Disconnected,
       {nacl::Disconnected}},
      {"disconnect when connected",
       Start::kConnected,
       Event::kDisconnect,
       kNothing,
       nacl::Disconnected,
       {nacl::Disconnected}},
      // Closing in every state: no socket stays open without an owner.
      {"disconnect while connecting",
       Start::kConnecting,
       Event::kDisconnect,
       kNothing,
       nacl::Disconnected,
       {nacl::Disconnected}},
      {"disconnect when not connected",
       Start::kNotConnected,
       Event::kDisconnect,
       kNothing,
       nacl::Disconnected,
       {nacl::Disconnected}},
      {"disconnect when disconnected",
       Start::kDisconnected,
       Event::kDisconnect,
       kNothing,
       nacl::Disconnected,
       {}},
  };
  // The first SetUp call replaces the socket made by the fixture's own SetUp; each later one
  // follows the previous case's TearDown.
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bringTo(c.start);
    RecordingCallback callback;
    // Stays kNothing for events with no return value, matching the cases that do not check it.
    std::int32_t returned = kNothing;
    // Used only by the read and write events; its range is 16 bytes.
    qov::RefPtr<qov::IBuffer> data = buffer(16);
    qov::RefPtr<qov::IBuffer> back;
    switch (c.event) {
      case Event::kConnectPending:
        returned = socket->connectAsyncBegin(address, callback.make());
        break;
      case Event::kConnectOkAtOnce:
        net.queue(ScriptedTcp::kConnect, ScriptedTcp::atOnce(PP_OK));
        returned = socket->connectAsyncBegin(address, callback.make());
        break;
      case Event::kConnectErrorAtOnce:
        net.queue(ScriptedTcp::kConnect, ScriptedTcp::atOnce(PP_ERROR_CONNECTION_REFUSED));
        returned = socket->connectAsyncBegin(address, callback.make());
        break;
      case Event::kConnectHostWithNul:
        // The host holds a NUL at byte 9 of its 22 bytes; the begin refuses it with
        // PP_ERROR_BADARGUMENT before the browser is asked, as the peer's connect count of 0
        // shows.
        returned = socket->connectAsyncBegin(
            nacl::SocketAddress(std::string("evil.test\0.server.test", 22), 5900), callback.make());
        EXPECT_EQ(net.peer(net.socketCount() - 1).connects, 0);
        break;
      case Event::kConnectEndOk:
        returned = socket->connectAsyncEnd(PP_OK);
        break;
      case Event::kConnectEndError:
        returned = socket->connectAsyncEnd(PP_ERROR_CONNECTION_REFUSED);
        break;
      case Event::kReadEndsWithZero:
        ASSERT_EQ(socket->readBytesAsyncBegin(data.get(), callback.make()),
                  PP_OK_COMPLETIONPENDING);
        // Ended with 0 right after the begin, without a drain: 0 bytes is end of stream and moves
        // the socket to Disconnected.
        back = qov::RefPtr<qov::IBuffer>(socket->readBytesAsyncEnd(0));
        break;
      case Event::kWriteEndsWithZero:
        ASSERT_EQ(socket->writeBytesAsyncBegin(data.get(), callback.make()),
                  PP_OK_COMPLETIONPENDING);
        // A write that sent 0 bytes disconnects the same way.
        back = qov::RefPtr<qov::IBuffer>(socket->writeBytesAsyncEnd(0));
        break;
      case Event::kDisconnect:
        socket->disconnect();
        break;
    }
    if (c.returned != kNothing) {
      EXPECT_EQ(returned, c.returned);
    }
    EXPECT_EQ(socket->getConnectionState(), c.state);
    std::vector<Change> told;
    for (std::int32_t state : c.told) told.emplace_back(handle, state);
    EXPECT_EQ(listener.changes, told);
    EXPECT_THAT(callback.results(), IsEmpty()) << "the socket never runs its caller's callback";
    // Drains and checks exceptions per case; the fixture's own TearDown then finds socket already
    // empty.
    TearDown();
  }
}

TEST_F(TcpSocketTest, DisconnectWhileConnectingAbortsTheBrowserConnectOnce) {
  bringTo(Start::kConnecting);
  // disconnect returns at once, and the browser's abort arrives only with the drain, as the empty
  // then filled results show.
  socket->disconnect();
  EXPECT_THAT(connected.results(), IsEmpty());
  host.drain();
  EXPECT_THAT(connected.results(), ElementsAre(PP_ERROR_ABORTED));
  // Peer 0 is this socket's browser socket.
  EXPECT_TRUE(net.peer(0).closed);
  // The late end changes nothing: Disconnected is final.
  EXPECT_EQ(socket->connectAsyncEnd(PP_ERROR_ABORTED), nacl::Disconnected);
  // A new connect is refused as well, since Disconnected is final.
  EXPECT_EQ(socket->connectAsyncBegin(address, connected.make()), PP_ERROR_FAILED);
  // One report only, despite the late end and the refused begin.
  EXPECT_THAT(listener.changes, ElementsAre(Pair(handle, nacl::Disconnected)));
}

TEST_F(TcpSocketTest, DisconnectWithTransfersInFlightHandsTheBuffersBackEmptyOrUnsent) {
  bringTo(Start::kConnected);
  qov::RefPtr<qov::IBuffer> in = buffer(64);
  qov::RefPtr<qov::IBuffer> out = buffer(100, 'w');
  RecordingCallback read;
  RecordingCallback write;
  qov::RefPtr<qov::IBuffer> readBack;
  qov::RefPtr<qov::IBuffer> writtenBack;
  // The callbacks end the transfers themselves, as an owner would, so the handed-back buffers are
  // captured when the aborts arrive.
  read.setThen(
      [&](std::int32_t r) { readBack = qov::RefPtr<qov::IBuffer>(socket->readBytesAsyncEnd(r)); });
  write.setThen([&](std::int32_t r) {
    writtenBack = qov::RefPtr<qov::IBuffer>(socket->writeBytesAsyncEnd(r));
  });
  // Only the write is held; the read, with nothing queued, is still pending at the disconnect, as
  // its PP_ERROR_ABORTED result shows.
  net.queue(ScriptedTcp::kWrite, ScriptedTcp::held());
  ASSERT_EQ(socket->readBytesAsyncBegin(in.get(), read.make()), PP_OK_COMPLETIONPENDING);
  ASSERT_EQ(socket->writeBytesAsyncBegin(out.get(), write.make()), PP_OK_COMPLETIONPENDING);
  socket->disconnect();
  host.drain();
  EXPECT_THAT(read.results(), ElementsAre(PP_ERROR_ABORTED));
  EXPECT_THAT(write.results(), ElementsAre(PP_ERROR_ABORTED));
  // The aborted read hands back the same buffer with an empty range at the block start, so no
  // stale bytes look read; the write hands back all 100 unsent bytes.
  EXPECT_EQ(readBack, in);
  EXPECT_EQ(in->getRangeLength(), 0);
  EXPECT_EQ(in->getRangeStart(), in->getBlockStart());
  EXPECT_EQ(writtenBack, out);
  EXPECT_EQ(out->getRangeLength(), 100);
  // Both transfers are idle again after their ends.
  EXPECT_EQ(socket->getReadState(), nacl::TransferIdle);
  EXPECT_EQ(socket->getWriteState(), nacl::TransferIdle);
  EXPECT_THAT(listener.changes, ElementsAre(Pair(handle, nacl::Disconnected)));
}

// Reads cut the range to the bytes read from the block start (12 into 4096 gives offset 0, length
// 12); writes move the start past the sent bytes (40 of 100 gives offset 40, length 60); a read
// error empties the range, a write error keeps all 100; only 0 bytes disconnects.
TEST_F(TcpSocketTest, RangesAfterEachEnd) {
  struct Case {
    const char* name;
    bool write;
    int length;           // the range handed to the begin
    std::int32_t result;  // the browser's completion
    int skipped;          // range start afterwards, from the block start
    int remaining;        // range length afterwards
    std::int32_t state;
  };
  const Case cases[] = {
      {"read of 12 into 4096", false, 4096, 12, 0, 12, nacl::Connected},
      {"read filling the range", false, 300, 300, 0, 300, nacl::Connected},
      {"read at the end of the stream", false, 4096, 0, 0, 0, nacl::Disconnected},
      {"read error", false, 4096, PP_ERROR_CONNECTION_RESET, 0, 0, nacl::Connected},
      {"write of 100 sending 40", true, 100, 40, 40, 60, nacl::Connected},
      {"write of 100 sending all", true, 100, 100, 100, 0, nacl::Connected},
      {"write sending nothing", true, 100, 0, 0, 100, nacl::Disconnected},
      {"write error", true, 100, PP_ERROR_CONNECTION_CLOSED, 0, 100, nacl::Connected},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    SetUp();
    bringTo(Start::kConnected);
    qov::RefPtr<qov::IBuffer> data = buffer(c.length, 'd');
    RecordingCallback callback;
    if (c.write) {
      net.queue(ScriptedTcp::kWrite, ScriptedTcp::later(c.result));
      ASSERT_EQ(socket->writeBytesAsyncBegin(data.get(), callback.make()), PP_OK_COMPLETIONPENDING);
      EXPECT_EQ(socket->getWriteState(), nacl::TransferInFlight);
    } else {
      // A positive result is scripted as that many 'r' bytes delivered on the drain; 0 or an error
      // as a bare later completion.
      net.queue(ScriptedTcp::kRead, c.result > 0 ? ScriptedTcp::data(ScriptedTcp::When::kLater,
                                                                     std::string(c.result, 'r'))
                                                 : ScriptedTcp::later(c.result));
      ASSERT_EQ(socket->readBytesAsyncBegin(data.get(), callback.make()), PP_OK_COMPLETIONPENDING);
      EXPECT_EQ(socket->getReadState(), nacl::TransferInFlight);
    }
    host.drain();
    ASSERT_THAT(callback.results(), ElementsAre(c.result));
    qov::RefPtr<qov::IBuffer> back(c.write ? socket->writeBytesAsyncEnd(c.result)
                                           : socket->readBytesAsyncEnd(c.result));
    // The end hands back the very buffer the begin took.
    ASSERT_EQ(back, data);
    EXPECT_EQ(back->getRangeStart() - back->getBlockStart(), c.skipped);
    EXPECT_EQ(back->getRangeLength(), c.remaining);
    if (!c.write && c.result > 0) {
      EXPECT_EQ(std::string(reinterpret_cast<char*>(back->getRangeStart()), c.result),
                std::string(c.result, 'r'));
    }
    if (c.write) {
      // The peer got exactly the sent prefix of the 'd' fill; max turns a negative error code into
      // 0 bytes.
      EXPECT_EQ(net.peer(net.socketCount() - 1).written,
                std::string(static_cast<std::size_t>(std::max(c.result, 0)), 'd'));
    }
    EXPECT_EQ(socket->getConnectionState(), c.state);
    EXPECT_EQ(socket->getReadState(), nacl::TransferIdle);
    EXPECT_EQ(socket->getWriteState(), nacl::TransferIdle);
    EXPECT_EQ(refCount(data.get()), 2) << "ours and the one handed back";
    TearDown();
  }
}

TEST_F(TcpSocketTest, BeginsRefusedOrFailedKeepWhatTheyShould) {
  bringTo(Start::kConnected);
  qov::RefPtr<qov::IBuffer> first = buffer(64);
  qov::RefPtr<qov::IBuffer> second = buffer(64);
  RecordingCallback callback;

  // A read in flight: a second read is refused and leaves the first alone;
  // a write may still begin.
  ASSERT_EQ(socket->readBytesAsyncBegin(first.get(), callback.make()), PP_OK_COMPLETIONPENDING);
  EXPECT_EQ(socket->readBytesAsyncBegin(second.get(), callback.make()), PP_ERROR_FAILED);
  // `first` is held by the test and the pending read; the refused begin kept no reference to
  // `second`.
  EXPECT_EQ(refCount(first.get()), 2);
  EXPECT_EQ(refCount(second.get()), 1);
  // Reads and writes are tracked apart, so a write can begin while a read is in flight.
  EXPECT_EQ(socket->writeBytesAsyncBegin(second.get(), callback.make()), PP_OK_COMPLETIONPENDING);
  // Destroying the socket with both transfers pending lets go of both buffers once the aborted
  // completions drain.
  socket.reset();
  host.drain();
  EXPECT_EQ(refCount(first.get()), 1);
  EXPECT_EQ(refCount(second.get()), 1);

  // A read the browser fails at once drops its buffer; a write keeps it for
  // the next end, which hands it back unchanged, once.
  SetUp();
  bringTo(Start::kConnected);
  net.queue(ScriptedTcp::kRead, ScriptedTcp::atOnce(PP_ERROR_CONNECTION_RESET));
  // An error at once comes back from the begin itself; the read is idle again and its buffer
  // already dropped, so the later end gives null.
  EXPECT_EQ(socket->readBytesAsyncBegin(first.get(), callback.make()), PP_ERROR_CONNECTION_RESET);
  EXPECT_EQ(socket->getReadState(), nacl::TransferIdle);
  EXPECT_EQ(refCount(first.get()), 1);
  EXPECT_EQ(socket->readBytesAsyncEnd(PP_OK), nullptr);
  net.queue(ScriptedTcp::kWrite, ScriptedTcp::atOnce(PP_ERROR_CONNECTION_RESET));
  // Unlike the read, the failed write keeps its buffer (count 2) until the next end hands it back.
  EXPECT_EQ(socket->writeBytesAsyncBegin(second.get(), callback.make()), PP_ERROR_CONNECTION_RESET);
  EXPECT_EQ(socket->getWriteState(), nacl::TransferIdle);
  EXPECT_EQ(refCount(second.get()), 2);
  qov::RefPtr<qov::IBuffer> back(socket->writeBytesAsyncEnd(PP_ERROR_CONNECTION_RESET));
  EXPECT_EQ(back, second);
  EXPECT_EQ(second->getRangeLength(), 64);
  EXPECT_EQ(socket->writeBytesAsyncEnd(PP_OK), nullptr) << "handed back once";
  socket.reset();
  EXPECT_EQ(refCount(second.get()), 2) << "the socket kept no reference of its own";
  // Drops the handed-back reference so only the test holds `second`.
  back.reset();

  // Not connected: refused, nothing kept.
  SetUp();
  // A fresh socket stays NotConnected, so both begins are refused.
  RecordingCallback refused;
  EXPECT_EQ(socket->readBytesAsyncBegin(first.get(), refused.make()), PP_ERROR_FAILED);
  EXPECT_EQ(socket->writeBytesAsyncBegin(first.get(), refused.make()), PP_ERROR_FAILED);
  EXPECT_EQ(refCount(first.get()), 1);
  // Refused begins never reach the browser, so the drain delivers nothing.
  host.drain();
  EXPECT_THAT(refused.results(), IsEmpty());
}

TEST_F(TcpSocketTest, AReadAnsweredAtOnceIsEndedByTheCaller) {
  bringTo(Start::kConnected);
  qov::RefPtr<qov::IBuffer> data = buffer(64);
  net.queue(ScriptedTcp::kRead, ScriptedTcp::data(ScriptedTcp::When::kAtOnce, "RFB"));
  RecordingCallback callback;
  // An answer at once comes back as the byte count from the begin, yet the read stays in flight
  // until the caller ends it with that count.
  ASSERT_EQ(socket->readBytesAsyncBegin(data.get(), callback.make()), 3);
  EXPECT_EQ(socket->getReadState(), nacl::TransferInFlight);
  qov::RefPtr<qov::IBuffer> back(socket->readBytesAsyncEnd(3));
  EXPECT_EQ(std::string(reinterpret_cast<char*>(back->getRangeStart()),
                        static_cast<std::size_t>(back->getRangeLength())),
            "RFB");
  // No late completion follows an answer given at once.
  host.drain();
  EXPECT_THAT(callback.results(), IsEmpty());
}

// A buffer handed back belongs to the caller alone. Keeping it in the socket
// as well would release it twice: the block would return to the pool while
// still in use (caught by AddressSanitizer, and by the distinct blocks below).
TEST_F(TcpSocketTest, HandedBackBuffersAreReleasedOnce) {
  bringTo(Start::kConnected);
  RecordingCallback callback;
  {
    qov::RefPtr<qov::IBuffer> data = buffer(32);
    net.queue(ScriptedTcp::kWrite, ScriptedTcp::atOnce(PP_ERROR_FAILED));
    // The write fails at once but keeps `data` for the end, which hands it back.
    socket->writeBytesAsyncBegin(data.get(), callback.make());
    qov::RefPtr<qov::IBuffer> back(socket->writeBytesAsyncEnd(PP_ERROR_FAILED));
    net.queue(ScriptedTcp::kRead, ScriptedTcp::data(ScriptedTcp::When::kLater, "abc"));
    socket->readBytesAsyncBegin(data.get(), callback.make());
    host.drain();
    // The same buffer is read into next and handed back again.
    qov::RefPtr<qov::IBuffer> read(socket->readBytesAsyncEnd(3));
    // No read is in flight any more, so a second end gives null rather than the buffer again.
    qov::RefPtr<qov::IBuffer> none(socket->readBytesAsyncEnd(3));
    EXPECT_EQ(none, nullptr);
    // data, back and read: one reference each, with the socket holding none.
    EXPECT_EQ(refCount(data.get()), 3);
  }
  socket.reset();
  host.drain();
  // pooledCount and the allocations are done under the allocator's lock.
  qov::ScopedLock lock(*allocator);
  EXPECT_EQ(allocator->pooledCount(), 1) << "pooled once";
  qov::RefPtr<qov::IBuffer> a(allocator->allocateBuffer());
  qov::RefPtr<qov::IBuffer> b(allocator->allocateBuffer());
  EXPECT_NE(a->getBlockStart(), b->getBlockStart());
}

TEST_F(TcpSocketTest, FailedChecks) {
  bringTo(Start::kConnected);
  RecordingCallback callback;
  // A zero-length range fails the check for both read and write begins.
  qov::RefPtr<qov::IBuffer> empty = buffer(0);
  qov::RefPtr<qov::IBuffer> data = buffer(16);
  testing::internal::CaptureStderr();
  EXPECT_THROW(socket->readBytesAsyncBegin(nullptr, callback.make()),
               qov::AssertionFailureException);
  EXPECT_THROW(socket->readBytesAsyncBegin(empty.get(), callback.make()),
               qov::AssertionFailureException);
  EXPECT_THROW(socket->writeBytesAsyncBegin(empty.get(), callback.make()),
               qov::AssertionFailureException);
  EXPECT_EQ(refCount(empty.get()), 1) << "nothing kept";
  // PP_OK_COMPLETIONPENDING is not a completion result, so an end fails its check on it.
  EXPECT_THROW(socket->connectAsyncEnd(PP_OK_COMPLETIONPENDING), qov::AssertionFailureException);
  // Connection states -1 and 4 fail the check.
  for (std::int32_t state : {-1, 4}) {
    EXPECT_THROW(socket->setConnectionState(state), qov::AssertionFailureException);
  }
  // Transfer states -1 and 2 fail the check for both reads and writes.
  for (std::int32_t state : {-1, 2}) {
    EXPECT_THROW(socket->setReadState(state), qov::AssertionFailureException);
    EXPECT_THROW(socket->setWriteState(state), qov::AssertionFailureException);
  }
  // After the failed checks the socket still accepts a read.
  ASSERT_EQ(socket->readBytesAsyncBegin(data.get(), callback.make()), PP_OK_COMPLETIONPENDING);
  EXPECT_THROW(socket->readBytesAsyncEnd(PP_OK_COMPLETIONPENDING), qov::AssertionFailureException);
  // 17 is more than the 16 bytes in the range, so the end fails its check.
  EXPECT_THROW(socket->readBytesAsyncEnd(17), qov::AssertionFailureException);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_EQ(refCount(data.get()), 1) << "a failed end still lets the buffer go";
  EXPECT_THAT(err, testing::HasSubstr("TcpSocket.cpp"));
  EXPECT_THAT(err, testing::HasSubstr("readBytesAsyncBegin: Assertion Failure"));
  EXPECT_THAT(err, testing::HasSubstr("setConnectionState: Assertion Failure"));
  // None of the failed checks changed the connection state.
  EXPECT_EQ(socket->getConnectionState(), nacl::Connected);
  socket.reset();  // the browser's read is still pending: it is aborted into `callback`
  host.drain();
  EXPECT_THAT(callback.results(), ElementsAre(PP_ERROR_ABORTED));
}

TEST(TcpSocketCreate, GivesNullWithoutTheInterface) {
  support::PluginHost host;
  pp::Instance instance(1);
  // Restored right after the create so later tests see the interface again.
  pp::TCPSocketPrivate::setAvailableForTesting(false);
  nacl::TcpSocket* socket = nacl::TcpSocket::create(pp::InstanceHandle(&instance), nullptr);
  pp::TCPSocketPrivate::setAvailableForTesting(true);
  // Without the interface no socket is built and the caller gets null.
  EXPECT_EQ(socket, nullptr);
}

}  // namespace

}  // namespace tcp_socket_test
