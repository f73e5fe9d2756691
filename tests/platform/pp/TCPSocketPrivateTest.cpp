// The browser TCP socket's rules over a scripted peer: what each call returns
// at once and how its callback completes in every state, aborting on
// Disconnect and destruction, handles, the interface hooks and the thread
// rule.
#include "pp/TCPSocketPrivate.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <climits>
#include <memory>
#include <optional>
#include <set>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "pp/Instance.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"
#include "support/pp/PluginHost.h"
#include "support/pp/RecordingCallback.h"
#include "support/pp/ScriptedTcp.h"

namespace {

using support::RecordingCallback;
using support::ScriptedTcp;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::IsEmpty;

// The flag passed to RecordingCallback::make. With the optional flag, an operation the script
// answers at once returns its result directly and the callback never runs. With no flag, the call
// returns -1 (PP_OK_COMPLETIONPENDING) and the result comes through the callback instead.
constexpr std::int32_t kOptional = PP_COMPLETIONCALLBACK_FLAG_OPTIONAL;
constexpr std::int32_t kNotOptional = PP_COMPLETIONCALLBACK_FLAG_NONE;

class TcpSocketTest : public testing::Test {
 protected:
  // The socket is reset before draining so the drain runs any aborts its destruction queued. Any
  // exception a callback throws on the loop is then counted before the check below.
  void TearDown() override {
    socket.reset();
    host.drain();
    EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
  }

  // Every socket belongs to the fixture's instance. Replacing the pointer destroys the previous
  // socket, which aborts whatever it still had pending.
  void makeSocket() { socket.reset(new pp::TCPSocketPrivate(pp::InstanceHandle(&instance))); }

  // Brings a fresh socket into a state through the script; the callbacks
  // used for that go to `setup`.
  enum class Start { kIdle, kConnecting, kConnected, kReading, kWriting, kDisconnected };
  // For kConnecting the connect is held, so it stays pending. Every later state relies on the
  // default connect reply, which succeeds once drained, so `setup` starts with PP_OK. kReading and
  // kWriting then leave one held operation in flight. For example, after kReading, setup.results()
  // is {PP_OK} and the read's result is appended later.
  void bringTo(Start start) {
    setup = RecordingCallback();
    makeSocket();
    if (start == Start::kIdle) return;
    if (start == Start::kConnecting) {
      // A held reply keeps the operation pending until the test completes it through the script or
      // the socket aborts it.
      net.queue(ScriptedTcp::kConnect, ScriptedTcp::held());
      ASSERT_EQ(socket->Connect("peer.test", 5900, setup.make()), PP_OK_COMPLETIONPENDING);
      return;
    }
    ASSERT_EQ(socket->Connect("peer.test", 5900, setup.make()), PP_OK_COMPLETIONPENDING);
    // A failed ASSERT here only returns from bringTo, not from the calling test, so the caller
    // still runs.
    host.drain();
    ASSERT_THAT(setup.results(), ElementsAre(PP_OK));
    switch (start) {
      case Start::kReading:
        net.queue(ScriptedTcp::kRead, ScriptedTcp::held());
        // The read targets the fixture's setupBuffer so that tests can later check that no late
        // byte ever lands in it.
        ASSERT_EQ(socket->Read(setupBuffer, 8, setup.make()), PP_OK_COMPLETIONPENDING);
        break;
      case Start::kWriting:
        net.queue(ScriptedTcp::kWrite, ScriptedTcp::held());
        ASSERT_EQ(socket->Write("abc", 3, setup.make()), PP_OK_COMPLETIONPENDING);
        break;
      case Start::kDisconnected:
        socket->Disconnect();
        break;
      default:
        break;
    }
  }

