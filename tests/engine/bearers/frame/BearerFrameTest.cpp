// The bearer frame: how far it fills the engine's table, what it copies of
// the supporting table, the default answers, and the exception guard of the
// static entries -- against a recording supporting table.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <string>
#include <vector>

#include "bearers/frame/QovBearerImpl.h"
#include "bearers/frame/QovConnectionImpl.h"
#include "support/bearers/FakeBearer.h"
#include "support/bearers/FakeConnection.h"

namespace {

using support::FakeBearer;
using support::FakeConnection;
using support::FakeOp;

// The byte width of one table slot; all the size arithmetic below counts whole slots of this
// width.
constexpr size_t kEntry = QOV_BEARER_ENTRY_SIZE;

// What the supporting entries were asked, per context.
struct Recorder {
  // Every supporting call except Log and Free, in the order it arrived, with its arguments written
  // into the text.
  std::vector<std::string> calls;
  // Texts passed to Log; the bearer's and the connection's log lines both arrive here in
  // bearerRec_.
  std::vector<std::string> logs;
  // Makes recAllocate return null, so a test can check how the frame handles a failed allocation.
  bool allocateFails = false;
  // The contents of each freed block, read as a C string, so a test can tell which string was
  // given back.
  std::vector<std::string> freed;
};

Recorder* rec(void* context) {
  return static_cast<Recorder*>(context);
}

// Records the size, then returns a zero-filled block from calloc, or null while allocateFails is
// set.
void* recAllocate(void* c, size_t size) {
  rec(c)->calls.push_back("Allocate " + std::to_string(size));
  return rec(c)->allocateFails ? nullptr : calloc(1, size);
}
// The block's text is recorded before free() runs; a null block is recorded as "<null>".
void recFree(void* c, void* block) {
  rec(c)->freed.push_back(block ? static_cast<char*>(block) : "<null>");
  free(block);
}
void recLog(void* c, const char* text) {
  rec(c)->logs.push_back(text);
}
// Records the name, the decode value and whether a length pointer was given ("len" or "null"),
// then returns null.
char* recField(void* c, const char* name, int32_t decode, size_t* length) {
  rec(c)->calls.push_back(std::string("GetCommandStringField ") + name + " " +
                          std::to_string(decode) + (length ? " len" : " null"));
  return nullptr;
}
void recStatus(void* c, QovBearerConnectionStatus s) {
  rec(c)->calls.push_back("SetStatus " + std::to_string(s));
}
void recTimer(void* c, int32_t ms) {
  rec(c)->calls.push_back("SetTimer " + std::to_string(ms));
}
char* recConfiguration(void* c) {
  rec(c)->calls.push_back("GetBearerConfiguration");
  return nullptr;
}
void recConnectBegin(void* c) {
  rec(c)->calls.push_back("ConnectBegin");
}
void recConnectEnd(void* c, QovBearerError r) {
  rec(c)->calls.push_back("ConnectEnd " + std::to_string(r));
}
void recReadBegin(void* c, size_t n) {
  rec(c)->calls.push_back("ReadBegin " + std::to_string(n));
}
void recReadEnd(void* c, QovBearerBuffer*, size_t n) {
  rec(c)->calls.push_back("ReadEnd " + std::to_string(n));
}
void recWriteBegin(void* c, size_t n) {
  rec(c)->calls.push_back("WriteBegin " + std::to_string(n));
}
void recWriteEnd(void* c, QovBearerBuffer*, size_t n) {
  rec(c)->calls.push_back("WriteEnd " + std::to_string(n));
}
QovBearerBufferAllocator* recReadAllocator(void* c) {
  rec(c)->calls.push_back("GetReadBufferAllocator");
  return nullptr;
}
QovBearerBufferAllocator* recWriteAllocator(void* c) {
  rec(c)->calls.push_back("GetWriteBufferAllocator");
  return nullptr;
}
// Writes the context it received back through out, so a test can check which context the frame
// passed.
QovBearerError recNative(void* c, void** out) {
  rec(c)->calls.push_back("GetNativeContext");
  *out = c;
  return QovBearerErrorNone;
}

// The recording supporting table, with its 17 slots in declared order; the seventh slot is left
// null. The frame copies slots by position, so this order is the one the tests compare against.
const QovBearerSupportingAPI kRecording = {
    recAllocate,   recFree,          recLog,           recField,          recStatus,    recTimer,
    nullptr,       recConfiguration, recConnectBegin,  recConnectEnd,     recReadBegin, recReadEnd,
    recWriteBegin, recWriteEnd,      recReadAllocator, recWriteAllocator, recNative,
};

// A plain function-pointer type, used only to compare table slots as raw bits.
typedef void (*Entry)(void);

// Copies slot i out byte for byte starting at i * kEntry, so any table struct can be read slot by
// slot whatever each slot's declared type; for example, i = 3 reads the bytes from 3 * kEntry up
// to 4 * kEntry - 1.
Entry entryAt(const void* table, size_t i) {
  Entry e;
  memcpy(&e, static_cast<const unsigned char*>(table) + i * kEntry, kEntry);
  return e;
}

class BearerFrameTest : public testing::Test {
 protected:
  // One bearer over a full-size engine table and a full supporting table, plus one connection on
  // it. The bearer and the connection get separate recorders, so a test can tell which context the
  // frame passed along.
  BearerFrameTest()
      : bearer_(new FakeBearer("FAKE", &bearerRec_, &table_, sizeof(table_), &kRecording,
                               sizeof(kRecording))),
        connection_(new FakeConnection(bearer_, &connectionRec_)) {}
  // The connection is destroyed before the bearer it was created from.
  ~BearerFrameTest() override {
    QovConnectionImpl::destroy(connection_->handle());
    QovBearerImpl::destroy(bearer_->handle());
  }

