// rfb::ServerSideScalingExtension: "ServerSideScaling", through which the
// client asks the server to scale the desktop before sending it (payload:
// U8 1, U8 1, U32 first value, U32 second value, U32 flag). The callback
// hears when the server enables or disables the extension; the server's
// messages to it are accepted unread.
//
// Owned by the connection that attaches it (one per connection); the
// callback and the logger are not owned and must outlive it. Connection's
// thread only.
#ifndef RFB_SERVERSIDESCALINGEXTENSION_H
#define RFB_SERVERSIDESCALINGEXTENSION_H

#include <cstdint>

#include "plat/LogSource.h"
#include "rfb/protocol/Extension.h"

namespace rfb {

class MsgWriter;

class ServerSideScalingExtension : public Extension {
 public:
  class Callback {
   public:
    virtual ~Callback() {}
    // The server enabled (true) or disabled "ServerSideScaling".
    virtual void serverSideScalingEnabled(CConnection* conn, ServerSideScalingExtension* ext,
                                          bool enabled) = 0;
  };

  // callback may be null (nobody is told); logger null means the thread's
  // default sink.
  ServerSideScalingExtension(Callback* callback, plat::Logger* logger)
      : callback_(callback), log_("ServerSideScaling", logger) {}

  const char* getName() override { return "ServerSideScaling"; }
  bool handleMessage(rdr::InStream* is, CConnection* conn) override;
  void peerEnabled(CConnection* conn, const char* name) override;
  void peerDisabled(CConnection* conn, const char* name) override;

  // Sends a scaling request. When either value is 0 the three fields are
  // all sent as 0 (no scaling). A 3.x writer puts nothing on the wire but a
  // flush.
  void writeSetScaling(MsgWriter* writer, uint32_t first, uint32_t second, bool flag);

 private:
  void tell(CConnection* conn, const char* name, bool enabled);

  Callback* const callback_;
  const plat::LogSource log_;
};

}  // namespace rfb

#endif  // RFB_SERVERSIDESCALINGEXTENSION_H