  support::PluginHost host;
  pp::Instance instance{1};
  ScriptedTcp net;
  RecordingCallback setup;
  char setupBuffer[8] = {};
  // Declared last, so it is destroyed before the buffer, recorder and script that its pending
  // operations use.
  std::unique_ptr<pp::TCPSocketPrivate> socket;
};

// Every row brings a fresh socket to a start state, optionally queues one reply for the call's
// operation, makes the call, and checks two things. The first is the immediate return. The second
// is the callback results after draining and after destroying the socket.
TEST_F(TcpSocketTest, EachCallAnswersAtOnceOrCompletesLaterOnce) {
  // The call made, with its arguments' peculiarity.
  enum class Call {
    kConnect,
    kConnectEmptyHost,
    kConnectNullHost,
    kConnectLongestHost,  // 253 bytes
    kConnectHostTooLong,  // 254 bytes
    kConnectHostWithNewline,
    kConnectHostWithDel,
    kConnectNoFunction,
    kConnectNotOptional,
    kRead,
    kReadNoBuffer,
    kReadZeroBytes,
    kReadNotOptional,
    kWrite,
    kWriteNegativeCount,
  };
  // No real result can equal INT32_MIN, so it marks "callback never runs".
  constexpr std::int32_t kNoRun = INT32_MIN;
  struct Case {
    const char* name;
    Start start;
    Call call;
    // Rows without a reply get the script's default. The table shows that default is PP_OK for a
    // connect and the full count for a write.
    std::optional<ScriptedTcp::Reply> reply;  // queued for the call; none: the default
    std::int32_t atOnce;
    std::int32_t completion;  // kNoRun: the callback never runs
  };
  using R = ScriptedTcp;
  const R::When kLater = R::When::kLater;
  // An atOnce of -1 means pending. Worked rows: "read never gives more than asked" offers 40 bytes
  // to a read of 16 and expects 16. "write sends everything" expects 16, the count passed below.
  // "partial write" has the peer take 3 of the 16.
  const Case cases[] = {
      {"connect succeeds", Start::kIdle, Call::kConnect, {}, -1, PP_OK},
      {"connect refused", Start::kIdle, Call::kConnect, R::later(PP_ERROR_CONNECTION_REFUSED), -1,
       PP_ERROR_CONNECTION_REFUSED},
      {"name not resolved", Start::kIdle, Call::kConnect, R::later(PP_ERROR_NAME_NOT_RESOLVED), -1,
       PP_ERROR_NAME_NOT_RESOLVED},
      {"connect timed out", Start::kIdle, Call::kConnect,
       R::later(PP_ERROR_CONNECTION_TIMEDOUT, 30), -1, PP_ERROR_CONNECTION_TIMEDOUT},
      {"host of 253 bytes", Start::kIdle, Call::kConnectLongestHost, {}, -1, PP_OK},
      {"empty host", Start::kIdle, Call::kConnectEmptyHost, {}, PP_ERROR_BADARGUMENT, kNoRun},
      {"null host", Start::kIdle, Call::kConnectNullHost, {}, PP_ERROR_BADARGUMENT, kNoRun},
      {"host of 254 bytes",
       Start::kIdle,
       Call::kConnectHostTooLong,
       {},
       PP_ERROR_BADARGUMENT,
       kNoRun},
      {"host with a newline",
       Start::kIdle,
       Call::kConnectHostWithNewline,
       {},
       PP_ERROR_BADARGUMENT,
       kNoRun},
      {"host with DEL", Start::kIdle, Call::kConnectHostWithDel, {}, PP_ERROR_BADARGUMENT, kNoRun},
      {"second connect", Start::kConnecting, Call::kConnect, {}, PP_ERROR_INPROGRESS, kNoRun},
      {"connect when connected", Start::kConnected, Call::kConnect, {}, PP_ERROR_FAILED, kNoRun},
      {"connect after disconnect",
       Start::kDisconnected,
       Call::kConnect,
       {},
       PP_ERROR_FAILED,
       kNoRun},
      {"connect answered at once, optional", Start::kIdle, Call::kConnect,
       R::atOnce(PP_ERROR_CONNECTION_REFUSED), PP_ERROR_CONNECTION_REFUSED, kNoRun},
      {"connect answered at once, not optional", Start::kIdle, Call::kConnectNotOptional,
       R::atOnce(PP_ERROR_CONNECTION_REFUSED), -1, PP_ERROR_CONNECTION_REFUSED},
      {"connect without a function",
       Start::kIdle,
       Call::kConnectNoFunction,
       {},
       PP_ERROR_BLOCKS_MAIN_THREAD,
       kNoRun},

      {"read before connect", Start::kIdle, Call::kRead, {}, PP_ERROR_FAILED, kNoRun},
      {"read while connecting", Start::kConnecting, Call::kRead, {}, PP_ERROR_FAILED, kNoRun},
      {"read after disconnect", Start::kDisconnected, Call::kRead, {}, PP_ERROR_FAILED, kNoRun},
      {"read receives bytes", Start::kConnected, Call::kRead, R::data(kLater, "hello"), -1, 5},
      {"read never gives more than asked", Start::kConnected, Call::kRead,
       R::data(kLater, std::string(40, 'x')), -1, 16},
      {"read at the end of the stream", Start::kConnected, Call::kRead, R::later(0), -1, 0},
      {"read fails", Start::kConnected, Call::kRead, R::later(PP_ERROR_CONNECTION_RESET), -1,
       PP_ERROR_CONNECTION_RESET},
      {"second read", Start::kReading, Call::kRead, {}, PP_ERROR_INPROGRESS, kNoRun},
      {"read while writing", Start::kWriting, Call::kRead, R::data(kLater, "x"), -1, 1},
      {"read into no buffer",
       Start::kConnected,
       Call::kReadNoBuffer,
       {},
       PP_ERROR_BADARGUMENT,
       kNoRun},
      {"read of 0 bytes",
       Start::kConnected,
       Call::kReadZeroBytes,
       {},
       PP_ERROR_BADARGUMENT,
       kNoRun},
      {"read answered at once, optional", Start::kConnected, Call::kRead,
       R::data(R::When::kAtOnce, "hi"), 2, kNoRun},
      {"read answered at once, not optional", Start::kConnected, Call::kReadNotOptional,
       R::data(R::When::kAtOnce, "hi"), -1, 2},

      {"write before connect", Start::kIdle, Call::kWrite, {}, PP_ERROR_FAILED, kNoRun},
      {"write sends everything", Start::kConnected, Call::kWrite, {}, -1, 16},
      {"partial write", Start::kConnected, Call::kWrite, R::later(3), -1, 3},
      {"write to a closed peer", Start::kConnected, Call::kWrite,
       R::later(PP_ERROR_CONNECTION_CLOSED), -1, PP_ERROR_CONNECTION_CLOSED},
      {"second write", Start::kWriting, Call::kWrite, {}, PP_ERROR_INPROGRESS, kNoRun},
      {"write while reading", Start::kReading, Call::kWrite, {}, -1, 16},
      {"write of a negative count",
       Start::kConnected,
       Call::kWriteNegativeCount,
       {},
       PP_ERROR_BADARGUMENT,
       kNoRun},
      {"write answered at once", Start::kConnected, Call::kWrite, R::atOnce(5), 5, kNoRun},
  };
  // The longest accepted host is exactly kMaxHostLength bytes. One more byte must be refused with
  // PP_ERROR_BADARGUMENT.
  const std::string longest(pp::TCPSocketPrivate::kMaxHostLength, 'a');
  const std::string tooLong = longest + "a";
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    bringTo(c.start);
    // This relies on the enum's order: every connect kind comes before kRead and every read kind
    // before kWrite. A new Call must be added inside its group, or its reply is queued for the
    // wrong operation.
    const bool connect = c.call <= Call::kConnectNotOptional;
    const bool read = !connect && c.call <= Call::kReadNotOptional;
    if (c.reply) {
      net.queue(connect ? ScriptedTcp::kConnect
                : read  ? ScriptedTcp::kRead
                        : ScriptedTcp::kWrite,
                *c.reply);
    }
    RecordingCallback recorder;
    const bool notOptional =
        c.call == Call::kConnectNotOptional || c.call == Call::kReadNotOptional;
    pp::CompletionCallback callback = recorder.make(notOptional ? kNotOptional : kOptional);
    // A callback with a null function asks for a blocking call. On the main thread it is expected
    // to be refused with PP_ERROR_BLOCKS_MAIN_THREAD.
    if (c.call == Call::kConnectNoFunction) callback = pp::CompletionCallback(nullptr, nullptr);
    // Holds 36 characters plus the terminator. Reads and writes use only the first 16.
    char buffer[64] = "0123456789abcdefghijklmnopqrstuvwxyz";
    std::int32_t result = 0;
    switch (c.call) {
      case Call::kConnectEmptyHost:
        result = socket->Connect("", 5900, callback);
        break;
      case Call::kConnectNullHost:
        result = socket->Connect(nullptr, 5900, callback);
        break;
      case Call::kConnectLongestHost:
        result = socket->Connect(longest.c_str(), 5900, callback);
        break;
      case Call::kConnectHostTooLong:
        result = socket->Connect(tooLong.c_str(), 5900, callback);
        break;
      case Call::kConnectHostWithNewline:
        result = socket->Connect("peer\n.test", 5900, callback);
        break;
      case Call::kConnectHostWithDel:
        result = socket->Connect("peer\x7f", 5900, callback);
        break;
      case Call::kConnect:
      case Call::kConnectNoFunction:
      case Call::kConnectNotOptional:
        result = socket->Connect("peer.test", 5900, callback);
        break;
      case Call::kRead:
      case Call::kReadNotOptional:
        result = socket->Read(buffer, 16, callback);
        break;
      case Call::kReadNoBuffer:
        result = socket->Read(nullptr, 16, callback);
        break;
      case Call::kReadZeroBytes:
        result = socket->Read(buffer, 0, callback);
        break;
      case Call::kWrite:
        result = socket->Write(buffer, 16, callback);
        break;
      case Call::kWriteNegativeCount:
        result = socket->Write(buffer, -1, callback);
        break;
    }
    EXPECT_EQ(result, c.atOnce);
    // Even an error or an at-once answer must not run the callback from inside the call itself.
    EXPECT_THAT(recorder.results(), IsEmpty()) << "never inside the call";
    host.drain();
    // Delayed replies need loop time as well as a drain. For example, the timed-out connect has a
    // delay of 30, so the loop runs for 40, leaving a 10 ms margin.
    if (c.reply && c.reply->delayMs > 0) host.loop().runFor(c.reply->delayMs + 10);
    const std::vector<std::int32_t> expected = c.completion == kNoRun
                                                   ? std::vector<std::int32_t>{}
                                                   : std::vector<std::int32_t>{c.completion};
    EXPECT_EQ(recorder.results(), expected);
    // Every completion must run on the main thread.
    EXPECT_EQ(recorder.offMainThread(), 0);
    // Destroying the socket after its operation finished must not deliver a second result or a
    // late abort.
    socket.reset();
    host.drain();
    EXPECT_EQ(recorder.results(), expected) << "nothing more";
  }
}