  Recorder bearerRec_;
  Recorder connectionRec_;
  // Value-initialized, so any slot the frame leaves unfilled reads as null.
  QovBearerInterface table_{};
  FakeBearer* bearer_;
  FakeConnection* connection_;
};

// The frame fills only whole slots of the declared size, up to the 13 it has. For example, 13 *
// kEntry - 1 fills 12 slots and 20 * kEntry fills 13, writing nothing past the struct.
TEST_F(BearerFrameTest, FillsWholeEntriesOfTheDeclaredSizeOnly) {
  struct Case {
    size_t size;
    size_t filled;
  };
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {kEntry - 1, 0},
      {3 * kEntry, 3},
      {3 * kEntry + 3, 3},
      {12 * kEntry, 12},
      {13 * kEntry - 1, 12},
      {13 * kEntry, 13},
      {20 * kEntry, 13},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    // The table is followed by guard bytes; everything is set to 0xAB, so any write past the last
    // slot filled, or past the struct itself, shows up.
    struct {
      QovBearerInterface table;
      unsigned char guard[4 * sizeof(void*)];
    } area;
    memset(&area, 0xAB, sizeof(area));
    Recorder r;
    // The bearer is destroyed at once; only what its construction wrote into area.table is
    // checked.
    QovBearerImpl::destroy(
        (new FakeBearer("FAKE", &r, &area.table, c.size, &kRecording, sizeof(kRecording)))
            ->handle());
    for (size_t i = 0; i < QOV_BEARER_INTERFACE_ENTRIES; ++i) {
      SCOPED_TRACE(i);
      if (i < c.filled) {
        // Each filled slot must match the same slot in the fixture's fully filled table_.
        EXPECT_EQ(entryAt(&area.table, i), entryAt(&table_, i));
      } else {
        unsigned char untouched[kEntry];
        memset(untouched, 0xAB, kEntry);
        EXPECT_EQ(
            memcmp(reinterpret_cast<unsigned char*>(&area.table) + i * kEntry, untouched, kEntry),
            0);
      }
    }
    for (unsigned char b : area.guard) EXPECT_EQ(b, 0xAB);
  }
  // The full table holds the frame's entries, all set.
  for (size_t i = 0; i < QOV_BEARER_INTERFACE_ENTRIES; ++i) EXPECT_NE(entryAt(&table_, i), nullptr);
  // The engine table also carries connection-level entries: Read and the connection property slot
  // point at QovConnectionImpl's static functions.
  EXPECT_EQ(table_.Read, &QovConnectionImpl::Read);
  EXPECT_EQ(table_.GetConnectionProperty, &QovConnectionImpl::GetProperty);
}

