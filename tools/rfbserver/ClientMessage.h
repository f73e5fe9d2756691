// What the server read from the client: one record per client message, and
// a thread-safe log of them that tests assert on.
//
// The session appends to the log from the thread that runs it; tests read
// or wait on it from theirs.
#ifndef RFBSERVER_CLIENTMESSAGE_H
#define RFBSERVER_CLIENTMESSAGE_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"

namespace rfbserver {

namespace clientmsg {
constexpr int kSetPixelFormat = 0;
constexpr int kSetEncodings = 2;
constexpr int kFramebufferUpdateRequest = 3;
constexpr int kKeyEvent = 4;
constexpr int kPointerEvent = 5;
constexpr int kClientCutText = 6;
}  // namespace clientmsg

struct ClientMessage {
  int type = -1;
  PixelFormat pixelFormat;         // SetPixelFormat
  std::vector<int32_t> encodings;  // SetEncodings
  bool incremental = false;        // FramebufferUpdateRequest
  Rect rect;                       // FramebufferUpdateRequest
  bool down = false;               // KeyEvent
  uint32_t key = 0;                // KeyEvent
  int buttonMask = 0;              // PointerEvent
  int x = 0, y = 0;                // PointerEvent
  std::string text;                // ClientCutText, bytes as sent
  std::vector<uint8_t> raw;        // the whole message as received

  std::string describe() const;
};

class MessageLog {
 public:
  // Called with each message as it is added, on the adding thread, after
  // the log holds it. Set before the session runs.
  void setObserver(std::function<void(const ClientMessage&)> observer);
  void add(const ClientMessage& m);
  std::vector<ClientMessage> all() const;
  size_t size() const;
  // The messages of one type, in order.
  std::vector<ClientMessage> ofType(int type) const;
  // Blocks until at least n messages are logged or the time runs out;
  // answers whether they are there.
  bool waitForCount(size_t n, std::chrono::milliseconds timeout) const;
  // Blocks until a message satisfies pred (earlier ones count too).
  bool waitFor(const std::function<bool(const ClientMessage&)>& pred,
               std::chrono::milliseconds timeout) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<ClientMessage> messages_;
  std::function<void(const ClientMessage&)> observer_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_CLIENTMESSAGE_H
