// The state one support::PipePeer shares with the PIPE bearer connection
// attached to it: the peer's script and data, and the operations the
// connection has started and not yet completed. Internal to the pipe bearer.
#ifndef SUPPORT_BEARERS_PIPESTATE_H
#define SUPPORT_BEARERS_PIPESTATE_H

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <memory>
#include <mutex>
#include <string>

#include "QovBearer.h"
#include "common/IBuffer.h"
#include "common/RefPtr.h"

namespace support {

class PipeConnection;

struct PipeState {
  // The calls a peer can refuse, by index.
  enum Call { kEstablish, kRead, kWrite, kCallCount };

  // Part of what the peer sent that no read has taken yet.
  struct Chunk {
    std::shared_ptr<const std::string> bytes;
    size_t offset;
  };

  // Guards every field below but `connection`.
  std::mutex mutex;
  // Notified on every change: wakes the completion thread and the peer's
  // waits.
  std::condition_variable changed;

  // Script.
  bool held = false;     // completions wait for PipePeer::release()
  bool refused = false;  // no peer: the connect ends with ConnectionRefused
  QovBearerError connectResult = QovBearerErrorNone;
  QovBearerError refusals[kCallCount] = {};
  size_t writeLimit = SIZE_MAX;  // bytes a write completion reports at most

  // Started by the connection and not yet completed.
  bool connectPending = false;
  size_t readPending = 0;  // the size of the read in flight, 0 for none
  qov::RefPtr<qov::IBuffer> writePending;

  // Peer to engine.
  std::deque<Chunk> inbound;
  bool closed = false;   // reads end with 0 once inbound is empty
  bool aborted = false;  // reads and writes end with 0 at once

  // Engine to peer.
  std::string received;
  size_t receivedCount = 0;
  bool discardReceived = false;

  bool attached = false;  // a connection uses this state now
  int attachments = 0;    // connections attached so far; the last is the current one
  // What the connection before the current one wrote and no take returned
  // when the current one attached: its reader may still take it.
  std::string earlierReceived;
  int timerExpiries = 0;

  // Held while completions run and while a connection detaches, so that no
  // completion runs once the connection is being destroyed.
  std::mutex completionMutex;
  PipeConnection* connection = nullptr;  // guarded by both mutexes
};

}  // namespace support

#endif  // SUPPORT_BEARERS_PIPESTATE_H