// The bearer keeps its own copy of the supporting table, taking only the whole slots declared and
// at most 17; any slot past that is null in the copy.
TEST_F(BearerFrameTest, PrivateSupportingCopyHoldsTheDeclaredWholeEntries) {
  struct Case {
    size_t size;
    size_t copied;
  };
  const Case cases[] = {
      {0, 0}, {4 * kEntry, 4}, {4 * kEntry + 3, 4}, {17 * kEntry, 17}, {100 * kEntry, 17},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.size);
    QovBearerInterface table{};
    Recorder r;
    FakeBearer* bearer = new FakeBearer("FAKE", &r, &table, sizeof(table), &kRecording, c.size);
    for (size_t i = 0; i < QOV_BEARER_SUPPORTING_ENTRIES; ++i) {
      SCOPED_TRACE(i);
      EXPECT_EQ(entryAt(&bearer->supportingApi(), i),
                i < c.copied ? entryAt(&kRecording, i) : nullptr);
    }
    QovBearerImpl::destroy(bearer->handle());
  }
}

TEST_F(BearerFrameTest, PropertiesAndActivityDefaults) {
  // Name and version come from the frame's defaults, allocated through the supporting Allocate:
  // "FAKE" needs 5 bytes with its terminator and "<development>" needs 14.
  char* name = table_.GetProperty(bearer_->handle(), QovBearerPropertyName);
  ASSERT_NE(name, nullptr);
  EXPECT_STREQ(name, "FAKE");
  // Freed through the bearer, which goes to the supporting Free.
  bearer_->free(name);
  char* version = table_.GetProperty(bearer_->handle(), QovBearerPropertyVersion);
  ASSERT_NE(version, nullptr);
  EXPECT_STREQ(version, "<development>");
  bearer_->free(version);
  EXPECT_EQ(bearerRec_.calls, (std::vector<std::string>{"Allocate 5", "Allocate 14"}));
  // Properties 1, 2 and 7 have no default and give null, and so do connection properties 0 to 3.
  for (QovBearerProperty p : {1, 2, 7})
    EXPECT_EQ(table_.GetProperty(bearer_->handle(), p), nullptr);
  for (QovBearerProperty p : {0, 1, 2, 3}) {
    EXPECT_EQ(table_.GetConnectionProperty(connection_->handle(), p), nullptr);
  }
  // When Allocate fails, the name property comes back as null rather than as an error.
  bearerRec_.allocateFails = true;
  EXPECT_EQ(table_.GetProperty(bearer_->handle(), QovBearerPropertyName), nullptr);

  QovConnection* h = connection_->handle();
  // Set to a nonzero value beforehand, so the test can see GetActivity overwrite it.
  QovBearerActivity mask = 99;
  EXPECT_EQ(table_.GetActivity(h, &mask), 0);
  EXPECT_EQ(mask, 0u);
  // SetActivity ORs bits into the mask: 0x1 and then 0x2 give 0x3, and ResetActivity of 0x1 below
  // leaves 0x2.
  EXPECT_EQ(table_.SetActivity(h, 0x1), 0);
  EXPECT_EQ(table_.SetActivity(h, 0x2), 0);
  EXPECT_EQ(connection_->activity(), 0x3u);
  EXPECT_EQ(table_.ResetActivity(h, 0x1), 0);
  EXPECT_EQ(table_.GetActivity(h, &mask), 0);
  EXPECT_EQ(mask, 0x2u);
  // A null out pointer is refused with InvalidParameter and nothing is written.
  EXPECT_EQ(table_.GetActivity(h, nullptr), QovBearerErrorInvalidParameter);
  EXPECT_EQ(table_.TimerExpired(h), 0);
}

