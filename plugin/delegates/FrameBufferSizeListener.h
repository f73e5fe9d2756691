// Told each new size of a session's frame buffer (the application, which
// tells the page). Main thread.
#ifndef NACL_DELEGATES_FRAMEBUFFERSIZELISTENER_H
#define NACL_DELEGATES_FRAMEBUFFERSIZELISTENER_H

#include "pp/Size.h"

namespace nacl {

class FrameBufferSizeListener {
 public:
  virtual ~FrameBufferSizeListener() = default;

  virtual void onFrameBufferSizeChange(const pp::Size& size) = 0;
};

}  // namespace nacl

#endif  // NACL_DELEGATES_FRAMEBUFFERSIZELISTENER_H
