// The engine's read path over an asynchronous bearer: one completed 64 KiB
// chunk handed out by ConnectionContext::read (completion bookkeeping, the
// copy, and the next read started through the bearer's table), beside a bare
// memcpy of 64 KiB. And one guarded entry call through the table beside a
// direct virtual call of the same operation.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <cstring>
#include <vector>

#include "bearers/frame/QovBearerImpl.h"
#include "bearers/frame/QovConnectionImpl.h"
#include "bearers/loader/StaticBearerLoader.h"
#include "common/ScopedLock.h"
#include "support/bearers/RecordingBearerContext.h"
#include "support/bearers/RecordingContext.h"

namespace {

constexpr size_t kChunk = 65536;

// Starts every read asynchronously and does nothing else.
class BenchConnection : public QovConnectionImpl {
 public:
  using QovConnectionImpl::QovConnectionImpl;
  QovBearerError doEstablish() override { return QovBearerErrorNone; }
  QovBearerError doRead(unsigned char*, size_t* length) override {
    readBegin(*length);
    *length = 0;
    return QovBearerErrorNone;
  }
  QovBearerError doWrite(const unsigned char*, size_t* length) override {
    *length = 0;
    return QovBearerErrorNone;
  }
  QovBearerError doGetEventHandle(int32_t* handle, int32_t* flag) override {
    *handle = 0;
    *flag = 0;
    return QovBearerErrorNone;
  }
};

class BenchBearer : public QovBearerImpl {
 public:
  using QovBearerImpl::QovBearerImpl;
  QovBearerError doCreateConnection(void* context, QovConnection** out) override {
    *out = (new BenchConnection(this, context))->handle();
    return QovBearerErrorNone;
  }
  static QovBearer* initialize(const char* name, void* context, QovBearerInterface* table,
                               size_t tableSize, const QovBearerSupportingAPI* support,
                               size_t supportSize) {
    return (new BenchBearer(name, context, table, tableSize, support, supportSize))->handle();
  }
};

// Source and destination in one allocation, 64-byte aligned and half a page
// apart modulo 4 KiB: two separate vectors land a multiple of 4 KiB apart
// (plus the heap's header), and the loads then wait on the stores to the
// same page offset, which made this floor slower than the read it bounds.
void BM_Memcpy64K(benchmark::State& state) {
  std::vector<unsigned char> memory(2 * kChunk + 4096 + 64, 1);
  unsigned char* from = memory.data() + (64 - reinterpret_cast<uintptr_t>(memory.data()) % 64);
  unsigned char* to = from + kChunk + 2048;
  for (auto _ : state) {
    memcpy(to, from, kChunk);
    benchmark::DoNotOptimize(to);
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_Memcpy64K);

void BM_ReadChunk64K(benchmark::State& state) {
  support::RecordingBearerContext bearerContext;
  bearerloader::StaticBearerLoader loader("BENCH", &BenchBearer::initialize, bearerContext);
  support::RecordingContext context;
  if (loader.createConnection(context) != QovBearerErrorNone) {
    state.SkipWithError("no connection");
    return;
  }
  std::vector<unsigned char> to(kChunk);
  size_t length = kChunk;
  context.read(to.data(), &length);  // the first read starts
  qov::RefPtr<qov::IBufferAllocator> pool(context.getReadBufferAllocator());
  qov::RefPtr<qov::IBuffer> chunk;
  {
    qov::ScopedLock lock(*pool);
    chunk = qov::RefPtr<qov::IBuffer>(pool->allocateBuffer());
  }
  memset(chunk->getBlockStart(), 1, kChunk);
  for (auto _ : state) {
    chunk->setRange(chunk->getBlockStart(), chunk->getBlockEnd());
    context.onReadEndCallback(chunk.get(), kChunk);
    length = kChunk;
    context.read(to.data(), &length);
    benchmark::DoNotOptimize(to.data());
    benchmark::ClobberMemory();
  }
  state.SetBytesProcessed(state.iterations() * kChunk);
}
BENCHMARK(BM_ReadChunk64K);

// One bearer and connection built on the frame; no supporting entries.
struct EntryRig {
  EntryRig()
      : bearer(new BenchBearer("BENCH", nullptr, &table, sizeof(table), &kNoSupport,
                               sizeof(kNoSupport))),
        connection(new BenchConnection(bearer, nullptr)) {}
  ~EntryRig() {
    QovConnectionImpl::destroy(connection->handle());
    QovBearerImpl::destroy(bearer->handle());
  }
  static constexpr QovBearerSupportingAPI kNoSupport{};
  QovBearerInterface table{};
  QovBearerImpl* bearer;
  QovConnectionImpl* connection;
};

void BM_GuardedEntryCall(benchmark::State& state) {
  EntryRig rig;
  QovConnection* handle = rig.connection->handle();
  QovBearerActivity mask = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(rig.table.GetActivity(handle, &mask));
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_GuardedEntryCall);

void BM_DirectVirtualCall(benchmark::State& state) {
  EntryRig rig;
  QovConnectionImpl* connection = rig.connection;
  QovBearerActivity mask = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(connection);  // keeps the call virtual
    benchmark::DoNotOptimize(connection->doGetActivity(&mask));
    benchmark::DoNotOptimize(mask);
  }
}
BENCHMARK(BM_DirectVirtualCall);

}  // namespace
