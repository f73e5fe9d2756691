// The NACL_TCP bearer through its C entries, against a recording engine
// (a supporting table over a test object) and the scripted browser socket,
// with the test's thread as viewer thread and main thread: properties,
// creating connections, the socket parameters it reads, the Read, Write and
// GetEventHandle entries, and the command-string fields it asks for.
#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <utility>
#include <vector>

#include "bearers/nacl/NaclTcpNames.h"
#include "bearers/nacl/SocketManagerProvider.h"
#include "bearers/nacltcp/CommandStringParser.h"
#include "common/BufferAllocator.h"
#include "support/pp/PluginHost.h"
#include "support/pp/ScriptedTcp.h"

namespace {

using support::ScriptedTcp;
using testing::ElementsAre;
using testing::IsEmpty;

// Instance id that engineNativeContext hands out as the native context; the SocketManagerProvider
// member is built with the same id, so the bearer's context and the provider refer to one
// instance.
constexpr PP_Instance kInstance = 3;

// The engine's side of one connection: serves fields, the native context and
// the pools, and records every notice as text.
struct Engine {
  // Keyed by field name and decode flag, with the flag stored as 0 or 1 because engineField folds
  // every nonzero flag to 1 before the lookup.
  std::map<std::pair<std::string, int32_t>, std::string> fields;
  bool hasNativeContext = true;
  std::vector<std::string> notices;
  std::vector<std::string> fieldRequests;
  // Raised by each engineAllocate and lowered by each engineFree of a non-null block; the
  // fixture's destructor expects it back at zero.
  int blocks = 0;  // allocated and not yet freed
  qov::RefPtr<qov::IBufferAllocator> readPool{qov::BufferAllocator::create(65536, 8)};
  // The write test expects at most 4096 bytes taken per Write, the first argument given to this
  // pool.
  qov::RefPtr<qov::IBufferAllocator> writePool{qov::BufferAllocator::create(4096, 16)};
};

Engine* engine(void* context) {
  return static_cast<Engine*>(context);
}

void* engineAllocate(void* c, size_t size) {
  ++engine(c)->blocks;
  return calloc(1, size);
}
void engineFree(void* c, void* block) {
  if (block) --engine(c)->blocks;
  free(block);
}
void engineLog(void*, const char*) {}
// Records every request as "name decode" before the lookup, so requests for missing fields are
// counted too. A found value is copied into a block from engineAllocate; calloc zeroes it, so the
// extra byte ends the text. The caller must release that block through Free for blocks to return
// to zero. length is only set when the field exists.
char* engineField(void* c, const char* name, int32_t decode, size_t* length) {
  engine(c)->fieldRequests.push_back(std::string(name) + " " + std::to_string(decode));
  auto it = engine(c)->fields.find({name, decode != 0 ? 1 : 0});
  if (it == engine(c)->fields.end()) return nullptr;
  char* copy = static_cast<char*>(engineAllocate(c, it->second.size() + 1));
  memcpy(copy, it->second.data(), it->second.size());
  if (length) *length = it->second.size();
  return copy;
}
void engineConnectBegin(void* c) {
  engine(c)->notices.push_back("ConnectBegin");
}
void engineConnectEnd(void* c, QovBearerError r) {
  engine(c)->notices.push_back("ConnectEnd " + std::to_string(r));
}
void engineReadBegin(void* c, size_t n) {
  engine(c)->notices.push_back("ReadBegin " + std::to_string(n));
}
void engineReadEnd(void* c, QovBearerBuffer* buffer, size_t n) {
  engine(c)->notices.push_back("ReadEnd " + std::to_string(n) + (buffer ? "" : " null"));
}
void engineWriteBegin(void* c, size_t n) {
  engine(c)->notices.push_back("WriteBegin " + std::to_string(n));
}
void engineWriteEnd(void* c, QovBearerBuffer*, size_t n) {
  engine(c)->notices.push_back("WriteEnd " + std::to_string(n));
}
QovBearerBufferAllocator* engineReadPool(void* c) {
  // Adds a reference for the caller before handing out the raw pointer, while the engine's RefPtr
  // keeps its own.
  engine(c)->readPool->addRef();
  return engine(c)->readPool.get();
}
QovBearerBufferAllocator* engineWritePool(void* c) {
  engine(c)->writePool->addRef();
  return engine(c)->writePool.get();
}
// Without a native context it nulls the output and fails; otherwise it returns kInstance cast to a
// pointer.
QovBearerError engineNativeContext(void* c, void** out) {
  if (!engine(c)->hasNativeContext) {
    *out = nullptr;
    return QovBearerErrorFailed;
  }
  *out = reinterpret_cast<void*>(static_cast<std::intptr_t>(kInstance));
  return QovBearerErrorNone;
}

QovBearerSupportingAPI engineTable() {
  QovBearerSupportingAPI t;
  // Zeroing first leaves every entry not assigned below as null.
  memset(&t, 0, sizeof t);
  t.Allocate = engineAllocate;
  t.Free = engineFree;
  t.Log = engineLog;
  t.GetCommandStringField = engineField;
  t.ConnectBegin = engineConnectBegin;
  t.ConnectEnd = engineConnectEnd;
  t.ReadBegin = engineReadBegin;
  t.ReadEnd = engineReadEnd;
  t.WriteBegin = engineWriteBegin;
  t.WriteEnd = engineWriteEnd;
  t.GetReadBufferAllocator = engineReadPool;
  t.GetWriteBufferAllocator = engineWritePool;
  t.GetNativeContext = engineNativeContext;
  return t;
}

class NaclTcpBearerTest : public testing::Test {
 public:
  NaclTcpBearerTest() {
    // The table is zeroed so any entry Initialize does not fill stays null. The fields are set
    // after Initialize because only CreateConnection reads them: the type and port undecoded, the
    // address decoded.
    memset(&table, 0, sizeof table);
    bearer = QovBearerNaclTcpSocketInitialize(nacl::kNaclTcpType, &engine, &table, sizeof table,
                                              &support, sizeof support);
    engine.fields[{"t", 0}] = "NACL_TCP";
    engine.fields[{"a", 1}] = "server.test";
    engine.fields[{"p", 0}] = "5900";
  }
  ~NaclTcpBearerTest() override {
    // Teardown order: destroy the connection, drain so the work it posted runs, drop the socket
    // provider and drain again, then destroy the bearer. Only then are the loop's caught
    // exceptions and the block count checked.
    if (connection) table.DestroyConnection(connection);
    host.drain();
    instance.reset();
    host.drain();
    if (bearer) table.DestroyBearer(bearer);
    EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
    EXPECT_EQ(engine.blocks, 0) << "every block handed over is freed";
  }