// Each static entry catches a standard exception thrown by the fake's member, returns its failure
// value (11, or null for the property entries), and logs exactly one line through the bearer's
// supporting Log: "<entry> caught exception: <text>" followed by a newline.
TEST_F(BearerFrameTest, GuardedEntryTurnsAStandardExceptionIntoFailureAndOneLine) {
  QovBearer* b = bearer_->handle();
  QovConnection* h = connection_->handle();
  unsigned char data[8] = {};
  size_t length = sizeof(data);
  int32_t handle, flag;
  QovBearerActivity mask;
  // Stays null: a CreateConnection that fails must not hand out a handle, which is checked after
  // the loop.
  QovConnection* created = nullptr;
  struct Case {
    FakeOp op;
    const char* entry;
    std::function<bool()> failed;  // true when the entry gave its failure value
  };
  const Case cases[] = {
      {FakeOp::kCreateConnection, "QovBearerImpl::CreateConnection",
       [&] { return table_.CreateConnection(b, nullptr, &created) == 11; }},
      {FakeOp::kBearerGetProperty, "QovBearerImpl::GetProperty",
       [&] { return table_.GetProperty(b, 0) == nullptr; }},
      {FakeOp::kEstablish, "QovConnectionImpl::Establish",
       [&] { return table_.Establish(h) == 11; }},
      {FakeOp::kRead, "QovConnectionImpl::Read",
       [&] { return table_.Read(h, data, &length) == 11; }},
      {FakeOp::kWrite, "QovConnectionImpl::Write",
       [&] { return table_.Write(h, data, &length) == 11; }},
      {FakeOp::kGetEventHandle, "QovConnectionImpl::GetEventHandle",
       [&] { return table_.GetEventHandle(h, &handle, &flag) == 11; }},
      {FakeOp::kGetActivity, "QovConnectionImpl::GetActivity",
       [&] { return table_.GetActivity(h, &mask) == 11; }},
      {FakeOp::kConnectionGetProperty, "QovConnectionImpl::GetProperty",
       [&] { return table_.GetConnectionProperty(h, 0) == nullptr; }},
      {FakeOp::kTimerExpired, "QovConnectionImpl::TimerExpired",
       [&] { return table_.TimerExpired(h) == 11; }},
      {FakeOp::kSetActivity, "QovConnectionImpl::SetActivity",
       [&] { return table_.SetActivity(h, 1) == 11; }},
      {FakeOp::kResetActivity, "QovConnectionImpl::ResetActivity",
       [&] { return table_.ResetActivity(h, 1) == 11; }},
  };
  // A text full of conversions shows the text is never used as a format.
  const char* const texts[] = {"boom", "%s%n%d", "assertion"};
  // The third thrown text is not logged as thrown; this location-style text is what the line must
  // carry instead.
  const char* const shown[] = {"boom", "%s%n%d", "fake/Bearer.cpp: 7: doIt"};
  for (const Case& c : cases) {
    for (size_t t = 0; t < 3; ++t) {
      SCOPED_TRACE(std::string(c.entry) + " " + texts[t]);
      // Both objects are set to throw from the same operation, so whichever of them serves the
      // entry throws.
      bearer_->throwFrom = connection_->throwFrom = c.op;
      bearer_->throwText = connection_->throwText = texts[t];
      // Cleared before each call, so exactly one new line per call is compared.
      bearerRec_.logs.clear();
      EXPECT_TRUE(c.failed());
      EXPECT_EQ(bearerRec_.logs, std::vector<std::string>{std::string(c.entry) +
                                                          " caught exception: " + shown[t] + "\n"});
    }
  }
  EXPECT_EQ(created, nullptr);
}

