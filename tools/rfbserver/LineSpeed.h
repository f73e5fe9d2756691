// Line-speed pings of the 4.x dialect: a client measures round trips with
// Sync messages (type 20: U32 id, U8 ack) carrying a fixed id, and takes
// the server's answer (the same id with ack set) as the reply. A server
// Sync request with that id is answered by the client and also counts as a
// reply on its side.
//
// PingPolicy says how the server answers; a plain value.
#ifndef RFBSERVER_LINESPEED_H
#define RFBSERVER_LINESPEED_H

#include <cstdint>
#include <functional>

namespace rfbserver {

namespace linespeed {
constexpr uint32_t kPingId = 0x20ccd721;
}  // namespace linespeed

struct PingPolicy {
  // Answer every Sync request (any id) with the same id and ack set.
  bool answer = true;
  // Runs before each answer: a test holds the reply back with a gate, or
  // counts the pings, without the server measuring any time itself.
  std::function<void(uint32_t id)> beforeAnswer;
};

}  // namespace rfbserver

#endif  // RFBSERVER_LINESPEED_H
