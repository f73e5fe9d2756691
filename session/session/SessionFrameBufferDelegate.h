// Told when a rectangle of the session's frame buffer changed and what size
// the frame buffer has. Called as its getCallbackThread says.
#ifndef SESSION_SESSIONFRAMEBUFFERDELEGATE_H
#define SESSION_SESSIONFRAMEBUFFERDELEGATE_H

#include "session/SessionDelegate.h"

namespace viewer {

class SessionFrameBufferDelegate : public SessionDelegate {
 public:
  virtual void onRegionUpdate(const WeakSessionManager& manager, int handle, short x, short y,
                              short width, short height) = 0;
  virtual void onSizeChange(const WeakSessionManager& manager, int handle, unsigned short width,
                            unsigned short height) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONFRAMEBUFFERDELEGATE_H
