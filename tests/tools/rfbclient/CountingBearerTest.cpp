// rfb-client's counting bearer between a scripted engine side and a scripted
// inner bearer: the entries it shows are the inner bearer's, each side sees
// its own contexts, and every byte a read or write reports is counted once,
// whether the inner bearer answers at once or later.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "rfbclient/CountingBearer.h"

namespace {

using rfbclient::CountingBearer;

// The inner bearer: one connection; Read and Write answer at once (`now`
// bytes) or start an operation (async) as the test says.
struct Inner {
  QovBearerSupportingAPI support;
  void* connectionContext = nullptr;
  void* nativeContext = nullptr;
  QovBearerError nativeResult = -1;
  bool async = false;
  size_t now = 0;
  int connectionsDestroyed = 0;
  int bearersDestroyed = 0;
} gInner;

QovBearer* innerBearer() {
  return reinterpret_cast<QovBearer*>(&gInner);
}
QovConnection* innerConnection() {
  return reinterpret_cast<QovConnection*>(&gInner.nativeContext);
}

QovBearer* innerInitialize(const char*, void*, QovBearerInterface* table, size_t,
                           const QovBearerSupportingAPI* support, size_t supportSize) {
  std::memset(&gInner.support, 0, sizeof gInner.support);
  std::memcpy(&gInner.support, support, supportSize);
  table->DestroyBearer = [](QovBearer*) { ++gInner.bearersDestroyed; };
  table->CreateConnection = [](QovBearer*, void* context, QovConnection** out) -> QovBearerError {
    gInner.connectionContext = context;
    gInner.nativeResult = gInner.support.GetNativeContext(context, &gInner.nativeContext);
    *out = innerConnection();
    return QovBearerErrorNone;
  };
  table->DestroyConnection = [](QovConnection*) { ++gInner.connectionsDestroyed; };
  table->Read = [](QovConnection*, unsigned char*, size_t* length) -> QovBearerError {
    if (gInner.async) {
      gInner.support.ReadBegin(gInner.connectionContext, *length);
      *length = 0;
    } else {
      *length = gInner.now;
    }
    return QovBearerErrorNone;
  };
  table->Write = [](QovConnection*, const unsigned char*, size_t* length) -> QovBearerError {
    if (gInner.async) gInner.support.WriteBegin(gInner.connectionContext, *length);
    *length = gInner.now;
    return QovBearerErrorNone;
  };
  // No GetProperty and the rest: the wrapper must not show them either.
  return innerBearer();
}

// The engine side: what reached it, with which context.
struct Engine {
  std::vector<void*> contexts;  // of every connection entry called
  size_t readEnd = 0;
  size_t writeEnd = 0;
  void* native = nullptr;
  QovBearerError nativeResult = QovBearerErrorNone;
} gEngine;

QovBearerSupportingAPI engineSupport() {
  QovBearerSupportingAPI s;
  std::memset(&s, 0, sizeof s);
  s.SetStatus = [](void* c, QovBearerConnectionStatus) { gEngine.contexts.push_back(c); };
  s.ReadBegin = [](void* c, size_t) { gEngine.contexts.push_back(c); };
  s.ReadEnd = [](void* c, QovBearerBuffer*, size_t n) {
    gEngine.contexts.push_back(c);
    gEngine.readEnd += n;
  };
  s.WriteBegin = [](void* c, size_t) { gEngine.contexts.push_back(c); };
  s.WriteEnd = [](void* c, QovBearerBuffer*, size_t n) {
    gEngine.contexts.push_back(c);
    gEngine.writeEnd += n;
  };
  s.GetNativeContext = [](void* c, void** out) {
    gEngine.contexts.push_back(c);
    *out = gEngine.native;
    return gEngine.nativeResult;
  };
  return s;
}

class CountingBearerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    gInner = Inner();
    gEngine = Engine();
    support_ = engineSupport();
    std::memset(&table_, 0, sizeof table_);
    context_.inner = &innerNative_;
    context_.counts = &counts_;
  }

  QovBearer* load() {
    return CountingBearer::initialize<innerInitialize>("NACL_TCP", &bearerContext_, &table_,
                                                       sizeof table_, &support_, sizeof support_);
  }

  int bearerContext_ = 0;
  int engineConnectionContext_ = 0;
  int innerNative_ = 0;
  QovBearerSupportingAPI support_;
  QovBearerInterface table_;
  CountingBearer::Counts counts_;
  CountingBearer::Context context_;
};

