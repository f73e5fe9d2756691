// support::QueuedBearerCallbacks: the viewer's side of a BearerSocket in
// tests. The three ends are queued from any thread, as the viewer's control
// messages will queue them, and run on the viewer thread by deliver() (or a
// support::ViewerThreadRunner) through the attached socket; with no socket
// attached they are dropped, as the viewer drops ends that arrive when no
// connection exists. Everything else is answered and recorded on the viewer
// thread.
#ifndef SUPPORT_BEARERS_QUEUEDBEARERCALLBACKS_H
#define SUPPORT_BEARERS_QUEUEDBEARERCALLBACKS_H

#include <map>
#include <string>
#include <vector>

#include "support/bearers/EndQueue.h"
#include "viewersdk/socket/BearerSocket.h"

namespace support {

class QueuedBearerCallbacks : public qovviewersdk::BearerSocket::Callbacks {
 public:
  void connectionStatusChanged(qovviewersdk::BearerSocket& socket) override;
  // A copy, from the bearer cache, of the text set for the type, or null.
  char* getBearerConfiguration(const char* bearerType) override;
  void onConnectEnd(QovBearerError result) override;
  void onReadEnd(qov::IBuffer* buffer, size_t count) override;
  void onWriteEnd(qov::IBuffer* buffer, size_t count) override;
  // 0 with the context set by setNativeContext(), or 11 with *out null
  // when none is set.
  QovBearerError getNativeContext(void** out) override;

  // The socket delivered ends go to; null drops them.
  void attach(qovviewersdk::BearerSocket* socket) { socket_ = socket; }
  // Runs the queued ends; returns how many were taken.
  size_t deliver() { return ends_.deliver(socket_); }
  EndQueue& ends() { return ends_; }

  void setConfiguration(const std::string& bearerType, const std::string& text);
  void setNativeContext(void* context) { nativeContext_ = context; }

  // Viewer-thread records.
  std::vector<int32_t> statuses;
  std::vector<std::string> configurationRequests;
  int nativeContextCalls = 0;

 private:
  EndQueue ends_;
  qovviewersdk::BearerSocket* socket_ = nullptr;
  std::map<std::string, std::string> configurations_;
  void* nativeContext_ = nullptr;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_QUEUEDBEARERCALLBACKS_H