TEST_F(BearerFrameTest, DestroyEntriesDeleteAndIgnoreNull) {
  // Both destroy entries return quietly when given null.
  table_.DestroyBearer(nullptr);
  table_.DestroyConnection(nullptr);
  const int before = FakeBearer::destroyCount();
  Recorder r;
  QovBearerInterface table{};
  FakeBearer* other =
      new FakeBearer("OTHER", &r, &table, sizeof(table), &kRecording, sizeof(kRecording));
  // The connection is destroyed before its bearer; destroying the bearer raises destroyCount by
  // exactly one.
  table.DestroyConnection((new FakeConnection(other, &r))->handle());
  table.DestroyBearer(other->handle());
  EXPECT_EQ(FakeBearer::destroyCount(), before + 1);
}

// Log text is formatted and then cut to 255 characters, for the connection's lines as well as the
// bearer's; both land in bearerRec_.
TEST_F(BearerFrameTest, LogTextIsCutAt255Characters) {
  const std::string longText(300, 'x');
  bearer_->logf("%s", longText.c_str());
  connection_->logf("%s", longText.c_str());
  ASSERT_EQ(bearerRec_.logs.size(), 2u);
  EXPECT_EQ(bearerRec_.logs[0], std::string(255, 'x'));
  EXPECT_EQ(bearerRec_.logs[1], std::string(255, 'x'));
}

// Each connection member passes the connection's own context to its supporting entry, so all
// thirteen calls land in connectionRec_ in order and bearerRec_ records none of them.
TEST_F(BearerFrameTest, MembersPassTheirContextToTheSupportingEntries) {
  connection_->setStatus(QovBearerConnectionStatusPerformingNameLookup);
  EXPECT_EQ(connection_->status(), 2);
  connection_->setTimer(250);
  connection_->getBearerConfiguration();
  connection_->connectBegin();
  connection_->connectEnd(5);
  connection_->readBegin(65536);
  connection_->readEnd(nullptr, 0);
  connection_->writeBegin(4096);
  connection_->writeEnd(nullptr, 1000);
  connection_->getReadBufferAllocator();
  connection_->getWriteBufferAllocator();
  // A null length pointer is recorded as "null".
  connection_->getCommandStringField("a", 1, nullptr);
  void* out = nullptr;
  // getNativeContext passes along whatever context it is given, here connectionRec_, and recNative
  // echoes it back.
  EXPECT_EQ(bearer_->getNativeContext(&connectionRec_, &out), 0);
  EXPECT_EQ(out, &connectionRec_);
  EXPECT_EQ(connectionRec_.calls,
            (std::vector<std::string>{"SetStatus 2", "SetTimer 250", "GetBearerConfiguration",
                                      "ConnectBegin", "ConnectEnd 5", "ReadBegin 65536",
                                      "ReadEnd 0", "WriteBegin 4096", "WriteEnd 1000",
                                      "GetReadBufferAllocator", "GetWriteBufferAllocator",
                                      "GetCommandStringField a 1 null", "GetNativeContext"}));
  EXPECT_TRUE(bearerRec_.calls.empty());

  {
    // allocString allocates strlen + 1 bytes, 7 for "secret". The guard frees the copy at the end
    // of the scope, and the guard holding null frees nothing, so no "<null>" entry appears.
    char* copy = bearer_->allocString("secret");
    QovBearerImpl::ScopedAllocation guard(bearer_, copy);
    QovBearerImpl::ScopedAllocation none(bearer_, nullptr);
  }
  EXPECT_EQ(bearerRec_.calls, std::vector<std::string>{"Allocate 7"});
  EXPECT_EQ(bearerRec_.freed, std::vector<std::string>{"secret"});
}

}  // namespace
