// The browser-facing bearer connection on the scripted browser socket, with
// the test's thread as both the viewer thread and the browser's main thread:
// what each listener hears for the connect, read and write cases, nothing
// after detachListeners, failed sockets leaving the manager, and a throwing
// main-thread half still ending its operation.
#include "bearers/nacl/QovConnectionNacl.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <functional>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

#include "bearers/nacl/SocketManager.h"
#include "bearers/nacl/SocketManagerProvider.h"
#include "common/BufferAllocator.h"
#include "pp/TCPSocketPrivate.h"
#include "pp/TcpSocketBackend.h"
#include "support/plat/StderrCapture.h"
#include "support/pp/PluginHost.h"
#include "support/pp/ScriptedTcp.h"

namespace {

using nacl::QovConnectionNacl;
using support::ScriptedTcp;
using testing::ElementsAre;
using testing::ElementsAreArray;
using testing::HasSubstr;
using testing::IsEmpty;

// The handle the socket manager provider is made for; make(kInstance + 1) asks for a handle with
// no manager.
constexpr PP_Instance kInstance = 7;

// The bearer side: every notice as one line of text, and the last buffers.
class RecordingListener : public nacl::IConnectorListener,
                          public nacl::IByteReaderListener,
                          public nacl::IByteWriterListener {
 public:
  // Each notice appends one line, so a test compares the whole sequence with ElementsAre.
  void onConnecting() override { events.push_back("connecting"); }
  void onConnected(QovBearerError code) override {
    char text[32];
    // %#x prints 0 as "0" and other codes with a 0x prefix, giving lines such as "connected 0" and
    // "connected 0x5".
    std::snprintf(text, sizeof text, "connected %#x", static_cast<unsigned>(code));
    events.push_back(text);
  }
  void onReading(size_t size) override { events.push_back("reading " + std::to_string(size)); }
  void onRead(qov::IBuffer* buffer, size_t count) override {
    // Keeps its own reference to the last read buffer, so the test can inspect the range after the
    // callback returns.
    read = qov::RefPtr<qov::IBuffer>::retain(buffer);
    events.push_back(buffer ? "read " + std::to_string(count) : "read null");
    if (buffer) {
      // A delivered buffer's range must be exactly the count reported.
      EXPECT_EQ(static_cast<size_t>(buffer->getRangeLength()), count);
    }
  }
  void onWriting(size_t size) override { events.push_back("writing " + std::to_string(size)); }
  void onWritten(qov::IBuffer* buffer, size_t count) override {
    // For writes the buffer's remaining range is what was not sent, printed as "rest".
    written = qov::RefPtr<qov::IBuffer>::retain(buffer);
    events.push_back(buffer ? "written " + std::to_string(count) + " rest " +
                                  std::to_string(buffer->getRangeLength())
                            : "written null");
  }

  std::vector<std::string> events;
  qov::RefPtr<qov::IBuffer> read;
  qov::RefPtr<qov::IBuffer> written;
};

// Copies the buffer's current range, from its start for its length, so it can be compared with a
// string.
std::string rangeOf(qov::IBuffer& buffer) {
  return std::string(reinterpret_cast<const char*>(buffer.getRangeStart()),
                     static_cast<size_t>(buffer.getRangeLength()));
}

std::string pattern(size_t n) {
  std::string s(n, '\0');
  // Letters that vary with position, so comparing a substring checks both the content and its
  // offset.
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>('a' + (i * 7 + i / 26) % 26);
  return s;
}

// One connection of the instance, with the engine's two pools. The browser
// is scripted unless a test installs its own transport.
class ConnectionTest : public testing::Test {
 public:
  // scripted false leaves net empty, so a derived test can install its own transport backend.
  explicit ConnectionTest(bool scripted = true) {
    if (scripted) net.reset(new ScriptedTcp);
    instance.reset(new nacl::SocketManagerProvider(kInstance));
  }

