// What the server read from a 4.x client: one record per framed message,
// with the fields of the dialect's own messages and the decoded payloads
// of the built-in extensions, and a thread-safe log of them.
//
// The session appends from its thread; tests read or wait from theirs.
#ifndef RFBSERVER_CLIENTMESSAGE4_H
#define RFBSERVER_CLIENTMESSAGE4_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "rfbserver/ClientMessage.h"
#include "rfbserver/Extensions.h"

namespace rfbserver {

struct ClientMessage4 {
  int type = -1;                 // the U16 message type
  ClientMessage common;          // types 0 to 6, in the 3.x record
  bool secondFlag = false;       // FramebufferUpdateRequest
  bool shared = false;           // ClientInit (16)
  std::string name;              // extension state and message (17, 18)
  bool enabled = false;          // extension state
  std::vector<uint8_t> payload;  // extension message
  std::optional<EncoderConfig> encoderConfig;
  std::optional<SetScaling> scaling;
  std::optional<ConfigurePing> configurePing;
  std::optional<RelativePointer> relPtr;
  std::string reason;          // ConnClose (19)
  bool flag = false;           // ConnClose
  uint32_t syncId = 0;         // Sync (20)
  bool ack = false;            // Sync
  std::vector<uint8_t> body;   // the message's bytes, type included
  std::vector<size_t> frames;  // payload size of each frame it came in
};

class ClientMessage4Log {
 public:
  void add(const ClientMessage4& m);
  std::vector<ClientMessage4> all() const;
  std::vector<ClientMessage4> ofType(int type) const;
  // Extension messages addressed to name, in order.
  std::vector<ClientMessage4> extensionMessages(const std::string& name) const;
  // Blocks until a message satisfies pred (earlier ones count) or the time
  // runs out; answers whether one did.
  bool waitFor(const std::function<bool(const ClientMessage4&)>& pred,
               std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ClientMessage4> messages_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_CLIENTMESSAGE4_H
