/*
 * Replaces the real TCP backend while a ScriptedTcp lives: each socket created through
 * TCPSocketPrivate gets a ScriptedBackend sharing one Shared record of queued replies and created
 * sockets. Each connect, read or write takes the next reply queued for its operation kind, and
 * either finishes at once, is posted to the loop with a delay, or is held until the test calls
 * complete. Pending operations live in one slot per kind per socket, and a sequence number lets a
 * posted completion detect that its slot was closed or reused since.
 */
#include "support/pp/ScriptedTcp.h"

#include <algorithm>
#include <cstring>
#include <stdexcept>
#include <utility>

#include "pp/MainLoop.h"
#include "pp/TCPSocketPrivate.h"
#include "pp/TcpSocketBackend.h"
#include "pp/Types.h"

namespace support {

namespace {

// One operation in flight on one scripted socket.
struct Slot {
  bool active = false;
  // Increases with each pending operation started in this slot and is kept across resets.
  std::uint64_t sequence = 0;
  pp::TcpSocketBackend::Done done;
  // Points at the caller's buffer, which must stay valid until the operation finishes.
  char* readTo = nullptr;
  const char* writeFrom = nullptr;
  std::int32_t bytes = 0;
};

struct Socket {
  ScriptedTcp::Peer peer;
  // Indexed by Op: at most one pending operation of each kind per socket.
  Slot slots[3];
};

}  // namespace

struct ScriptedTcp::Shared {
  // One FIFO per Op, shared by every socket: a queued reply goes to whichever socket next starts
  // that kind of operation.
  std::deque<Reply> replies[3];
  std::vector<std::shared_ptr<Socket>> sockets;

  // With nothing queued, a connect succeeds later, a write accepts everything offered (INT32_MAX,
  // cut to the offered size by apply), and a read falls through to held().
  Reply next(Op op) {
    if (!replies[op].empty()) {
      Reply reply = replies[op].front();
      replies[op].pop_front();
      return reply;
    }
    switch (op) {
      case kConnect:
        return later(PP_OK);
      case kWrite:
        return later(INT32_MAX);  // everything offered
      case kRead:
        break;
    }
    return held();
  }
};

namespace {

// The effect of a reply on the caller's buffers and the peer's record; the
// result the socket then reports.
std::int32_t apply(Socket& socket, ScriptedTcp::Op op, const Slot& slot, std::int32_t result,
                   const std::string& bytes) {
  // Zero and negative results pass through unchanged and leave buffers and the peer's record
  // untouched.
  if (result <= 0) return result;
  switch (op) {
    case ScriptedTcp::kConnect:
      return result;
    case ScriptedTcp::kRead: {
      // Example: result 10, 4 bytes requested, bytes "ab": count is 4, the buffer becomes
      // 'a','b',0,0, and 4 is reported.
      const std::int32_t count = std::min(result, slot.bytes);
      std::memset(slot.readTo, 0, static_cast<std::size_t>(count));
      std::memcpy(slot.readTo, bytes.data(),
                  std::min(bytes.size(), static_cast<std::size_t>(count)));
      return count;
    }
    case ScriptedTcp::kWrite: {
      // Example: the default INT32_MAX with 6 bytes offered appends those 6 bytes to peer.written
      // and reports 6.
      const std::int32_t count = std::min(result, slot.bytes);
      socket.peer.written.append(slot.writeFrom, static_cast<std::size_t>(count));
      return count;
    }
  }
  return result;
}

// Ends the slot's operation; the socket's callback runs last.
void finish(Socket& socket, ScriptedTcp::Op op, std::int32_t result, const std::string& bytes) {
  Slot& slot = socket.slots[op];
  const std::int32_t reported = apply(socket, op, slot, result, bytes);
  // The callback is moved out and the slot reset before it runs, so it may start the next
  // operation of the same kind; the kept sequence lets that start increment it.
  pp::TcpSocketBackend::Done done = std::move(slot.done);
  slot = Slot{false, slot.sequence, nullptr, nullptr, nullptr, 0};
  done(reported);
}

class ScriptedBackend : public pp::TcpSocketBackend {
 public:
  ScriptedBackend(pp::MainLoop& loop, std::shared_ptr<ScriptedTcp::Shared> shared)
      : loop_(loop), shared_(std::move(shared)), socket_(std::make_shared<Socket>()) {
    // Sockets are registered in creation order, and that order is the index that peer, isPending
    // and complete take.
    shared_->sockets.push_back(socket_);
  }

