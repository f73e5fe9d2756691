/*
 * Plays the viewer behind a BearerSocket. Status, configuration and native-context calls are
 * answered and recorded at once, but the three ends are only queued until deliver() hands them to
 * the attached socket.
 */
#include "support/bearers/QueuedBearerCallbacks.h"

#include <cstring>

#include "bearers/cache/BearerCache.h"

namespace support {

void QueuedBearerCallbacks::connectionStatusChanged(qovviewersdk::BearerSocket& socket) {
  statuses.push_back(socket.status());
}

// A null type is recorded as "<null>" but looked up under the empty key. The stored text is copied
// with its terminator into bearer-cache memory, 3 bytes for "ab", and null comes back when no text
// is set or the allocation fails.
char* QueuedBearerCallbacks::getBearerConfiguration(const char* bearerType) {
  configurationRequests.push_back(bearerType ? bearerType : "<null>");
  auto it = configurations_.find(bearerType ? bearerType : "");
  if (it == configurations_.end()) return nullptr;
  const std::string& text = it->second;
  char* copy = static_cast<char*>(qovviewersdk::BearerCache::instance().allocate(text.size() + 1));
  if (copy) memcpy(copy, text.c_str(), text.size() + 1);
  return copy;
}

void QueuedBearerCallbacks::onConnectEnd(QovBearerError result) {
  ends_.pushConnect(result);
}

void QueuedBearerCallbacks::onReadEnd(qov::IBuffer* buffer, size_t count) {
  ends_.pushRead(buffer, count);
}

void QueuedBearerCallbacks::onWriteEnd(qov::IBuffer* buffer, size_t count) {
  ends_.pushWrite(buffer, count);
}

QovBearerError QueuedBearerCallbacks::getNativeContext(void** out) {
  ++nativeContextCalls;
  *out = nativeContext_;
  return nativeContext_ ? QovBearerErrorNone : QovBearerErrorFailed;
}

void QueuedBearerCallbacks::setConfiguration(const std::string& bearerType,
                                             const std::string& text) {
  configurations_[bearerType] = text;
}

}  // namespace support