  // Listeners are detached before disconnect, so the posted ends reach no one. The provider is
  // reset between two drains. Socket availability is restored so the next case starts from it. The
  // case loops call this by hand between cases.
  void TearDown() override {
    if (connection) {
      connection->detachListeners();
      connection->disconnect();
      connection.reset();
    }
    host.drain();
    instance.reset();
    host.drain();
    EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
    pp::TCPSocketPrivate::setAvailableForTesting(true);
  }

  // The same listener object serves as connector, reader and writer listener.
  void make(PP_Instance handle = kInstance) {
    nacl::SocketParams params;
    params.setType(nacl::SocketTypeTcp);
    params.setHost("server.test");
    params.setPort(5900);
    connection = qov::RefPtr<QovConnectionNacl>(QovConnectionNacl::create(
        handle, params, readPool.get(), writePool.get(), &listener, &listener, &listener));
    // create gives null when an argument is missing, so this stops the test before a null
    // connection is used.
    ASSERT_TRUE(connection);
  }

  // Connected and idle, the listener's record emptied.
  void connected() {
    make();
    connection->connect();
    // Draining runs the main-thread half of connect, so the connected notice has arrived before
    // the record is cleared.
    host.drain();
    ASSERT_THAT(listener.events, ElementsAre("connecting", "connected 0"));
    listener.events.clear();
  }

  size_t sockets() {
    // Counts the sockets the instance's manager holds; a failed or closed socket leaves it.
    return static_cast<nacl::SocketManager*>(instance->getSocketManager())->getSocketCount();
  }

  support::PluginHost host;
  std::unique_ptr<ScriptedTcp> net;
  std::unique_ptr<nacl::SocketManagerProvider> instance;
  // The buffer sizes cap each operation: a read of 100000 delivers at most 65536 bytes, and a
  // write of 10000 takes 4096.
  const qov::RefPtr<qov::IBufferAllocator> readPool{qov::BufferAllocator::create(65536, 8)};
  const qov::RefPtr<qov::IBufferAllocator> writePool{qov::BufferAllocator::create(4096, 16)};
  RecordingListener listener;
  qov::RefPtr<QovConnectionNacl> connection;
};

TEST_F(ConnectionTest, CreateRefusesAMissingAllocatorOrListener) {
  nacl::SocketParams params;
  RecordingListener l;
  qov::IBufferAllocator* r = readPool.get();
  qov::IBufferAllocator* w = writePool.get();
  // Each of the five pointer arguments is made null in turn, and every such call is refused.
  EXPECT_EQ(QovConnectionNacl::create(kInstance, params, nullptr, w, &l, &l, &l), nullptr);
  EXPECT_EQ(QovConnectionNacl::create(kInstance, params, r, nullptr, &l, &l, &l), nullptr);
  EXPECT_EQ(QovConnectionNacl::create(kInstance, params, r, w, nullptr, &l, &l), nullptr);
  EXPECT_EQ(QovConnectionNacl::create(kInstance, params, r, w, &l, nullptr, &l), nullptr);
  EXPECT_EQ(QovConnectionNacl::create(kInstance, params, r, w, &l, &l, nullptr), nullptr);
}

// Connecting, from the begin on the viewer thread to the listener's end.
TEST_F(ConnectionTest, ConnectEnds) {
  struct Case {
    const char* name;
    std::function<void(ConnectionTest&)> script;
    PP_Instance instance;
    const char* heard;
  };
  // atOnce makes the browser call itself return the result and never run the callback; later
  // returns pending and completes through the callback at drain.
  const Case cases[] = {
      {"connected", [](ConnectionTest&) {}, kInstance, "connected 0"},
      {"browser error at once, callback never run",
       [](ConnectionTest& t) { t.net->queue(ScriptedTcp::kConnect, ScriptedTcp::atOnce(-2)); },
       kInstance, "connected 0x10001"},
      {"browser error later",
       [](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kConnect, ScriptedTcp::later(PP_ERROR_CONNECTION_RESET));
       },
       kInstance, "connected 0x10001"},
      {"refused at once",
       [](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kConnect, ScriptedTcp::atOnce(PP_ERROR_CONNECTION_REFUSED));
       },
       kInstance, "connected 0x5"},
      {"name not resolved later",
       [](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kConnect, ScriptedTcp::later(PP_ERROR_NAME_NOT_RESOLVED));
       },
       kInstance, "connected 0x1"},
      {"browser says no interface",
       [](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kConnect, ScriptedTcp::later(PP_ERROR_NOINTERFACE));
       },
       kInstance, "connected 0x10002"},
      {"no socket interface",
       [](ConnectionTest&) { pp::TCPSocketPrivate::setAvailableForTesting(false); }, kInstance,
       "connected 0x10002"},
      {"no socket manager for the handle", [](ConnectionTest&) {}, kInstance + 1,
       "connected 0x10002"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Each case starts with a fresh provider, an empty record and the socket interface available
    // again.
    TearDown();
    listener.events.clear();
    instance.reset(new nacl::SocketManagerProvider(kInstance));
    c.script(*this);
    make(c.instance);
    connection->connect();
    // On the viewer thread only the connecting notice is given; the end comes when the main thread
    // is drained.
    EXPECT_THAT(listener.events, ElementsAre("connecting")) << "the rest on the main thread";
    host.drain();
    // A result that connectFailureCode maps to ConnectFailed, such as CONNECTION_RESET or -2, is
    // heard as 0x10001, and one mapped to NoSocketInterface as 0x10002.
    EXPECT_THAT(listener.events, ElementsAre("connecting", c.heard));
    // A failed connect leaves no socket behind.
    EXPECT_EQ(sockets(), std::string(c.heard) == "connected 0" ? 1u : 0u);
  }
}