  std::int32_t connect(const std::string& host, std::uint16_t port, Done done) override {
    socket_->peer.host = host;
    socket_->peer.port = port;
    ++socket_->peer.connects;
    Slot slot;
    return start(ScriptedTcp::kConnect, slot, std::move(done));
  }

  std::int32_t read(char* buffer, std::int32_t bytes, Done done) override {
    ++socket_->peer.reads;
    Slot slot;
    slot.readTo = buffer;
    slot.bytes = bytes;
    return start(ScriptedTcp::kRead, slot, std::move(done));
  }

  std::int32_t write(const char* buffer, std::int32_t bytes, Done done) override {
    ++socket_->peer.writes;
    Slot slot;
    slot.writeFrom = buffer;
    slot.bytes = bytes;
    return start(ScriptedTcp::kWrite, slot, std::move(done));
  }

  void close() override {
    socket_->peer.closed = true;
    // Pending callbacks are dropped without running; posted completions then find the slot
    // inactive and do nothing.
    for (Slot& slot : socket_->slots)
      slot = Slot{false, slot.sequence, nullptr, nullptr, nullptr, 0};
  }

 private:
  std::int32_t start(ScriptedTcp::Op op, Slot slot, Done done) {
    const ScriptedTcp::Reply reply = shared_->next(op);
    // The result is returned directly: the slot is not used and done is dropped, so it never runs.
    if (reply.when == ScriptedTcp::When::kAtOnce) {
      return apply(*socket_, op, slot, reply.result, reply.bytes);
    }
    Slot& held = socket_->slots[op];
    slot.active = true;
    // Example: a slot last at 3 becomes 4 and the post captures 4; if the socket is closed and a
    // new operation starts (5), the old post sees a mismatch and returns.
    slot.sequence = held.sequence + 1;
    slot.done = std::move(done);
    held = std::move(slot);
    if (reply.when == ScriptedTcp::When::kLater) {
      // Shared and every backend hold the socket, so the lock fails only after all of them are
      // gone.
      std::weak_ptr<Socket> weak = socket_;
      const std::uint64_t sequence = held.sequence;
      loop_.post(
          [weak, op, sequence, reply](std::int32_t posted) {
            std::shared_ptr<Socket> socket = weak.lock();
            if (!socket || posted == PP_ERROR_ABORTED) return;
            const Slot& slot = socket->slots[op];
            if (!slot.active || slot.sequence != sequence) return;
            finish(*socket, op, reply.result, reply.bytes);
          },
          PP_OK, reply.delayMs);
    }
    // Both delayed and held replies report pending; a held one finishes only through complete.
    return PP_OK_COMPLETIONPENDING;
  }

  pp::MainLoop& loop_;
  const std::shared_ptr<ScriptedTcp::Shared> shared_;
  const std::shared_ptr<Socket> socket_;
};

}  // namespace

ScriptedTcp::ScriptedTcp() : shared_(std::make_shared<Shared>()) {
  std::shared_ptr<Shared> shared = shared_;
  // The factory captures its own copy of shared, so backends made by it keep Shared alive.
  pp::TCPSocketPrivate::setBackendFactoryForTesting([shared](pp::MainLoop& loop) {
    return std::unique_ptr<pp::TcpSocketBackend>(new ScriptedBackend(loop, shared));
  });
}

ScriptedTcp::~ScriptedTcp() {
  // Sockets created earlier keep their scripted backend; only new sockets get the default again.
  pp::TCPSocketPrivate::setBackendFactoryForTesting(nullptr);
}

void ScriptedTcp::queue(Op op, Reply reply) {
  shared_->replies[op].push_back(std::move(reply));
}

std::size_t ScriptedTcp::socketCount() const {
  return shared_->sockets.size();
}

const ScriptedTcp::Peer& ScriptedTcp::peer(std::size_t socket) const {
  // at() throws std::out_of_range for an index past the sockets created.
  return shared_->sockets.at(socket)->peer;
}

bool ScriptedTcp::isPending(std::size_t socket, Op op) const {
  return shared_->sockets.at(socket)->slots[op].active;
}

bool ScriptedTcp::complete(std::size_t socket, Op op, std::int32_t result,
                           const std::string& bytes) {
  std::shared_ptr<Socket> scripted = shared_->sockets.at(socket);
  // Returns false when nothing is pending, for example after a posted completion already ran or
  // after close.
  if (!scripted->slots[op].active) return false;
  finish(*scripted, op, result, bytes);
  return true;
}

}  // namespace support
