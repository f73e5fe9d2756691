// rfb::DesktopNameExtension: "DesktopName", through which the server renames
// the desktop (payload: U8 length, that many bytes of name). One instance
// serves every connection; it keeps no per-connection state. Connection's
// thread only.
#ifndef RFB_DESKTOPNAMEEXTENSION_H
#define RFB_DESKTOPNAMEEXTENSION_H

#include "rfb/protocol/Extension.h"

namespace rfb {

class DesktopNameExtension : public Extension {
 public:
  // The program-wide instance every connection attaches.
  static DesktopNameExtension* instance();

  const char* getName() override { return "DesktopName"; }
  // Reads the name and hands it to the connection's setName.
  bool handleMessage(rdr::InStream* is, CConnection* conn) override;
};

}  // namespace rfb

#endif  // RFB_DESKTOPNAMEEXTENSION_H