TEST(ConnectFailureCode, NetworkRefusalsKeepTheirEngineCodes) {
  // Results with an engine meaning keep it, NOINTERFACE becomes NoSocketInterface, and any other
  // result becomes ConnectFailed, PP_OK and INPROGRESS included.
  const std::pair<std::int32_t, QovBearerError> cases[] = {
      {PP_ERROR_NAME_NOT_RESOLVED, QovBearerErrorNameLookupFailure},
      {PP_ERROR_NETWORK_UNREACHABLE, QovBearerErrorNetworkUnreachable},
      {PP_ERROR_HOST_UNREACHABLE, QovBearerErrorHostUnreachable},
      {PP_ERROR_CONNECTION_TIMEDOUT, QovBearerErrorConnectionTimedOut},
      {PP_ERROR_CONNECTION_REFUSED, QovBearerErrorConnectionRefused},
      {PP_ERROR_NOINTERFACE, QovConnectionNacl::NoSocketInterface},
      {PP_ERROR_FAILED, QovConnectionNacl::ConnectFailed},
      {PP_ERROR_ABORTED, QovConnectionNacl::ConnectFailed},
      {PP_ERROR_CONNECTION_RESET, QovConnectionNacl::ConnectFailed},
      {PP_ERROR_INPROGRESS, QovConnectionNacl::ConnectFailed},
      {PP_OK, QovConnectionNacl::ConnectFailed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(QovConnectionNacl::connectFailureCode(c.first), c.second) << c.first;
  }
}

// Reads and writes on a connected connection.
TEST_F(ConnectionTest, TransferEnds) {
  // 70000 bytes, more than one 65536-byte read buffer.
  const std::string bytes = pattern(70000);
  struct Case {
    const char* name;
    std::function<void(ConnectionTest&)> act;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"12 bytes for 300 asked",
       [&](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kRead,
                      ScriptedTcp::data(ScriptedTcp::When::kLater, bytes.substr(0, 12)));
         // 300 asked and 12 given: the listener hears the 12 actually read, and the buffer holds
         // just those bytes.
         t.connection->readBytes(300);
         t.host.drain();
         EXPECT_EQ(rangeOf(*t.listener.read), bytes.substr(0, 12));
       },
       {"reading 300", "read 12"}},
      {"over 65536 asked reads one read buffer",
       [&](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kRead, ScriptedTcp::data(ScriptedTcp::When::kLater, bytes));
         // 100000 asked is capped at the read buffer size: reading 65536, and only the first 65536
         // of the 70000 queued bytes arrive.
         t.connection->readBytes(100000);
         t.host.drain();
         EXPECT_EQ(rangeOf(*t.listener.read), bytes.substr(0, 65536));
       },
       {"reading 65536", "read 65536"}},
      {"read error",
       [](ConnectionTest& t) {
         // A read error ends with a count of 0 and a buffer, not a null one.
         t.net->queue(ScriptedTcp::kRead, ScriptedTcp::later(PP_ERROR_CONNECTION_RESET));
         t.connection->readBytes(300);
         t.host.drain();
       },
       {"reading 300", "read 0"}},
      {"peer closes, then the socket is gone",
       [](ConnectionTest& t) {
         // Result 0 means the peer closed: the listener hears read 0 and the socket leaves the
         // manager. The second read then has no socket and ends with a null buffer.
         t.net->queue(ScriptedTcp::kRead, ScriptedTcp::later(0));
         t.connection->readBytes(300);
         t.host.drain();
         EXPECT_EQ(t.sockets(), 0u);
         t.connection->readBytes(300);
         t.host.drain();
       },
       {"reading 300", "read 0", "reading 300", "read null"}},
      {"10000 offered, 4096 taken, 1000 written",
       [&](ConnectionTest& t) {
         t.net->queue(ScriptedTcp::kWrite, ScriptedTcp::later(1000));
         // writeBytes takes at most one write buffer, 4096 of 10000. The browser writes 1000, and
         // the other 3096 stay in the range given to onWritten.
         const size_t taken =
             t.connection->writeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), 10000);
         EXPECT_EQ(taken, 4096u);
         t.host.drain();
         EXPECT_EQ(t.net->peer(0).written, bytes.substr(0, 1000));
         EXPECT_EQ(rangeOf(*t.listener.written), bytes.substr(1000, 3096));
       },
       {"writing 4096", "written 1000 rest 3096"}},
      {"write error",
       [&](ConnectionTest& t) {
         // A write error reports 0 written, with all 10 bytes still in the buffer's range.
         t.net->queue(ScriptedTcp::kWrite, ScriptedTcp::later(PP_ERROR_CONNECTION_CLOSED));
         t.connection->writeBytes(reinterpret_cast<const unsigned char*>(bytes.data()), 10);
         t.host.drain();
       },
       {"writing 10", "written 0 rest 10"}},
      {"nothing to read or write",
       [&](ConnectionTest& t) {
         // A zero-length read, null data and a zero length are each ignored: no notice, and 0
         // taken.
         t.connection->readBytes(0);
         EXPECT_EQ(t.connection->writeBytes(nullptr, 10), 0u);
         EXPECT_EQ(t.connection->writeBytes(reinterpret_cast<const unsigned char*>("x"), 0), 0u);
         t.host.drain();
       },
       {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    // Assigning a fresh listener empties the record and drops both held buffers.
    listener = RecordingListener();
    instance.reset(new nacl::SocketManagerProvider(kInstance));
    net.reset();
    net.reset(new ScriptedTcp);
    connected();
    c.act(*this);
    EXPECT_THAT(listener.events, ElementsAreArray(c.heard));
  }
}

