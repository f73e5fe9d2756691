// Told each changed rectangle of a session's frame buffer (the application,
// which tells the page). Main thread.
#ifndef NACL_DELEGATES_FRAMEBUFFERREGIONUPDATELISTENER_H
#define NACL_DELEGATES_FRAMEBUFFERREGIONUPDATELISTENER_H

namespace nacl {

class FrameBufferRegionUpdateListener {
 public:
  virtual ~FrameBufferRegionUpdateListener() = default;

  virtual void onFrameBufferRegionUpdate(int x, int y, int width, int height) = 0;
};

}  // namespace nacl

#endif  // NACL_DELEGATES_FRAMEBUFFERREGIONUPDATELISTENER_H