// The read offers 7 bytes into an 8-byte buffer and completes with 7. The peer accepts only 4 of
// the 12 bytes written, so the result is 4 and the peer holds just "RFB ". Index 0 is the first
// socket the script saw in this test.
TEST_F(TcpSocketTest, ReadBytesLandInTheBufferAndWrittenBytesReachThePeer) {
  bringTo(Start::kConnected);
  char buffer[8] = {};
  RecordingCallback read;
  net.queue(ScriptedTcp::kRead, ScriptedTcp::data(ScriptedTcp::When::kLater, "RFB 003"));
  ASSERT_EQ(socket->Read(buffer, sizeof buffer, read.make()), PP_OK_COMPLETIONPENDING);
  RecordingCallback written;
  net.queue(ScriptedTcp::kWrite, ScriptedTcp::later(4));
  ASSERT_EQ(socket->Write("RFB 003.008\n", 12, written.make()), PP_OK_COMPLETIONPENDING);
  host.drain();
  EXPECT_THAT(read.results(), ElementsAre(7));
  EXPECT_EQ(std::string(buffer, 7), "RFB 003");
  EXPECT_THAT(written.results(), ElementsAre(4));
  EXPECT_EQ(net.peer(0).written, "RFB ");
  EXPECT_EQ(net.peer(0).host, "peer.test");
  EXPECT_EQ(net.peer(0).port, 5900);
}