  void create() {
    // ASSERT inside a void helper returns only from the helper, so callers go on after a failure.
    ASSERT_EQ(table.CreateConnection(bearer, &engine, &connection), QovBearerErrorNone);
    ASSERT_NE(connection, nullptr);
  }

  // Created, established and connected; the notices emptied.
  void connected() {
    create();
    ASSERT_EQ(table.Establish(connection), QovBearerErrorNone);
    host.drain();
    // A successful connect is reported as ConnectEnd with the numeric code 0.
    ASSERT_THAT(engine.notices, ElementsAre("ConnectBegin", "ConnectEnd 0"));
    engine.notices.clear();
  }

  // Frees the returned text through engineFree so the block count balances; a null answer is shown
  // as "<null>".
  std::string property(QovBearerProperty id) {
    char* text = table.GetProperty(bearer, id);
    if (!text) return "<null>";
    std::string copy(text);
    engineFree(&engine, text);
    return copy;
  }

  support::PluginHost host;
  ScriptedTcp net;
  // Built after host and net, so it is destroyed before them. The destructor also resets it
  // explicitly, between its two drains.
  std::unique_ptr<nacl::SocketManagerProvider> instance{new nacl::SocketManagerProvider(kInstance)};
  Engine engine;
  const QovBearerSupportingAPI support = engineTable();
  QovBearerInterface table;
  QovBearer* bearer = nullptr;
  QovConnection* connection = nullptr;
};

// Only the name, which is the bearer's type, and the version string are answered; full name and
// description come back null.
TEST_F(NaclTcpBearerTest, AnswersNameAndVersionOnly) {
  ASSERT_NE(bearer, nullptr);
  EXPECT_EQ(property(QovBearerPropertyName), "NACL_TCP");
  EXPECT_EQ(property(QovBearerPropertyFullName), "<null>");
  EXPECT_EQ(property(QovBearerPropertyDescription), "<null>");
  EXPECT_EQ(property(QovBearerPropertyVersion), "<development>");
}

TEST_F(NaclTcpBearerTest, CreateConnectionChecksItsArgumentsAndTheNativeContext) {
  // out is preset to a non-null value, so the check below shows that a failed create writes null.
  QovConnection* out = reinterpret_cast<QovConnection*>(&engine);
  EXPECT_EQ(table.CreateConnection(bearer, &engine, nullptr), QovBearerErrorInvalidParameter);
  EXPECT_EQ(table.CreateConnection(bearer, nullptr, &out), QovBearerErrorInvalidParameter);
  engine.hasNativeContext = false;
  EXPECT_EQ(table.CreateConnection(bearer, &engine, &out), QovBearerErrorFailed);
  EXPECT_EQ(out, nullptr);
  // Without a native context, creation fails before any field is asked for.
  EXPECT_THAT(engine.fieldRequests, IsEmpty()) << "nothing is read without a native context";
  engine.hasNativeContext = true;
  create();
  // The connection reads its three fields, and nothing happens before
  // Establish.
  EXPECT_THAT(engine.fieldRequests, ElementsAre("t 0", "a 1", "p 0"));
  host.drain();
  EXPECT_EQ(net.socketCount(), 0u);
  EXPECT_THAT(engine.notices, IsEmpty());
}

TEST_F(NaclTcpBearerTest, ConnectsToTheHostAndPortOfTheCommandString) {
  struct Case {
    const char* address;  // decoded; null for an absent field
    const char* port;
    const char* wantHost;
    std::uint16_t wantPort;
  };
  // The port text is parsed leniently. Trailing text is dropped ("5902abc" gives 5902), and a
  // missing field gives 0. Had "-4294961396" wrapped modulo 2^32 it would give 5900, but the case
  // demands 0.
  const Case cases[] = {
      {"10.0.0.5", "5900", "10.0.0.5", 5900},
      {"server.test", "65535", "server.test", 65535},
      {"server.test", "-4294961396", "server.test", 0},
      {"server.test", "5902abc", "server.test", 5902},
      {"server.test", nullptr, "server.test", 0},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.port ? c.port : "<none>");
    // Each case replaces the previous connection and drains, so its teardown finishes before the
    // socket count is taken.
    if (connection) table.DestroyConnection(connection);
    connection = nullptr;
    host.drain();
    // The port is erased first so that the null-port case really has no field.
    engine.fields.erase({"p", 0});
    if (c.port) engine.fields[{"p", 0}] = c.port;
    engine.fields[{"a", 1}] = c.address;
    // Sockets accumulate across cases, so the new socket's index equals the count before it.
    const size_t socket = net.socketCount();
    create();
    ASSERT_EQ(table.Establish(connection), QovBearerErrorNone);
    host.drain();
    ASSERT_EQ(net.socketCount(), socket + 1);
    EXPECT_EQ(net.peer(socket).host, c.wantHost);
    EXPECT_EQ(net.peer(socket).port, c.wantPort);
  }
}

