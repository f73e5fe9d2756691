// qovviewersdk::BearerSocket: the engine's object for one bearer connection
// of an RFB connection. It is the connection context the bearer passes back
// on every supporting call: it serves the bearer the command string's
// fields, its configuration, the connection status, a one-shot timer and the
// native context, and hands the bearer's completions to the viewer through
// its Callbacks. It owns the two byte streams the RFB connection reads from
// and writes to.
//
// The engine's connection creates one socket per connection attempt with the
// viewer as callbacks and the parsed command string, has the bearer create
// its connection for it, and destroys it when the connection ends. The
// callbacks and the command string are not owned and must outlive the
// socket.
//
// Thread rule: the viewer thread, whose timer manager the timer joins. Only
// connectEnd, readEnd and writeEnd may come from any thread: they only hand
// their arguments to the callbacks. The command string does not change while
// the socket exists.
#ifndef QOVVIEWERSDK_BEARERSOCKET_H
#define QOVVIEWERSDK_BEARERSOCKET_H

#include <cstddef>
#include <cstdint>

#include "QovBearer.h"
#include "bearers/loader/ConnectionContext.h"
#include "common/IBuffer.h"
#include "plat/Timer.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/socket/BearerInStream.h"
#include "viewersdk/socket/BearerOutStream.h"

namespace qovviewersdk {

class BearerSocket : public bearerloader::ConnectionContext, public plat::Timer::Callback {
 public:
  // What the socket needs of the viewer.
  class Callbacks {
   public:
    virtual ~Callbacks() {}
    // The socket's status changed; status() tells the new one.
    virtual void connectionStatusChanged(BearerSocket& socket) = 0;
    // The configuration text stored for the bearer type, in a block from
    // the bearer cache's allocate(), or null.
    virtual char* getBearerConfiguration(const char* bearerType) = 0;
    // The bearer's ends, from any thread. Each is queued and run later on
    // the viewer thread through the socket's on...Callback operations;
    // onReadEnd and onWriteEnd take their own reference to the buffer.
    virtual void onConnectEnd(QovBearerError result) = 0;
    virtual void onReadEnd(qov::IBuffer* buffer, size_t count) = 0;
    virtual void onWriteEnd(qov::IBuffer* buffer, size_t count) = 0;
    // The platform context the application gave the viewer, as a bearer
    // code: 0 with *out set, 11 (Failed) with *out null when there is none.
    // The viewer turns its own errors (23, 27) into bearer codes (22, 11).
    virtual QovBearerError getNativeContext(void** out) = 0;
  };

  // Status 0, timer stopped, both streams empty. No bearer connection yet.
  BearerSocket(Callbacks& callbacks, const CommandString& commandString);
  // Stops the timer and destroys the bearer's connection first, so that no
  // end reaches a half-destroyed socket; unsent output is dropped.
  ~BearerSocket() override;

  BearerInStream& getInStream() { return in_; }
  BearerOutStream& getOutStream() { return out_; }
  const CommandString& commandString() const { return commandString_; }
  int32_t status() const { return status_; }
  bool isTimerStarted() const { return timer_.isStarted(); }

  // The bearer's requests (bearerloader::ConnectionContext).
  // A copy of the field from the bearer cache's allocate(); see
  // CommandString::getBinaryFieldForBearer.
  char* getCommandStringField(const char* name, int32_t decode, size_t* length) override;
  // Records the status, then tells the callbacks.
  void setStatus(QovBearerConnectionStatus status) override;
  // Above 0 (re)starts the one-shot timer with that interval; 0 or less
  // stops it. Throws plat::Exception "no TimerManager" off the viewer
  // thread.
  void setTimer(int32_t milliseconds) override;
  // The callbacks' configuration for the command string's "t" type.
  char* getBearerConfiguration() override;
  void connectEnd(QovBearerError result) override;
  void readEnd(qov::IBuffer* buffer, size_t count) override;
  void writeEnd(qov::IBuffer* buffer, size_t count) override;
  // 22 for a null out, without asking the callbacks.
  QovBearerError getNativeContext(void** out) override;

  // The timer fired: tells the bearer (TimerExpired, its code ignored) and
  // leaves the timer stopped.
  bool timerExpired(plat::Timer* timer) override;
  using bearerloader::ConnectionContext::timerExpired;

 private:
  BearerInStream in_;
  BearerOutStream out_;
  Callbacks& callbacks_;
  const CommandString& commandString_;
  int32_t status_;
  // Last, so that it is destroyed (stopped) first.
  plat::Timer timer_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_BEARERSOCKET_H
