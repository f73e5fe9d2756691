// Loading a bearer linked into the program: the name check, the entry call,
// the log lines, and creating a connection through the loaded table.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bearers/loader/StaticBearerLoader.h"
#include "support/bearers/FakeBearer.h"
#include "support/bearers/RecordingBearerContext.h"
#include "support/bearers/RecordingContext.h"

namespace {

using bearerloader::BearerLoader;
using bearerloader::StaticBearerLoader;
using support::FakeBearer;

class BearerLoaderTest : public testing::Test {
 protected:
  // The fake's counters and script are static, so they are reset around every test.
  void SetUp() override { FakeBearer::reset(); }
  void TearDown() override { FakeBearer::reset(); }

  // Records the loader's lines and serves its allocations.
  support::RecordingBearerContext context_;
};

// Valid names are 1 to 17 characters long, each one of A–Z, 0–9 or underscore. Empty or null
// names, lowercase letters, '-', a space, '/', non-ASCII bytes and names of 18 characters or more
// are refused.
TEST(BearerName, OnlyShortUpperCaseDigitsAndUnderscore) {
  struct Case {
    const char* name;
    bool valid;
  };
  const Case cases[] = {
      {"A", true},
      {"NACL_TCP", true},
      {"X_1", true},
      {"12345678901234567", true},  // 17 characters
      {"_", true},
      {"", false},
      {nullptr, false},
      {"nacl_tcp", false},
      {"NACL-TCP", false},
      {"NACL TCP", false},
      {"123456789012345678", false},  // 18 characters
      {"12345678901234567a", false},
      {"NACL\xc3\x89", false},
      {"NACL/TCP", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name ? c.name : "<null>");
    EXPECT_EQ(BearerLoader::isValidBearerName(c.name), c.valid);
  }
}

TEST_F(BearerLoaderTest, LoadLogsTheBearerAndItsFourProperties) {
  FakeBearer::script().properties[QovBearerPropertyFullName] = "Fake transport";
  {
    // The loader lives in an inner scope, so its destruction can be seen in destroyCount.
    StaticBearerLoader loader("FAKE", &FakeBearer::initialize, context_);
    EXPECT_TRUE(loader.isLoaded());
    EXPECT_EQ(FakeBearer::initializeCount(), 1);
    EXPECT_EQ(context_.lines(), (std::vector<std::string>{
                                    "Bearer 'FAKE' loaded successfully",
                                    "  Name = FAKE",
                                    "  Full name = Fake transport",
                                    "  Description = <none>",
                                    "  Version = <development>",
                                }));
    char* name = loader.getBearerProperty(QovBearerPropertyName);
    EXPECT_STREQ(name, "FAKE");
    // The property string is freed through the same context that allocated it.
    context_.free(name);
    EXPECT_EQ(FakeBearer::destroyCount(), 0);
  }
  // Leaving the scope destroys the bearer exactly once.
  EXPECT_EQ(FakeBearer::destroyCount(), 1);
}

TEST_F(BearerLoaderTest, NullBearerIsLoggedAndNotLoaded) {
  FakeBearer::script().initializeReturnsNull = true;
  // A null bearer leaves the loader unloaded, with one log line; property queries then give null.
  StaticBearerLoader loader("FAKE", &FakeBearer::initialize, context_);
  EXPECT_FALSE(loader.isLoaded());
  EXPECT_EQ(loader.getBearerProperty(QovBearerPropertyName), nullptr);
  EXPECT_EQ(context_.lines(), std::vector<std::string>{"QovBearerInitialize() returned NULL"});
}

TEST_F(BearerLoaderTest, InvalidNameOrNoEntryStopsSilently) {
  // A bad name or a null entry stops the load before initialize is called and before any line is
  // logged.
  StaticBearerLoader badName("fake", &FakeBearer::initialize, context_);
  StaticBearerLoader noEntry("FAKE", nullptr, context_);
  EXPECT_FALSE(badName.isLoaded());
  EXPECT_FALSE(noEntry.isLoaded());
  EXPECT_EQ(FakeBearer::initializeCount(), 0);
  EXPECT_TRUE(context_.lines().empty());
}

// Only a successful create that also hands back a handle attaches a connection. Success without a
// handle is turned into Failed, and a bearer's own error is returned as it is; in both of those
// cases nothing is attached.
TEST_F(BearerLoaderTest, CreateConnectionAttachesOnlyOnSuccessWithAHandle) {
  StaticBearerLoader loader("FAKE", &FakeBearer::initialize, context_);
  struct Case {
    QovBearerError result;
    bool noHandle;
    QovBearerError expected;
    bool attached;
  };
  const Case cases[] = {
      {QovBearerErrorNone, false, QovBearerErrorNone, true},
      {QovBearerErrorNone, true, QovBearerErrorFailed, false},
      {QovBearerErrorPermissionDenied, false, QovBearerErrorPermissionDenied, false},
  };
  for (const Case& c : cases) {
    // Folds the result and noHandle into one traced number; for example, None with no handle gives
    // 1, and PermissionDenied (9) gives 90.
    SCOPED_TRACE(c.result * 10 + c.noHandle);
    FakeBearer::script().createResult = c.result;
    FakeBearer::script().createGivesNoHandle = c.noHandle;
    support::RecordingContext connection;
    EXPECT_EQ(loader.createConnection(connection), c.expected);
    EXPECT_EQ(connection.hasConnection(), c.attached);
    if (c.attached) {
      // An attached connection answers through the loaded table; the frame's default TimerExpired
      // gives 0.
      EXPECT_EQ(connection.timerExpired(), QovBearerErrorNone);
    }
  }
}

}  // namespace
