/*
 * Keeps a mutex-guarded log of 4.x client message records: the session thread appends, and other
 * threads take copies, filter them, or block until one matches. add stores the record under the
 * lock and wakes all waiters after releasing it.
 */
#include "rfbserver/ClientMessage4.h"

#include <algorithm>

namespace rfbserver {

void ClientMessage4Log::add(const ClientMessage4& m) {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    messages_.push_back(m);
  }
  // Notifying outside the lock lets a woken waiter take the mutex at once.
  changed_.notify_all();
}

std::vector<ClientMessage4> ClientMessage4Log::all() const {
  std::lock_guard<std::mutex> lock(mutex_);
  return messages_;
}

std::vector<ClientMessage4> ClientMessage4Log::ofType(int type) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ClientMessage4> out;
  for (const auto& m : messages_)
    if (m.type == type) out.push_back(m);
  return out;
}

std::vector<ClientMessage4> ClientMessage4Log::extensionMessages(const std::string& name) const {
  std::lock_guard<std::mutex> lock(mutex_);
  std::vector<ClientMessage4> out;
  for (const auto& m : messages_)
    if (m.type == msg4::kExtensionMessage && m.name == name) out.push_back(m);
  return out;
}

bool ClientMessage4Log::waitFor(const std::function<bool(const ClientMessage4&)>& pred,
                                std::chrono::milliseconds timeout) const {
  std::unique_lock<std::mutex> lock(mutex_);
  // Each wake rescans every record, so earlier messages count; at timeout the answer is whether
  // any matched.
  return changed_.wait_for(lock, timeout,
                           [&] { return std::any_of(messages_.begin(), messages_.end(), pred); });
}

}  // namespace rfbserver
