// Asked by the painter to paint again when the view's size changed. The
// painter never owns or deletes a driver. Main thread.
#ifndef NACL_FRAMEBUFFER_RENDERDRIVER_H
#define NACL_FRAMEBUFFER_RENDERDRIVER_H

namespace nacl {

class RenderDriver {
 public:
  virtual void requestRender() = 0;

 protected:
  ~RenderDriver() = default;
};

}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_RENDERDRIVER_H
