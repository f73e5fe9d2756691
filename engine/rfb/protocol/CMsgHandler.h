// rfb::CMsgHandler: the client's message handler. The server message reader
// hands it every decoded server message; the decoders draw through its
// RenderingHandler side. It holds the server's colour map. The connection
// derives from it. One thread.
#ifndef RFB_CMSGHANDLER_H
#define RFB_CMSGHANDLER_H

#include "rfb/pixels/ManagedColourMap.h"
#include "rfb/pixels/RenderingHandler.h"
#include "rfb/protocol/MsgHandler.h"

namespace rfb {

class Cursor;

class CMsgHandler : public MsgHandler, public RenderingHandler {
 public:
  CMsgHandler();  // cp.requestCopyRect = true
  ~CMsgHandler() override {}

  virtual void setDesktopSize(int width, int height);
  // Validates and stores pf (rfb::ProtocolError otherwise, nothing changed);
  // the colour map gets 2^depth black entries for a colour-map format, none
  // for true colour (unchanged when already that size).
  virtual void setPixelFormat(const PixelFormat& pf);
  virtual void setName(const char* name);
  virtual void serverInit() {}
  virtual void framebufferUpdateStart() {}
  virtual void framebufferUpdateEnd() {}
  virtual void beginRect(const plat::Rect& r, int encoding) { (void)r; (void)encoding; }
  virtual void endRect(const plat::Rect& r, int encoding) { (void)r; (void)encoding; }
  // The entries are already in colourMap.
  virtual void setColourMapEntries(int first, int count) { (void)first; (void)count; }
  virtual void bell() {}
  // text holds length bytes followed by a NUL; valid only during the call.
  virtual void serverCutText(const char* text, int length) { (void)text; (void)length; }
  // Takes ownership of cursor (may be null). Default: deletes it.
  virtual void setCursor(Cursor* cursor);

  ManagedColourMap colourMap;
};

}  // namespace rfb

#endif  // RFB_CMSGHANDLER_H
