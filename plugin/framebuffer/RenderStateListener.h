// Told each change of the painter's state (an int holding a
// nacl::RenderState): busy when a flush starts, idle when it completes.
// Main thread.
#ifndef NACL_FRAMEBUFFER_RENDERSTATELISTENER_H
#define NACL_FRAMEBUFFER_RENDERSTATELISTENER_H

namespace nacl {

class RenderStateListener {
 public:
  virtual ~RenderStateListener() = default;

  virtual void onRenderStateChange(int state) = 0;
};

}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_RENDERSTATELISTENER_H
