// The painter's state and the answer of a paint, shared by the painter
// (nacl::GraphicsContextManager) and whoever drives it. Their numbers are
// passed as int between the two. Plain values; any thread.
#ifndef NACL_FRAMEBUFFER_RENDERSTATE_H
#define NACL_FRAMEBUFFER_RENDERSTATE_H

namespace nacl {

enum RenderState : int {
  RenderStateBusy = 0,  // a flush is in flight
  RenderStateIdle = 1
};

enum RenderResult : int {
  RenderFailed = 0,  // nothing was painted
  RenderBusy = 1,    // a flush is in flight; nothing was painted
  RenderPending = 2  // an image went to the browser; the frame is taken
};

}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_RENDERSTATE_H
