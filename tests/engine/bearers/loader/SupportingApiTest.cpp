// The engine's supporting table: what each entry does with a null context or
// argument, and the memory and log entries over the bearer context.
#include "bearers/loader/SupportingApi.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "bearers/loader/ConnectionContext.h"
#include "common/IBufferAllocator.h"
#include "common/RefPtr.h"
#include "support/bearers/RecordingBearerContext.h"
#include "support/bearers/RecordingContext.h"

namespace {

using bearerloader::supportingApi;

// Each connection entry is called with a null context. The void ones must simply return, both
// allocator getters give null, and GetNativeContext refuses with InvalidParameter without writing
// to its out argument.
TEST(SupportingApi, NullConnectionContextIsIgnoredOrRefused) {
  const QovBearerSupportingAPI& api = supportingApi();
  api.ConnectBegin(nullptr);
  api.ConnectEnd(nullptr, 0);
  api.ReadBegin(nullptr, 10);
  api.ReadEnd(nullptr, nullptr, 0);
  api.WriteBegin(nullptr, 10);
  api.WriteEnd(nullptr, nullptr, 0);
  EXPECT_EQ(api.GetReadBufferAllocator(nullptr), nullptr);
  EXPECT_EQ(api.GetWriteBufferAllocator(nullptr), nullptr);
  // out points at itself, so a value left unchanged can be told apart from one overwritten with
  // null.
  void* out = &out;
  EXPECT_EQ(api.GetNativeContext(nullptr, &out), QovBearerErrorInvalidParameter);
  EXPECT_EQ(out, &out);
  // The reserved slot of the table is left empty.
  EXPECT_EQ(api.Reserved6, nullptr);
}

// The connection context the engine hands out is the base object.
void* asContext(bearerloader::ConnectionContext& context) {
  // Converts to the ConnectionContext base first, so the pointer handed to the table is the
  // base-class address and not the RecordingContext one.
  return &context;
}

TEST(SupportingApi, NativeContextWithoutOutIsRefusedWithoutAsking) {
  support::RecordingContext recording;
  void* context = asContext(recording);
  const QovBearerSupportingAPI& api = supportingApi();
  EXPECT_EQ(api.GetNativeContext(context, nullptr), QovBearerErrorInvalidParameter);
  // A null out is refused before the context is asked, so the recording context sees no call.
  EXPECT_EQ(recording.nativeContextCalls, 0);
  void* out = &out;
  // When the context is asked and fails, the entry passes the failure on and sets *out to null.
  EXPECT_EQ(api.GetNativeContext(context, &out), QovBearerErrorFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(recording.nativeContextCalls, 1);
}

TEST(SupportingApi, PoolsCarryAReferenceForTheBearer) {
  support::RecordingContext recording;
  void* context = asContext(recording);
  const QovBearerSupportingAPI& api = supportingApi();
  struct Case {
    QovBearerBufferAllocator* (*entry)(void*);
    int size;
    int pooled;
  };
  const Case cases[] = {{api.GetReadBufferAllocator, 65536, 8},
                        {api.GetWriteBufferAllocator, 4096, 16}};
  for (const Case& c : cases) {
    // The read getter gives 65536-byte buffers pooled up to 8; the write getter gives 4096-byte
    // buffers pooled up to 16.
    qov::RefPtr<qov::IBufferAllocator> pool(c.entry(context));
    ASSERT_TRUE(pool);
    EXPECT_EQ(pool->getBufferSize(), c.size);
    EXPECT_EQ(pool->getMaxPooled(), c.pooled);
  }
  api.ConnectBegin(context);
  // ConnectBegin on a real context reaches it as exactly one status change, recorded as 3.
  EXPECT_EQ(recording.statuses, std::vector<QovBearerConnectionStatus>{3});
}

TEST(SupportingApi, MemoryAndLogOverTheBearerContext) {
  support::RecordingBearerContext context;
  const QovBearerSupportingAPI& api = supportingApi();
  unsigned char* block = static_cast<unsigned char*>(api.Allocate(&context, 64));
  ASSERT_NE(block, nullptr);
  // The block from Allocate is zeroed: each of the 64 bytes is checked.
  for (int i = 0; i < 64; ++i) EXPECT_EQ(block[i], 0);
  api.Free(&context, block);
  // Freeing null is accepted.
  api.Free(&context, nullptr);
  // The text is a line, not a format.
  api.Log(&context, "%s%n%d 100%");
  EXPECT_EQ(context.lines(), std::vector<std::string>{"%s%n%d 100%"});
}

}  // namespace
