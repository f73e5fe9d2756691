// nacl::FrameBufferDelegate: the application's receiver of one session's
// frame-buffer events. Each region update paints the whole frame through
// the renderer (the painter) and is reported to the region listener; each
// size is reported to the size listener. Painting is throttled to one flush
// in flight: changes that arrive meanwhile mark the frame dirty, and the
// painter's idle report paints it once more. When the session ends the
// delegate gives up the render-state listener, which blanks the view.
//
// The painter keeps one render driver and one render-state listener, the
// first delegate to ask: a later delegate is refused both (its region
// updates still paint, but it hears no idle reports) and is not registered
// when the first gives them up.
//
// Made by create; the session holds it weakly and posts its calls to the
// main thread, where everything here runs. The listeners and the renderer
// are not owned and outlive it; the frame buffer is shared.
#ifndef NACL_DELEGATES_FRAMEBUFFERDELEGATE_H
#define NACL_DELEGATES_FRAMEBUFFERDELEGATE_H

#include <cstdint>
#include <memory>
#include <string>

#include "delegates/FrameBufferRegionUpdateListener.h"
#include "delegates/FrameBufferSizeListener.h"
#include "framebuffer/FrameBufferRenderer.h"
#include "framebuffer/RenderDriver.h"
#include "framebuffer/RenderStateListener.h"
#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionStateDelegate.h"
#include "util/Uncopyable.h"

namespace nacl {

class FrameBufferDelegate : public viewer::SessionFrameBufferDelegate,
                            public viewer::SessionStateDelegate,
                            public RenderDriver,
                            public RenderStateListener,
                            public util::Uncopyable {
 public:
  // util::Assertion ("FrameBufferDelegate") for an empty frame buffer or no
  // renderer. The new delegate asks the renderer for the driver and the
  // listener roles.
  static std::shared_ptr<FrameBufferDelegate> create(
      FrameBufferSizeListener* sizeListener, FrameBufferRegionUpdateListener* regionListener,
      FrameBufferRenderer* renderer, const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer);

  FrameBufferDelegate(FrameBufferSizeListener* sizeListener,
                      FrameBufferRegionUpdateListener* regionListener,
                      FrameBufferRenderer* renderer,
                      const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer);
  // Gives up the listener, then the driver.
  ~FrameBufferDelegate() override;

  std::string getTypeName() const override { return "nacl::FrameBufferDelegate"; }
  void onDelegateAdded(const viewer::WeakSessionManager& manager, int handle) override;
  CallbackThread getCallbackThread() override { return MainThread; }

  // Paints, then reports the rectangle. A rectangle with a negative corner
  // or no area is written as an error line and dropped.
  void onRegionUpdate(const viewer::WeakSessionManager& manager, int handle, short x, short y,
                      short width, short height) override;
  // Reports the size. The engine's side has already resized the buffer
  // under its write side; this call, posted earlier, may be stale.
  void onSizeChange(const viewer::WeakSessionManager& manager, int handle, unsigned short width,
                    unsigned short height) override;
  // At the end of the session (20, 21) gives up the render-state listener.
  void onStateChanged(const viewer::WeakSessionManager& manager, int handle,
                      viewer::SessionState state) override;

  // The view changed size: paint again.
  void requestRender() override;
  // Idle: paint what arrived during the flush. util::Assertion
  // ("onRenderStateChange") for a state other than busy or idle.
  void onRenderStateChange(int state) override;

  bool isDirty() const { return mDirty == 1; }

 private:
  void render();

  FrameBufferSizeListener* const mSizeListener;
  FrameBufferRegionUpdateListener* const mRegionListener;
  FrameBufferRenderer* const mRenderer;
  std::shared_ptr<viewer::ViewerFrameBuffer> mFrameBuffer;
  int32_t mDirty = 0;  // changes no started flush has taken
};

}  // namespace nacl

#endif  // NACL_DELEGATES_FRAMEBUFFERDELEGATE_H
