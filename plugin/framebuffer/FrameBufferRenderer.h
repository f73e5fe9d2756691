// What paints the session frame buffer into the page: a paint answering a
// nacl::RenderResult, and at most one render-state listener and one render
// driver, each kept by pointer and not owned. Main thread.
#ifndef NACL_FRAMEBUFFER_FRAMEBUFFERRENDERER_H
#define NACL_FRAMEBUFFER_FRAMEBUFFERRENDERER_H

#include <memory>

#include "framebuffer/RenderDriver.h"
#include "framebuffer/RenderStateListener.h"

namespace viewer {
class ViewerFrameBuffer;
}

namespace nacl {

class FrameBufferRenderer {
 public:
  virtual ~FrameBufferRenderer() = default;

  // Paints the whole frame; a nacl::RenderResult.
  virtual int render(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer) = 0;
  // False for null or when another is registered (add), or for one not
  // registered (remove).
  virtual bool addRenderStateListener(RenderStateListener* listener) = 0;
  virtual bool removeRenderStateListener(RenderStateListener* listener) = 0;
  virtual bool addRenderDriver(RenderDriver* driver) = 0;
  virtual bool removeRenderDriver(RenderDriver* driver) = 0;
};

}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_FRAMEBUFFERRENDERER_H