// For each operation held in the browser, detachListeners is called before the browser completes
// it. The completion must then add nothing to what was already heard.
TEST_F(ConnectionTest, NothingIsHeardAfterDetachListeners) {
  struct Case {
    const char* name;
    ScriptedTcp::Op op;
  };
  const Case cases[] = {
      {"connect", ScriptedTcp::kConnect},
      {"read", ScriptedTcp::kRead},
      {"write", ScriptedTcp::kWrite},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    listener = RecordingListener();
    instance.reset(new nacl::SocketManagerProvider(kInstance));
    net.reset();
    net.reset(new ScriptedTcp);
    if (c.op == ScriptedTcp::kConnect) {
      make();
      net->queue(ScriptedTcp::kConnect, ScriptedTcp::held());
      connection->connect();
    } else {
      connected();
      net->queue(c.op, ScriptedTcp::held());
      if (c.op == ScriptedTcp::kRead) connection->readBytes(10);
      if (c.op == ScriptedTcp::kWrite) {
        connection->writeBytes(reinterpret_cast<const unsigned char*>("abc"), 3);
      }
    }
    host.drain();
    const std::vector<std::string> before = listener.events;
    connection->detachListeners();
    // Connect completes with PP_OK, read and write with 2; "xy" is the data the read would carry.
    const std::int32_t result = c.op == ScriptedTcp::kConnect ? PP_OK : 2;
    ASSERT_TRUE(net->complete(0, c.op, result, "xy"));
    host.drain();
    EXPECT_EQ(listener.events, before);
  }
}