// After a refused connect, the same socket may connect again. The second connect uses the default
// reply and succeeds. Both attempts are counted on peer 0, which shows the same socket was reused.
TEST_F(TcpSocketTest, AFailedConnectMayBeBegunAgain) {
  makeSocket();
  net.queue(ScriptedTcp::kConnect, ScriptedTcp::later(PP_ERROR_CONNECTION_REFUSED));
  RecordingCallback first;
  ASSERT_EQ(socket->Connect("peer.test", 1, first.make()), PP_OK_COMPLETIONPENDING);
  host.drain();
  RecordingCallback second;
  ASSERT_EQ(socket->Connect("peer.test", 2, second.make()), PP_OK_COMPLETIONPENDING);
  host.drain();
  EXPECT_THAT(first.results(), ElementsAre(PP_ERROR_CONNECTION_REFUSED));
  EXPECT_THAT(second.results(), ElementsAre(PP_OK));
  EXPECT_EQ(net.peer(0).connects, 2);
  char buffer[4];
  RecordingCallback read;
  // A pending read, rather than PP_ERROR_FAILED, shows that the socket is now connected.
  // Destroying it then aborts the read.
  EXPECT_EQ(socket->Read(buffer, 4, read.make()), PP_OK_COMPLETIONPENDING);
  socket.reset();
  host.drain();
  EXPECT_THAT(read.results(), ElementsAre(PP_ERROR_ABORTED));
}

