// A scripted network beneath pp::TCPSocketPrivate: while a ScriptedTcp lives,
// every socket created gets a scripted transport instead of a POSIX one. The
// socket's own rules (states, refusals, aborting, the optional-callback rule)
// still run; only the peer is played by the script.
//
// Each operation takes the next queued reply of its kind, on whatever socket
// it runs: answered at once, completed later by the loop (after a delay on
// the loop's clock), or held until the test completes it. With none queued,
// a connect succeeds later, a write sends everything later and a read is
// held (a silent peer).
//
// Main thread only (the test's thread, which runs the loop). Make it after the
// PluginHost and before the sockets; it must outlive them.
#ifndef SUPPORT_PP_SCRIPTEDTCP_H
#define SUPPORT_PP_SCRIPTEDTCP_H

#include <cstdint>
#include <deque>
#include <memory>
#include <string>
#include <vector>

namespace support {

class ScriptedTcp {
 public:
  enum Op { kConnect = 0, kRead = 1, kWrite = 2 };
  enum class When { kAtOnce, kLater, kHeld };

  struct Reply {
    When when;
    // Connect: 0 or an error. Read: a count above 0 delivers that many bytes
    // of `bytes` (at most the size asked for), 0 is the end of the stream.
    // Write: the count sent (at most the size offered). Or a negative code.
    std::int32_t result;
    std::string bytes;
    std::int64_t delayMs;
  };
  static Reply atOnce(std::int32_t result) { return Reply{When::kAtOnce, result, "", 0}; }
  static Reply later(std::int32_t result, std::int64_t delayMs = 0) {
    return Reply{When::kLater, result, "", delayMs};
  }
  static Reply held() { return Reply{When::kHeld, 0, "", 0}; }
  // A read reply delivering `bytes`.
  static Reply data(When when, const std::string& bytes) {
    return Reply{when, static_cast<std::int32_t>(bytes.size()), bytes, 0};
  }

  // What the peer of one socket saw.
  struct Peer {
    std::string host;
    std::uint16_t port = 0;
    int connects = 0;
    int reads = 0;
    int writes = 0;
    std::string written;  // every byte taken by a completed write, in order
    bool closed = false;
  };

  ScriptedTcp();
  // Restores the POSIX transport.
  ~ScriptedTcp();

  ScriptedTcp(const ScriptedTcp&) = delete;
  ScriptedTcp& operator=(const ScriptedTcp&) = delete;

  void queue(Op op, Reply reply);

  // Sockets in the order they were created.
  std::size_t socketCount() const;
  const Peer& peer(std::size_t socket) const;
  // True while the operation is in flight (held or about to complete later).
  bool isPending(std::size_t socket, Op op) const;
  // Completes the pending operation now, here, as a Reply with `result` and
  // `bytes` would. False when none is pending or the socket was closed.
  bool complete(std::size_t socket, Op op, std::int32_t result, const std::string& bytes = "");

  struct Shared;

 private:
  std::shared_ptr<Shared> shared_;
};

}  // namespace support

#endif  // SUPPORT_PP_SCRIPTEDTCP_H
