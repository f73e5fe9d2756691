// rfb::RelPtrCtrlExtension: "RelPtrCtrl", through which the server turns the
// client's relative pointer mode on and off (payload: U8, 0 off, anything
// else on). The server disabling "RelPtr" turns the mode off too. One
// instance serves every connection; it keeps no per-connection state.
// Connection's thread only.
#ifndef RFB_RELPTRCTRLEXTENSION_H
#define RFB_RELPTRCTRLEXTENSION_H

#include "rfb/protocol/Extension.h"

namespace rfb {

class RelPtrCtrlExtension : public Extension {
 public:
  // The program-wide instance every connection attaches.
  static RelPtrCtrlExtension* instance();

  const char* getName() override { return "RelPtrCtrl"; }
  bool handleMessage(rdr::InStream* is, CConnection* conn) override;
  void peerDisabled(CConnection* conn, const char* name) override;
};

}  // namespace rfb

#endif  // RFB_RELPTRCTRLEXTENSION_H
