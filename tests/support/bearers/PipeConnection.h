// support::PipeConnection: one connection of the PIPE bearer, over the state
// of the support::PipePeer it reached. It behaves as an asynchronous network
// bearer does: Establish, Read and Write start an operation and return at
// once (ConnectBegin, ReadBegin, WriteBegin), and each operation completes
// later through ConnectEnd, ReadEnd or WriteEnd -- from the connection's own
// completion thread, or, when the peer holds completions, from whichever
// thread calls PipePeer::release(). Buffers come from the engine's two pools,
// taken under their locks: reads of up to 65536 bytes, writes of up to 4096.
//
// Destruction stops the completion thread; no end is reported once it has
// begun.
#ifndef SUPPORT_BEARERS_PIPECONNECTION_H
#define SUPPORT_BEARERS_PIPECONNECTION_H

#include <memory>
#include <thread>

#include "bearers/frame/QovConnectionImpl.h"
#include "common/IBufferAllocator.h"
#include "common/RefPtr.h"
#include "support/bearers/PipeState.h"

namespace support {

class PipeConnection : public QovConnectionImpl {
 public:
  // Attaches to `state`; starts the completion thread unless the state holds
  // completions.
  PipeConnection(QovBearerImpl* bearer, void* connectionContext, std::shared_ptr<PipeState> state);
  ~PipeConnection() override;

  QovBearerError doEstablish() override;
  QovBearerError doRead(unsigned char* buffer, size_t* length) override;
  QovBearerError doWrite(const unsigned char* buffer, size_t* length) override;
  QovBearerError doGetEventHandle(int32_t* handle, int32_t* flag) override;
  QovBearerError doTimerExpired() override;

  // Completes every operation that can complete now, on the calling thread;
  // returns how many. The caller holds the state's completionMutex.
  size_t completeReady();

 private:
  // Under the state's mutex: whether completeReady() has work.
  bool readyLocked() const;
  // Under the state's mutex: takes a scripted refusal of `call`.
  QovBearerError takeRefusalLocked(PipeState::Call call);
  void runCompletions();

  const std::shared_ptr<PipeState> state_;
  qov::RefPtr<qov::IBufferAllocator> readAllocator_;
  qov::RefPtr<qov::IBufferAllocator> writeAllocator_;
  size_t readBlockSize_ = 0;
  bool stopping_ = false;  // guarded by the state's mutex
  std::thread completer_;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_PIPECONNECTION_H
