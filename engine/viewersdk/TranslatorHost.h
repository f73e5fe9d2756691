// qovviewersdk::TranslatorHost: what the pixel-format translator needs of
// the connection that owns it -- the pixel format decoded rectangles arrive
// in, the colour map that goes with it, and the application's frame buffer
// (FrameBufferHost). The SDK connection implements it. Viewer thread only.
#ifndef QOVVIEWERSDK_TRANSLATORHOST_H
#define QOVVIEWERSDK_TRANSLATORHOST_H

#include "rfb/pixels/ColourMap.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/FrameBufferHost.h"

namespace qovviewersdk {

class TranslatorHost : public FrameBufferHost {
 public:
  // The connection's pixel format (the one agreed with the server).
  virtual const rfb::PixelFormat& connectionPixelFormat() const = 0;
  // The server's colour map for colour-map formats; may be null.
  virtual rfb::ColourMap* connectionColourMap() const = 0;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_TRANSLATORHOST_H
