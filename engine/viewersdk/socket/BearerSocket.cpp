/*
 * Implements the bearer's connection context by forwarding. Command-string fields come from the
 * command string, with the bearer cache as allocator, and configuration requests pass the command
 * string's type. The connect, read, write and native-context results go straight to the Callbacks.
 * setStatus stores the status before notifying, so connectionStatusChanged reads the new value
 * through status(). The timer calls back into timerExpired, which relays to the bearer only while
 * a connection exists.
 */
#include "viewersdk/socket/BearerSocket.h"

#include "bearers/cache/BearerCache.h"

namespace qovviewersdk {

BearerSocket::BearerSocket(Callbacks& callbacks, const CommandString& commandString)
    : in_(*this),
      out_(*this),
      callbacks_(callbacks),
      commandString_(commandString),
      status_(0),
      timer_(this) {}

BearerSocket::~BearerSocket() {
  // Stopped before the connection is destroyed, so that no expiry reaches a bearer that is being
  // torn down.
  timer_.stop();
  destroyConnection();
}

char* BearerSocket::getCommandStringField(const char* name, int32_t decode, size_t* length) {
  return commandString_.getBinaryFieldForBearer(BearerCache::instance(), name, decode, length);
}

void BearerSocket::setStatus(QovBearerConnectionStatus status) {
  status_ = status;
  callbacks_.connectionStatusChanged(*this);
}

void BearerSocket::setTimer(int32_t milliseconds) {
  if (milliseconds > 0) {
    timer_.start(milliseconds);
  } else {
    timer_.stop();
  }
}

char* BearerSocket::getBearerConfiguration() {
  return callbacks_.getBearerConfiguration(commandString_.getType());
}

void BearerSocket::connectEnd(QovBearerError result) {
  callbacks_.onConnectEnd(result);
}

void BearerSocket::readEnd(qov::IBuffer* buffer, size_t count) {
  callbacks_.onReadEnd(buffer, count);
}

void BearerSocket::writeEnd(qov::IBuffer* buffer, size_t count) {
  callbacks_.onWriteEnd(buffer, count);
}

QovBearerError BearerSocket::getNativeContext(void** out) {
  if (!out) return QovBearerErrorInvalidParameter;
  return callbacks_.getNativeContext(out);
}

bool BearerSocket::timerExpired(plat::Timer*) {
  if (hasConnection()) ConnectionContext::timerExpired();
  return false;
}

}  // namespace qovviewersdk
