// QovViewerImplBase's control messages: how a request reaches the viewer
// thread, the application's answers they carry, and the bearer's notices.
#include "viewersdk/viewer/QovViewerImplBase.h"

#include <cstring>
#include <new>
#include <string>

#include "bearers/cache/BearerCache.h"
#include "rfb/Exceptions.h"
#include "viewersdk/viewer/ControlMessages.h"

namespace ControlMessages = qovviewersdk::ControlMessages;

namespace {

struct StatusRow {
  int32_t status;
  const char* name;
  int32_t progress;  // 0: none reported
};

const StatusRow kStatusRows[] = {
    {QovBearerConnectionStatusListening, "Listening", 0x100},
    {QovBearerConnectionStatusPerformingNameLookup, "PerformingNameLookup", 0x200},
    {QovBearerConnectionStatusConnecting, "Connecting", 0x300},
    {QovBearerConnectionStatusConnected, "Connected", 0x700},
    {QovBearerConnectionStatusNegotiatingWithDataRelay, "NegotiatingWithDataRelay", 0x500},
    {QovBearerConnectionStatusWaitingForDataRelayPeer, "WaitingForDataRelayPeer", 0x600},
    {QovBearerConnectionStatusNegotiatingWithAdb, "NegotiatingWithAdb", 0x520},
    {QovBearerConnectionStatusNegotiatingWithKorvex, "NegotiatingWithKorvex", 0x510},
};

}  // namespace

void QovViewerImplBase::dispatchControlMessage(ControlMessages::Message& message) {
  // A thread just started and not yet running would race a message run
  // here with its own first steps (the connection it sets up): the message
  // waits for it and then goes to it.
  if (!isRunning()) waitForPendingStart();
  if (!isRunning()) {
    try {
      message.execute();
    } catch (...) {
      // No session to end: the request simply had no effect.
    }
    return;
  }
  bool postCopy = message.kind == ControlMessages::KindAsynchronous;
  if (!postCopy) {
    if (!isViewerThread()) {
      try {
        postSynchronous(message);
      } catch (...) {
        // Run at once because the thread stopped meanwhile: as above.
      }
      return;
    }
    postCopy =
        message.kind == ControlMessages::KindSynchronousOutsideCallback && callbackDepth_ > 0;
    if (!postCopy) {
      message.execute();
      return;
    }
  }
  ControlMessages::Message* copy = message.copy();
  if (!copy) return;
  try {
    postAsynchronous(copy);
  } catch (...) {
    // Run at once because the thread stopped meanwhile: as above.
  }
}

namespace {

// Does nothing: posting it wakes the viewer thread's wait.
class WakeMessage : public ControlMessages::Message {
 public:
  explicit WakeMessage(QovViewerImplBase* viewer)
      : Message(viewer, ControlMessages::KindAsynchronous) {}
  bool execute() override { return false; }
  Message* copy() const override { return new (std::nothrow) WakeMessage(viewer); }
};

}  // namespace

void QovViewerImplBase::wake() {
  if (!isRunning()) return;
  WakeMessage message(this);
  dispatchControlMessage(message);
}

// ---- Answers -----------------------------------------------------------

void QovViewerImplBase::credentialsResult(bool cancelled, const char* user, const char* password) {
  if (!connection_ || !pendingPrompt_) return;
  rfb::UserPasswdReady* prompt = pendingPrompt_;
  pendingPrompt_ = nullptr;
  if (cancelled) throw rfb::AuthCancelledException();
  prompt->userPasswdReady(user, password);
}

void QovViewerImplBase::verifyServerIdentityResult(int32_t verdict) {
  identityState_ = kNoIdentityQuestion;
  if (connection_) connection_->setServerRejected(verdict == 0);
}

void QovViewerImplBase::validatePasswordResult(int32_t verdict) {
  if (connection_) connection_->passphraseValidationResult(verdict != 0);
}

// ---- BearerSocket::Callbacks -------------------------------------------

void QovViewerImplBase::connectionStatusChanged(qovviewersdk::BearerSocket& socket) {
  const int32_t status = socket.status();
  const char* name = "bearer-defined";
  int32_t progress = 0;
  for (const StatusRow& row : kStatusRows) {
    if (row.status == status) {
      name = row.name;
      progress = row.progress;
      break;
    }
  }
  if (progress) invokeSessionProgressCallback(progress);
  if (status == QovBearerConnectionStatusConnected) establishmentTimer_.stop();
  logSource_.status("Connection status change - now %d (%s)", status, name);
}

char* QovViewerImplBase::getBearerConfiguration(const char* bearerType) {
  if (!bearerType) return nullptr;
  const auto found = bearerConfiguration_.find(bearerType);
  if (found == bearerConfiguration_.end()) return nullptr;
  const std::string& value = found->second;
  char* block =
      static_cast<char*>(qovviewersdk::BearerCache::instance().allocate(value.size() + 1));
  if (block) std::memcpy(block, value.c_str(), value.size() + 1);
  return block;
}

void QovViewerImplBase::onConnectEnd(QovBearerError result) {
  ControlMessages::OnConnectEnd message(this, result);
  dispatchControlMessage(message);
}

void QovViewerImplBase::onReadEnd(qov::IBuffer* buffer, size_t count) {
  ControlMessages::OnReadEnd message(this, buffer, count);
  dispatchControlMessage(message);
}

void QovViewerImplBase::onWriteEnd(qov::IBuffer* buffer, size_t count) {
  ControlMessages::OnWriteEnd message(this, buffer, count);
  dispatchControlMessage(message);
}

QovBearerError QovViewerImplBase::getNativeContext(void** out) {
  if (!out) return QovBearerErrorInvalidParameter;
  return readNativeContext(out) == QovViewerErrorNone ? QovBearerErrorNone : QovBearerErrorFailed;
}