TEST_F(NaclTcpBearerTest, ReadStartsAReadAndNeverWritesTheEnginesBuffer) {
  connected();
  unsigned char buffer[300];
  memset(buffer, 0x5a, sizeof buffer);
  size_t length = 0;
  // A zero length, a null length pointer and a null buffer are each rejected before any notice is
  // sent.
  EXPECT_EQ(table.Read(connection, buffer, &length), QovBearerErrorInvalidParameter);
  EXPECT_EQ(table.Read(connection, buffer, nullptr), QovBearerErrorInvalidParameter);
  length = 300;
  EXPECT_EQ(table.Read(connection, nullptr, &length), QovBearerErrorInvalidParameter);
  EXPECT_THAT(engine.notices, IsEmpty()) << "nothing starts";

  net.queue(ScriptedTcp::kRead, ScriptedTcp::data(ScriptedTcp::When::kLater, "twelve bytes"));
  EXPECT_EQ(table.Read(connection, buffer, &length), QovBearerErrorNone);
  // The read completes later, so no bytes are delivered at once. ReadBegin reports the 300
  // requested, and ReadEnd reports the 12 bytes of the scripted data.
  EXPECT_EQ(length, 0u);
  EXPECT_THAT(engine.notices, ElementsAre("ReadBegin 300"));
  host.drain();
  EXPECT_THAT(engine.notices, ElementsAre("ReadBegin 300", "ReadEnd 12"));
  // The 0x5a fill survives, so the data arrived only through the buffer passed to ReadEnd, not the
  // engine's buffer.
  EXPECT_EQ(std::string(sizeof buffer, '\x5a'), std::string(buffer, buffer + sizeof buffer));
}

