// rfb::WatchdogConfigurationExtension: "WatchdogConfiguration", through
// which the client sets up the server's ping watchdog (payload: U8 1, U8 1,
// U32 ping interval, U32 ping count). The callback hears when the server
// enables or disables the extension; the server's messages to it are
// accepted unread.
//
// Owned by the connection that attaches it (one per connection); the
// callback and the logger are not owned and must outlive it. Connection's
// thread only.
#ifndef RFB_WATCHDOGCONFIGURATIONEXTENSION_H
#define RFB_WATCHDOGCONFIGURATIONEXTENSION_H

#include <cstdint>

#include "plat/LogSource.h"
#include "rfb/protocol/Extension.h"

namespace rfb {

class MsgWriter;

class WatchdogConfigurationExtension : public Extension {
 public:
  class Callback {
   public:
    virtual ~Callback() {}
    // The server enabled (true) or disabled "WatchdogConfiguration".
    virtual void watchdogConfigurationEnabled(CConnection* conn,
                                              WatchdogConfigurationExtension* ext,
                                              bool enabled) = 0;
  };

  // callback may be null (nobody is told); logger null means the thread's
  // default sink.
  WatchdogConfigurationExtension(Callback* callback, plat::Logger* logger)
      : callback_(callback), log_("WatchdogConfiguration", logger) {}

  const char* getName() override { return "WatchdogConfiguration"; }
  bool handleMessage(rdr::InStream* is, CConnection* conn) override;
  void peerEnabled(CConnection* conn, const char* name) override;
  void peerDisabled(CConnection* conn, const char* name) override;

  // Sends the watchdog's ping interval and count. A 3.x writer puts
  // nothing on the wire but a flush.
  void writeConfigurePing(MsgWriter* writer, uint32_t interval, uint32_t count);

 private:
  void tell(CConnection* conn, const char* name, bool enabled);

  Callback* const callback_;
  const plat::LogSource log_;
};

}  // namespace rfb

#endif  // RFB_WATCHDOGCONFIGURATIONEXTENSION_H