TEST_F(CountingBearerTest, EachSideSeesItsOwnEntriesAndContexts) {
  gEngine.native = &context_;
  QovBearer* bearer = load();
  ASSERT_NE(bearer, nullptr);
  EXPECT_NE(bearer, innerBearer());
  EXPECT_NE(table_.CreateConnection, nullptr);
  EXPECT_NE(table_.Read, nullptr);
  EXPECT_EQ(table_.GetProperty, nullptr);
  EXPECT_EQ(table_.GetActivity, nullptr);

  QovConnection* connection = nullptr;
  ASSERT_EQ(table_.CreateConnection(bearer, &engineConnectionContext_, &connection),
            QovBearerErrorNone);
  ASSERT_NE(connection, nullptr);
  EXPECT_NE(connection, innerConnection());
  // The inner bearer gets a context of the wrapper's and the host's native
  // context; what it calls reaches the engine with the engine's context.
  EXPECT_NE(gInner.connectionContext, static_cast<void*>(&engineConnectionContext_));
  EXPECT_EQ(gInner.nativeResult, QovBearerErrorNone);
  EXPECT_EQ(gInner.nativeContext, static_cast<void*>(&innerNative_));
  gInner.support.SetStatus(gInner.connectionContext, QovBearerConnectionStatusConnected);
  for (void* c : gEngine.contexts) EXPECT_EQ(c, static_cast<void*>(&engineConnectionContext_));

  table_.DestroyConnection(connection);
  EXPECT_EQ(gInner.connectionsDestroyed, 1);
  table_.DestroyBearer(bearer);
  EXPECT_EQ(gInner.bearersDestroyed, 1);
}

TEST_F(CountingBearerTest, BytesAreCountedOnceWhetherAnsweredAtOnceOrLater) {
  gEngine.native = &context_;
  QovBearer* bearer = load();
  ASSERT_NE(bearer, nullptr);
  QovConnection* connection = nullptr;
  ASSERT_EQ(table_.CreateConnection(bearer, &engineConnectionContext_, &connection),
            QovBearerErrorNone);
  unsigned char buffer[64] = {};

  // At once: what Read and Write return.
  gInner.now = 10;
  size_t length = sizeof buffer;
  ASSERT_EQ(table_.Read(connection, buffer, &length), QovBearerErrorNone);
  EXPECT_EQ(length, 10u);
  length = 7;
  gInner.now = 7;
  ASSERT_EQ(table_.Write(connection, buffer, &length), QovBearerErrorNone);
  EXPECT_EQ(counts_.received.load(), 10);
  EXPECT_EQ(counts_.sent.load(), 7);

  // Later: a read that delivers nothing now and 300 bytes at its end; a
  // write that takes 5 bytes now and reports them written at its end,
  // counted once.
  gInner.async = true;
  gInner.now = 5;
  length = sizeof buffer;
  ASSERT_EQ(table_.Read(connection, buffer, &length), QovBearerErrorNone);
  EXPECT_EQ(length, 0u);
  gInner.support.ReadEnd(gInner.connectionContext, nullptr, 300);
  length = 5;
  ASSERT_EQ(table_.Write(connection, buffer, &length), QovBearerErrorNone);
  gInner.support.WriteEnd(gInner.connectionContext, nullptr, 5);
  EXPECT_EQ(counts_.received.load(), 310);
  EXPECT_EQ(counts_.sent.load(), 12);
  // The engine still gets every end.
  EXPECT_EQ(gEngine.readEnd, 300u);
  EXPECT_EQ(gEngine.writeEnd, 5u);

  table_.DestroyConnection(connection);
  table_.DestroyBearer(bearer);
}

TEST_F(CountingBearerTest, WithoutANativeContextTheBytesMoveUncounted) {
  gEngine.native = nullptr;
  gEngine.nativeResult = QovBearerErrorFailed;
  QovBearer* bearer = load();
  ASSERT_NE(bearer, nullptr);
  QovConnection* connection = nullptr;
  ASSERT_EQ(table_.CreateConnection(bearer, &engineConnectionContext_, &connection),
            QovBearerErrorNone);
  // The inner bearer hears the engine's answer unchanged.
  EXPECT_EQ(gInner.nativeResult, QovBearerErrorFailed);
  EXPECT_EQ(gInner.nativeContext, nullptr);
  gInner.support.ReadEnd(gInner.connectionContext, nullptr, 40);
  EXPECT_EQ(gEngine.readEnd, 40u);
  EXPECT_EQ(counts_.received.load(), 0);
  table_.DestroyConnection(connection);
  table_.DestroyBearer(bearer);
}

TEST_F(CountingBearerTest, AnInnerBearerThatCannotStartGivesNone) {
  const QovBearerInitialize failing = [](const char*, void*, QovBearerInterface*, size_t,
                                         const QovBearerSupportingAPI*, size_t) -> QovBearer* {
    return nullptr;
  };
  EXPECT_EQ(CountingBearer::initializeAround(failing, "NACL_TCP", &bearerContext_, &table_,
                                             sizeof table_, &support_, sizeof support_),
            nullptr);
  EXPECT_EQ(table_.DestroyBearer, nullptr);
}

}  // namespace