TEST_F(NaclTcpBearerTest, WriteTakesAtMostOneWriteBuffer) {
  connected();
  const std::string bytes(10000, 'w');
  const unsigned char* data = reinterpret_cast<const unsigned char*>(bytes.data());
  size_t length = 0;
  EXPECT_EQ(table.Write(connection, data, &length), QovBearerErrorInvalidParameter);
  EXPECT_EQ(table.Write(connection, data, nullptr), QovBearerErrorInvalidParameter);
  length = bytes.size();
  EXPECT_EQ(table.Write(connection, nullptr, &length), QovBearerErrorInvalidParameter);
  EXPECT_THAT(engine.notices, IsEmpty());

  // The socket is scripted to complete the next write with 1000 bytes. Of the 10000 offered, 4096
  // are taken and sent, and the partial count of 1000 is reported in WriteEnd.
  net.queue(ScriptedTcp::kWrite, ScriptedTcp::later(1000));
  EXPECT_EQ(table.Write(connection, data, &length), QovBearerErrorNone);
  EXPECT_EQ(length, 4096u);
  host.drain();
  EXPECT_THAT(engine.notices, ElementsAre("WriteBegin 4096", "WriteEnd 1000"));
}

TEST_F(NaclTcpBearerTest, EventHandleIsTheActivityMask) {
  create();
  int32_t handle = -1;
  int32_t flag = -1;
  EXPECT_EQ(table.GetEventHandle(connection, nullptr, &flag), QovBearerErrorInvalidParameter);
  EXPECT_EQ(table.GetEventHandle(connection, &handle, nullptr), QovBearerErrorInvalidParameter);
  const struct {
    QovBearerActivity mask;
    int32_t handle;
    int32_t flag;
  } cases[] = {{0x0, 0, 0}, {0x1, 1, 0}, {0x2, 2, 1}, {0x3, 3, 1}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.mask);
    // Clearing both bits first makes each case start from an empty mask.
    ASSERT_EQ(table.ResetActivity(connection, 0x3), QovBearerErrorNone);
    ASSERT_EQ(table.SetActivity(connection, c.mask), QovBearerErrorNone);
    ASSERT_EQ(table.GetEventHandle(connection, &handle, &flag), QovBearerErrorNone);
    EXPECT_EQ(handle, c.handle);
    EXPECT_EQ(flag, c.flag);
  }
}

TEST_F(NaclTcpBearerTest, DestroyingDisconnectsAndSilencesTheConnection) {
  connected();
  // A held read never completes, so the connection is destroyed with a read outstanding.
  net.queue(ScriptedTcp::kRead, ScriptedTcp::held());
  unsigned char buffer[16];
  size_t length = sizeof buffer;
  ASSERT_EQ(table.Read(connection, buffer, &length), QovBearerErrorNone);
  host.drain();
  table.DestroyConnection(connection);
  connection = nullptr;
  // DestroyConnection returns without closing; the close is posted and happens at the next drain.
  EXPECT_FALSE(net.peer(0).closed) << "closed later, on the main thread";
  host.drain();
  EXPECT_TRUE(net.peer(0).closed);
  // Neither ReadEnd nor any other notice follows the destroy.
  EXPECT_THAT(engine.notices, ElementsAre("ReadBegin 16")) << "the aborted read is not told";
}

TEST_F(NaclTcpBearerTest, CommandStringParserReadsFieldsInTwoModes) {
  // A raw value for mode 0 of "a", separate from the decoded value for mode 1.
  engine.fields[{"a", 0}] = "c2VydmVy";
  // An embedded NUL checks that the value is copied by length, not up to the first zero.
  engine.fields[{"z", 1}] = std::string("\0\1", 2);
  nacl::CommandStringParser parser(*QovBearerImpl::fromHandle(bearer), &engine);
  const struct {
    const char* name;
    int32_t mode;
    std::string value;
  } cases[] = {
      {"t", 0, "NACL_TCP"},
      {"a", 0, "c2VydmVy"},
      {"a", 1, "server.test"},
      {"z", 1, std::string("\0\1", 2)},
      {"missing", 0, ""},
      {"missing", 1, ""},
      {"t", 2, ""},
      {"t", -1, ""},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::string(c.name) + " " + std::to_string(c.mode));
    EXPECT_EQ(parser.getField(c.name, c.mode), c.value);
  }
  // Only modes 0 and 1 reach the engine; every copy was freed.
  EXPECT_EQ(engine.fieldRequests.size(), 6u);
  // The parser frees each copy that engineField allocated.
  EXPECT_EQ(engine.blocks, 0);
}

}  // namespace
