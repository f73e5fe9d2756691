/*
 * Turns a client message record into a one-line text summary, and keeps a mutex-guarded log of
 * records that the session thread appends to while other threads read copies or block until enough
 * messages, or a matching one, have arrived. add stores the record under the lock, then wakes
 * every waiter and calls the observer after the lock is released.
 */
#include "rfbserver/ClientMessage.h"

#include <algorithm>
#include <cstdio>

namespace rfbserver {

std::string ClientMessage::describe() const {
  // Holds each formatted summary; snprintf cuts text longer than 199 characters rather than
  // writing past the buffer.
  char line[200];
  switch (type) {
    case clientmsg::kSetPixelFormat:
      return "SetPixelFormat " + pixelFormat.describe();
    case clientmsg::kSetEncodings: {
      std::string s = "SetEncodings";
      for (int32_t e : encodings) s += " " + std::to_string(e);
      return s;
    }
    case clientmsg::kFramebufferUpdateRequest:
      std::snprintf(line, sizeof line, "FramebufferUpdateRequest %s %dx%d at %d,%d",
                    incremental ? "incremental" : "full", rect.w, rect.h, rect.x, rect.y);
      return line;
    case clientmsg::kKeyEvent:
      std::snprintf(line, sizeof line, "KeyEvent 0x%x %s", key, down ? "down" : "up");
      return line;
    case clientmsg::kPointerEvent:
      std::snprintf(line, sizeof line, "PointerEvent mask %d at %d,%d", buttonMask, x, y);
      return line;
    case clientmsg::kClientCutText:
      return "ClientCutText of " + std::to_string(text.size()) + " bytes";
    // Types with no case of their own, including the default -1, show only their number.
    default:
      return "message type " + std::to_string(type);
  }
}

void MessageLog::setObserver(std::function<void(const ClientMessage&)> observer) {
  // Assigned without the lock, which is why it must be set before another thread starts calling
  // add.
  observer_ = std::move(observer);
}

void MessageLog::add(const ClientMessage& m) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(m);
  }
  changed_.notify_all();
  if (observer_) observer_(m);
}

std::vector<ClientMessage> MessageLog::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  // Returns a copy, so callers read it after the lock is gone while appends continue.
  return messages_;
}

size_t MessageLog::size() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_.size();
}

std::vector<ClientMessage> MessageLog::ofType(int type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ClientMessage> out;
  for (const auto& m : messages_)
    if (m.type == type) out.push_back(m);
  return out;
}

bool MessageLog::waitForCount(size_t n, std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // The predicate is checked before any wait, so this answers true at once if n are already
  // logged, and at timeout it answers whether the count was reached.
  return changed_.wait_for(lock, timeout, [&] { return messages_.size() >= n; });
}

bool MessageLog::waitFor(const std::function<bool(const ClientMessage&)>& pred,
                         std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each wake rescans the whole log, so a message logged before the call satisfies pred as well as
  // a later one.
  return changed_.wait_for(lock, timeout,
                           [&] { return std::any_of(messages_.begin(), messages_.end(), pred); });
}

}  // namespace rfbserver
