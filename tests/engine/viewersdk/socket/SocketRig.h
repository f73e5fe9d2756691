// One engine-side bearer socket over the PIPE bearer, with the test thread
// as its viewer thread: a peer, the viewer's queued callbacks, a runner on a
// manual clock, the parsed command string, and the socket with its bearer
// connection. Short forms of the usual steps; a read or write that cannot go
// on now waits for the next end and tries again.
#ifndef TESTS_ENGINE_VIEWERSDK_SOCKET_SOCKETRIG_H
#define TESTS_ENGINE_VIEWERSDK_SOCKET_SOCKETRIG_H

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

#include "bearers/cache/BearerCache.h"
#include "rdr/Exceptions.h"
#include "support/bearers/PipeBearer.h"
#include "support/bearers/PipePeer.h"
#include "support/bearers/QueuedBearerCallbacks.h"
#include "support/bearers/ViewerThreadRunner.h"
#include "support/plat/ManualClock.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/socket/BearerSocket.h"

namespace rig {

using support::PipePeer;

class SocketRig {
 public:
  // A socket whose command string names `peer`, followed by `fields`
  // (";name=value..."); or, when `fields` starts with "qovcmd:", that whole
  // text. The socket's bearer connection is created.
  explicit SocketRig(PipePeer::Completions completions = PipePeer::Completions::kThread,
                     const std::string& fields = std::string())
      : peer(completions),
        runner(callbacks, &clock),
        heldCompletions_(completions == PipePeer::Completions::kHeld) {
    const bool whole = fields.compare(0, 7, "qovcmd:") == 0;
    EXPECT_TRUE(command.parse((whole ? fields : peer.commandString() + fields).c_str()));
    socket.reset(new qovviewersdk::BearerSocket(callbacks, command));
    callbacks.attach(socket.get());
    bearerloader::BearerLoader& loader = qovviewersdk::BearerCache::instance().getBearerLoader(
        support::PipeBearer::kName, &support::PipeBearer::initialize);
    EXPECT_EQ(QovBearerErrorNone, loader.createConnection(*socket));
  }
  ~SocketRig() { destroySocket(); }

  void destroySocket() {
    callbacks.attach(nullptr);
    socket.reset();
  }

  // Establishes and runs until the connect end has been delivered.
  void connect() {
    ASSERT_EQ(QovBearerErrorNone, socket->establish());
    while (socket->status() != QovBearerConnectionStatusConnected) ASSERT_TRUE(advance());
  }

  // Waits for the next end and runs it: held completions are released from
  // another thread first. False when none came. A connection to a peer that
  // does not exist completes from its own thread even when completions are
  // held, so the wait is needed after a release too.
  bool advance() {
    if (held()) {
      std::thread releaser([this] { peer.release(); });
      releaser.join();
    }
    return runner.runNext();
  }

  bool held() const { return heldCompletions_; }

  // Reads one unit of n bytes from a single checkpoint, starting it again
  // from the checkpoint whenever it runs out of bytes.
  std::string readUnit(size_t n) {
    rdr::InStream& in = socket->getInStream();
    std::string unit(n, '\0');
    for (;;) {
      try {
        in.readBytesInto(&unit[0], n);
        in.setCheckpoint();
        return unit;
      } catch (rdr::BlockException&) {
        if (!advance()) {
          ADD_FAILURE() << "no end arrived";
          return std::string();
        }
      }
    }
  }

  // Hands every buffered output byte on, waiting for write ends as needed.
  void flushAll() {
    while (!socket->getOutStream().writeBuffered()) {
      if (!advance()) {
        ADD_FAILURE() << "no write end arrived";
        return;
      }
    }
  }

  void write(const std::string& bytes) {
    socket->getOutStream().writeBytes(bytes.data(), bytes.size());
  }

  support::ManualClock clock;
  support::QueuedBearerCallbacks callbacks;
  PipePeer peer;
  support::ViewerThreadRunner runner;
  qovviewersdk::CommandString command;
  std::unique_ptr<qovviewersdk::BearerSocket> socket;

 private:
  const bool heldCompletions_;
};

// A recognisable byte pattern of length n.
inline std::string pattern(size_t n, int seed = 0) {
  std::string s(n, '\0');
  for (size_t i = 0; i < n; ++i) s[i] = static_cast<char>((i * 7 + (i >> 8) + seed) & 0xff);
  return s;
}

}  // namespace rig

#endif  // TESTS_ENGINE_VIEWERSDK_SOCKET_SOCKETRIG_H
