/*
 * Handles the server's RelPtrCtrl messages by reading one byte and switching the connection's
 * relative pointer mode, and turns the mode off when the server disables RelPtr.
 */
#include "rfb/protocol/RelPtrCtrlExtension.h"

#include <cstring>

#include "rdr/InStream.h"
#include "rfb/protocol/CConnection.h"

namespace rfb {

RelPtrCtrlExtension* RelPtrCtrlExtension::instance() {
  // Created on the first call and never deleted, so the pointer stays valid for every connection
  // that attaches it.
  static RelPtrCtrlExtension* const ext = new RelPtrCtrlExtension;
  return ext;
}

bool RelPtrCtrlExtension::handleMessage(rdr::InStream* is, CConnection* conn) {
  conn->setRelativePointer(is->readU8() != 0);
  return true;
}

void RelPtrCtrlExtension::peerDisabled(CConnection* conn, const char* name) {
  if (name && strcmp(name, "RelPtr") == 0) conn->setRelativePointer(false);
}

}  // namespace rfb