// With an optional callback, a connect answered at once returns PP_OK itself and never runs the
// callback. The read that follows is accepted, so the socket counts as connected.
TEST_F(TcpSocketTest, AConnectAnsweredAtOnceLeavesTheSocketConnected) {
  makeSocket();
  net.queue(ScriptedTcp::kConnect, ScriptedTcp::atOnce(PP_OK));
  RecordingCallback connect;
  ASSERT_EQ(socket->Connect("peer.test", 1, connect.make()), PP_OK);
  char buffer[4];
  RecordingCallback read;
  EXPECT_EQ(socket->Read(buffer, 4, read.make()), PP_OK_COMPLETIONPENDING);
  socket.reset();
  host.drain();
  EXPECT_THAT(connect.results(), IsEmpty());
  EXPECT_THAT(read.results(), ElementsAre(PP_ERROR_ABORTED));
}

// Disconnect and destruction with each kind of operation in flight: the
// callback gets PP_ERROR_ABORTED once, on a later turn of the loop, and the
// peer's late answer moves no byte.
TEST_F(TcpSocketTest, DisconnectAndDestructionAbortWhatIsPendingOnceAndLater) {
  // `destroy` chooses destruction over two Disconnect calls. `op` is the operation expected to be
  // held at the start.
  struct Case {
    const char* name;
    Start start;
    ScriptedTcp::Op op;
    bool destroy;
  };
  const Case cases[] = {
      {"connect, Disconnect", Start::kConnecting, ScriptedTcp::kConnect, false},
      {"connect, destruction", Start::kConnecting, ScriptedTcp::kConnect, true},
      {"read, Disconnect", Start::kReading, ScriptedTcp::kRead, false},
      {"read, destruction", Start::kReading, ScriptedTcp::kRead, true},
      {"write, Disconnect", Start::kWriting, ScriptedTcp::kWrite, false},
      {"write, destruction", Start::kWriting, ScriptedTcp::kWrite, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // bringTo reuses the fixture's buffer across rows, so it is cleared before each one.
    std::fill(std::begin(setupBuffer), std::end(setupBuffer), '\0');
    // The script numbers sockets in creation order, so the count taken before bringTo is the index
    // of the socket about to be made.
    const std::size_t index = net.socketCount();
    bringTo(c.start);
    ASSERT_TRUE(net.isPending(index, c.op));
    const std::size_t before = setup.runs();
    if (c.destroy) {
      socket.reset();
    } else {
      socket->Disconnect();
      socket->Disconnect();  // a second time changes nothing
    }
    EXPECT_EQ(setup.runs(), before) << "never inline";
    EXPECT_TRUE(net.peer(index).closed);
    // complete returns false when the socket no longer takes the peer's answer. The 5 bytes
    // "late!" must not be copied anywhere.
    EXPECT_FALSE(net.complete(index, c.op, 5, "late!")) << "the peer's answer is dropped";
    host.drain();
    ASSERT_EQ(setup.runs(), before + 1);
    EXPECT_EQ(setup.results().back(), PP_ERROR_ABORTED);
    // Only the read rows pass setupBuffer, and there it must stay all zero.
    EXPECT_EQ(std::string(setupBuffer, 5), std::string(5, '\0'));
    if (!c.destroy) {
      RecordingCallback after;
      char buffer[4];
      // A disconnected socket refuses further reads and writes at once, just as one that never
      // connected does.
      EXPECT_EQ(socket->Read(buffer, 4, after.make()), PP_ERROR_FAILED);
      EXPECT_EQ(socket->Write(buffer, 4, after.make()), PP_ERROR_FAILED);
      socket.reset();
    }
    host.drain();
    EXPECT_EQ(setup.runs(), before + 1) << "once";
  }
}

// Aborting covers every operation in flight together. `setup` first holds the connect's PP_OK,
// then the read's abort.
TEST_F(TcpSocketTest, ReadAndWriteInFlightAreBothAborted) {
  bringTo(Start::kReading);
  net.queue(ScriptedTcp::kWrite, ScriptedTcp::held());
  RecordingCallback write;
  ASSERT_EQ(socket->Write("abc", 3, write.make()), PP_OK_COMPLETIONPENDING);
  socket->Disconnect();
  host.drain();
  EXPECT_THAT(setup.results(), ElementsAre(PP_OK, PP_ERROR_ABORTED));
  EXPECT_THAT(write.results(), ElementsAre(PP_ERROR_ABORTED));
}

// The script's complete delivers the read's result on the spot. The callback destroys the socket
// inside it, which the null check right after shows. The write still pending is then aborted on a
// later turn, and the read is not reported twice.
TEST_F(TcpSocketTest, ACallbackMayDestroyItsSocket) {
  bringTo(Start::kReading);
  net.queue(ScriptedTcp::kWrite, ScriptedTcp::held());
  RecordingCallback write;
  ASSERT_EQ(socket->Write("abc", 3, write.make()), PP_OK_COMPLETIONPENDING);
  setup.setThen([this](std::int32_t) { socket.reset(); });
  ASSERT_TRUE(net.complete(0, ScriptedTcp::kRead, 2, "ok"));
  EXPECT_EQ(socket, nullptr);
  host.drain();
  EXPECT_THAT(setup.results(), ElementsAre(PP_OK, 2));
  EXPECT_THAT(write.results(), ElementsAre(PP_ERROR_ABORTED));
}

// No fixture is used: the block makes its own loop, module and script. The Disconnect queues an
// abort that has not run yet. Leaving the block must still deliver that abort exactly once.
TEST(TcpSocketLoopShutdown, AnAbortStillQueuedWhenTheLoopEndsRunsOnce) {
  RecordingCallback connect;
  {
    pp::MainLoop loop;
    pp::Module module;
    module.attachMainLoop(loop);
    ScriptedTcp net;
    net.queue(ScriptedTcp::kConnect, ScriptedTcp::held());
    // Built from a bare instance id with no Instance object behind it.
    pp::TCPSocketPrivate s{pp::InstanceHandle(static_cast<PP_Instance>(2))};
    ASSERT_EQ(s.Connect("peer.test", 1, connect.make()), PP_OK_COMPLETIONPENDING);
    s.Disconnect();
    EXPECT_THAT(connect.results(), IsEmpty());
  }
  EXPECT_THAT(connect.results(), ElementsAre(PP_ERROR_ABORTED));
}

// Each socket in the loop is destroyed at the end of its iteration. Handles must still rise
// strictly, so a freed handle is never handed out again.
TEST_F(TcpSocketTest, HandlesArePositiveAndNeverReused) {
  std::set<PP_Resource> seen;
  PP_Resource last = 0;
  for (int i = 0; i < 50; ++i) {
    pp::TCPSocketPrivate s{pp::InstanceHandle(&instance)};
    EXPECT_GT(s.pp_resource(), last);
    last = s.pp_resource();
    EXPECT_TRUE(seen.insert(last).second);
  }
  auto kept = std::make_unique<pp::TCPSocketPrivate>(pp::InstanceHandle(&instance));
  EXPECT_GT(kept->pp_resource(), last);
}

// The hooks are static and independent: a socket can lack a resource while IsAvailable is true.
// They are restored right after construction, so later rows and tests start from normal.
TEST_F(TcpSocketTest, TheInterfaceHooksGiveSocketsWithoutResource) {
  struct Case {
    const char* name;
    bool available;
    bool noResource;
    bool isAvailable;
  };
  const Case cases[] = {
      {"normal", true, false, true},
      {"no interface", false, false, false},
      {"resource 0", true, true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    pp::TCPSocketPrivate::setAvailableForTesting(c.available);
    pp::TCPSocketPrivate::setNoResourceForTesting(c.noResource);
    EXPECT_EQ(pp::TCPSocketPrivate::IsAvailable(), c.isAvailable);
    pp::TCPSocketPrivate s{pp::InstanceHandle(&instance)};
    pp::TCPSocketPrivate::setAvailableForTesting(true);
    pp::TCPSocketPrivate::setNoResourceForTesting(false);
    const bool made = c.available && !c.noResource;
    EXPECT_EQ(s.pp_resource() > 0, made);
    // A socket without a resource answers each call with PP_ERROR_BADRESOURCE. It never runs a
    // callback, and Disconnect on it does nothing visible.
    if (made) continue;
    RecordingCallback recorder;
    char buffer[4];
    EXPECT_EQ(s.Connect("peer.test", 1, recorder.make()), PP_ERROR_BADRESOURCE);
    EXPECT_EQ(s.Read(buffer, 4, recorder.make()), PP_ERROR_BADRESOURCE);
    EXPECT_EQ(s.Write(buffer, 4, recorder.make()), PP_ERROR_BADRESOURCE);
    s.Disconnect();
    host.drain();
    EXPECT_THAT(recorder.results(), IsEmpty());
  }
}

// Without the fixture, no host or module exists. So the interface is unavailable and a new socket
// gets resource 0.
TEST(TcpSocketWithoutModule, IsUnavailableAndMakesNoResource) {
  EXPECT_FALSE(pp::TCPSocketPrivate::IsAvailable());
  pp::TCPSocketPrivate s{pp::InstanceHandle(static_cast<PP_Instance>(1))};
  EXPECT_EQ(s.pp_resource(), 0);
  RecordingCallback recorder;
  EXPECT_EQ(s.Connect("peer.test", 1, recorder.make()), PP_ERROR_BADRESOURCE);
}

// Constructing the socket or calling Connect, Read, Write or Disconnect from another thread throws
// std::logic_error. IsAvailable and pp_resource may be read from any thread.
TEST_F(TcpSocketTest, CallsOffTheMainThreadThrow) {
  bringTo(Start::kConnected);
  std::thread other([this] {
    RecordingCallback recorder;
    char buffer[4];
    EXPECT_THROW(socket->Connect("peer.test", 1, recorder.make()), std::logic_error);
    EXPECT_THROW(socket->Read(buffer, 4, recorder.make()), std::logic_error);
    EXPECT_THROW(socket->Write(buffer, 4, recorder.make()), std::logic_error);
    EXPECT_THROW(socket->Disconnect(), std::logic_error);
    EXPECT_THROW(pp::TCPSocketPrivate{pp::InstanceHandle(&instance)}, std::logic_error);
    EXPECT_TRUE(pp::TCPSocketPrivate::IsAvailable());
    EXPECT_GT(socket->pp_resource(), 0);
  });
  other.join();
  // The thrown Disconnect must not have closed the connection.
  EXPECT_FALSE(net.peer(0).closed);
}

// Unlike the other calls, destroying the socket off the main thread is expected to end the
// process. It must print a message containing the text below, which a death test checks.
TEST_F(TcpSocketTest, DestructionOffTheMainThreadStopsTheProcess) {
  makeSocket();
  EXPECT_DEATH(
      {
        std::thread other([this] { socket.reset(); });
        other.join();
      },
      "destroyed off the main thread");
}

}  // namespace
