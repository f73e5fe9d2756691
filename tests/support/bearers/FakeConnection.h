// The connection of support::FakeBearer: an asynchronous bearer connection
// scripted by the test. Reads and writes start as a real bearer's do (a
// begin notice, nothing taken or delivered at once); the test completes them
// with completeRead/completeWrite, from its own thread or another one.
// Buffers come from the engine's pools, under their locks.
#ifndef SUPPORT_BEARERS_FAKECONNECTION_H
#define SUPPORT_BEARERS_FAKECONNECTION_H

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "bearers/frame/QovConnectionImpl.h"
#include "common/IBuffer.h"
#include "common/IBufferAllocator.h"
#include "common/RefPtr.h"

namespace support {

// The frame operation a fake is told to throw from.
enum class FakeOp {
  kNone,
  kCreateConnection,
  kBearerGetProperty,
  kEstablish,
  kRead,
  kWrite,
  kGetEventHandle,
  kGetActivity,
  kConnectionGetProperty,
  kTimerExpired,
  kSetActivity,
  kResetActivity,
};

// Throws std::runtime_error(text), or qov::AssertionFailureException when
// text is "assertion".
[[noreturn]] void throwForTest(const std::string& text);

class FakeConnection : public QovConnectionImpl {
 public:
  struct ReadCall {
    unsigned char* buffer;
    size_t length;
  };

  FakeConnection(QovBearerImpl* bearer, void* connectionContext);
  ~FakeConnection() override;

  // Connections destroyed in this process so far.
  static int destroyedCount();

  QovBearerError doEstablish() override;
  QovBearerError doRead(unsigned char* buffer, size_t* length) override;
  QovBearerError doWrite(const unsigned char* buffer, size_t* length) override;
  QovBearerError doGetEventHandle(int32_t* handle, int32_t* flag) override;
  QovBearerError doGetActivity(QovBearerActivity* mask) override;
  QovBearerError doSetActivity(QovBearerActivity bits) override;
  QovBearerError doResetActivity(QovBearerActivity bits) override;
  char* doGetProperty(QovBearerProperty property) override;
  QovBearerError doTimerExpired() override;

  // Reports a read of `bytes` (empty: the connection closed) through
  // ReadEnd. Any thread.
  void completeRead(const std::string& bytes);
  // Reports that `count` bytes of the write in flight went out, through
  // WriteEnd with the rest in the buffer's range. Any thread.
  void completeWrite(size_t count);
  // ConnectEnd with `result`. Any thread.
  void completeConnect(QovBearerError result);

  // Script, set before the call it affects.
  void failNextRead(QovBearerError code);
  void failNextWrite(QovBearerError code);
  // Reads deliver `bytes` at once, as a synchronous bearer would.
  void readSynchronously(const std::string& bytes);
  // Writes take at most `limit` bytes (4096 by default).
  void limitWrites(size_t limit);
  // Set/ResetActivity answer `code`.
  void failActivity(QovBearerError code);

  FakeOp throwFrom = FakeOp::kNone;
  std::string throwText = "boom";

  std::vector<ReadCall> reads() const;
  // The bytes each write took, in order.
  std::vector<std::string> writes() const;

 private:
  void maybeThrow(FakeOp op) const;
  // Allocates from the read or write pool under its lock. Any thread.
  qov::RefPtr<qov::IBuffer> allocate(bool forRead);

  mutable std::mutex mutex_;
  qov::RefPtr<qov::IBufferAllocator> readAllocator_;
  qov::RefPtr<qov::IBufferAllocator> writeAllocator_;
  qov::RefPtr<qov::IBuffer> pendingWrite_;
  std::vector<ReadCall> reads_;
  std::vector<std::string> writes_;
  QovBearerError nextReadError_ = QovBearerErrorNone;
  QovBearerError nextWriteError_ = QovBearerErrorNone;
  QovBearerError activityResult_ = QovBearerErrorNone;
  bool synchronous_ = false;
  std::string syncBytes_;
  size_t writeLimit_ = 4096;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_FAKECONNECTION_H