// Disconnect must leave no socket in the manager, whether none was made yet, the connect is held,
// or the connection is up.
TEST_F(ConnectionTest, DisconnectClosesTheSocketInAnyState) {
  struct Case {
    const char* name;
    bool connect;
    bool connected;
  };
  const Case cases[] = {
      {"before any socket", false, false},
      {"while connecting", true, false},
      {"connected", true, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    listener = RecordingListener();
    instance.reset(new nacl::SocketManagerProvider(kInstance));
    net.reset();
    net.reset(new ScriptedTcp);
    make();
    if (c.connect) {
      // A held connect keeps the socket in its connecting state while disconnect runs.
      if (!c.connected) net->queue(ScriptedTcp::kConnect, ScriptedTcp::held());
      connection->connect();
      host.drain();
      EXPECT_EQ(sockets(), 1u);
    }
    connection->detachListeners();
    connection->disconnect();
    host.drain();
    EXPECT_EQ(sockets(), 0u);
    if (c.connect) {
      EXPECT_TRUE(net->peer(0).closed);
      // A socket once made keeps its handle after it is closed; with none made the handle stays 0.
      EXPECT_NE(connection->getSocketHandle(), 0);
    } else {
      EXPECT_EQ(net->socketCount(), 0u) << "no socket is made to be closed";
      EXPECT_EQ(connection->getSocketHandle(), 0);
    }
  }
}

// Without a browser core every post runs at once, on the posting thread,
// with PP_ERROR_FAILED: each operation still ends, as failed.
TEST_F(ConnectionTest, WithoutACoreEveryOperationEndsAtOnce) {
  make();
  // Detaching the loop leaves the module without a core, so every dispatch runs at once with
  // PP_ERROR_FAILED.
  host.module().detachMainLoop();
  connection->connect();
  connection->readBytes(300);
  // writeBytes still reports the 3 bytes taken, even though the write then ends at once with a
  // null buffer.
  EXPECT_EQ(connection->writeBytes(reinterpret_cast<const unsigned char*>("abc"), 3), 3u);
  connection->disconnect();
  EXPECT_THAT(listener.events, ElementsAre("connecting", "connected 0x10001", "reading 300",
                                           "read null", "writing 3", "written null"));
  EXPECT_EQ(net->socketCount(), 0u);
  // The loop is attached again so that TearDown drains a host that has its core.
  host.module().attachMainLoop(host.loop());
}

TEST_F(ConnectionTest, ConnectionOutlivesItsOwnerWhilePostedCallsHoldIt) {
  connected();
  net->queue(ScriptedTcp::kRead, ScriptedTcp::held());
  connection->readBytes(10);
  host.drain();
  connection->detachListeners();
  connection->disconnect();
  nacl::IConnection* raw = connection.get();
  // The read waiting in the browser and the posted disconnect hold it.
  EXPECT_GE(raw->addRef(), 3);
  raw->release();
  connection.reset();
  host.drain();  // the disconnect aborts the read; the last reference goes
  // The socket is closed once the posted calls have run, after the test has already dropped its
  // own reference.
  EXPECT_TRUE(net->peer(0).closed);
}

// A transport whose operations throw, as a failing platform call would.
class ThrowingBackend : public pp::TcpSocketBackend {
 public:
  // Only the named operation throws. Otherwise connect returns PP_OK at once, while read and write
  // stay pending because Done is never called.
  explicit ThrowingBackend(ScriptedTcp::Op throwing) : throwing_(throwing) {}
  std::int32_t connect(const std::string&, std::uint16_t, Done) override {
    return maybeThrow(ScriptedTcp::kConnect, PP_OK);
  }
  std::int32_t read(char*, std::int32_t, Done) override {
    return maybeThrow(ScriptedTcp::kRead, PP_OK_COMPLETIONPENDING);
  }
  std::int32_t write(const char*, std::int32_t, Done) override {
    return maybeThrow(ScriptedTcp::kWrite, PP_OK_COMPLETIONPENDING);
  }
  void close() override {}

 private:
  std::int32_t maybeThrow(ScriptedTcp::Op op, std::int32_t result) {
    if (op == throwing_) throw std::runtime_error("backend failure");
    return result;
  }
  const ScriptedTcp::Op throwing_;
};

class ThrowingHalfTest : public ConnectionTest {
 protected:
  // No ScriptedTcp is made; each case installs a throwing backend factory instead.
  ThrowingHalfTest() : ConnectionTest(false) {}
  ~ThrowingHalfTest() override {
    // Restores the default factory so later tests get the normal transport.
    pp::TCPSocketPrivate::setBackendFactoryForTesting(pp::TcpSocketBackendFactory());
  }
};

// A main-thread half that throws still ends its operation, as failed, once.
TEST_F(ThrowingHalfTest, EndIsReportedAsFailed) {
  struct Case {
    const char* name;
    ScriptedTcp::Op throwing;
    std::vector<std::string> heard;
  };
  const Case cases[] = {
      {"connect", ScriptedTcp::kConnect, {"connecting", "connected 0x10001"}},
      {"read", ScriptedTcp::kRead, {"reading 5", "read null"}},
      {"write", ScriptedTcp::kWrite, {"writing 3", "written 0 rest 3"}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TearDown();
    listener = RecordingListener();
    instance.reset(new nacl::SocketManagerProvider(kInstance));
    const ScriptedTcp::Op throwing = c.throwing;
    // Installed before make, so the socket the connection makes is built by this factory.
    pp::TCPSocketPrivate::setBackendFactoryForTesting([throwing](pp::MainLoop&) {
      return std::unique_ptr<pp::TcpSocketBackend>(new ThrowingBackend(throwing));
    });
    make();
    if (c.throwing != ScriptedTcp::kConnect) {
      connection->connect();
      host.drain();
      ASSERT_THAT(listener.events, ElementsAre("connecting", "connected 0"));
      listener.events.clear();
    }
    // Stderr is captured, so the logged error can be checked for the source file and for
    // onCallback as the place that caught the exception.
    const std::string errors = support::captureStderr([&] {
      if (c.throwing == ScriptedTcp::kConnect) connection->connect();
      if (c.throwing == ScriptedTcp::kRead) connection->readBytes(5);
      if (c.throwing == ScriptedTcp::kWrite) {
        connection->writeBytes(reinterpret_cast<const unsigned char*>("abc"), 3);
      }
      host.drain();
    });
    // Each case ends exactly once, with the same failure lines as a failing browser result.
    EXPECT_THAT(listener.events, ElementsAreArray(c.heard));
    EXPECT_THAT(errors, HasSubstr("QovViewerSDK: Error: QovConnectionNacl.cpp: "));
    EXPECT_THAT(errors, HasSubstr(": onCallback: backend failure\n"));
    if (c.throwing == ScriptedTcp::kConnect) {
      // A connect that threw leaves no socket in the manager.
      EXPECT_EQ(sockets(), 0u);
    }
  }
}

}  // namespace
