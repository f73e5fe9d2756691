// nacl::GraphicsContextManager: the module's 2D surface in the page and the
// painter of the session frame buffer. It follows the view's size, makes
// and binds a graphics context of that size when the next paint needs one,
// paints the whole frame as a new image in the browser's native layout
// (copied, or scaled to fit, under the frame buffer's read side), and
// flushes it. At most one flush is in flight: a paint meanwhile answers
// RenderBusy, and the one render-state listener hears busy and idle. Each
// change of listener paints the view opaque black; a black paint that
// cannot start is done after the next flush completes, unless a frame paint
// comes first.
//
// One per plug-in instance, owned by the application and shared by its
// sessions; the listener and the driver are not owned. Main thread only:
// view changes, paints and flush completions, which come through a callback
// factory that drops them once the manager has gone.
#ifndef NACL_FRAMEBUFFER_GRAPHICSCONTEXTMANAGER_H
#define NACL_FRAMEBUFFER_GRAPHICSCONTEXTMANAGER_H

#include <cstdint>
#include <memory>

#include "framebuffer/FrameBufferRenderer.h"
#include "framebuffer/RenderState.h"
#include "framebuffer/ViewListener.h"
#include "pp/CompletionCallbackFactory.h"
#include "pp/Graphics2D.h"
#include "pp/ImageData.h"
#include "pp/InstanceHandle.h"
#include "pp/Size.h"

namespace nacl {

class GraphicsContextManager : public ViewListener, public FrameBufferRenderer {
 public:
  explicit GraphicsContextManager(const pp::InstanceHandle& instance);
  // Drops a completion still to come. Destroyed during a flush, it writes
  // one error line and goes on.
  ~GraphicsContextManager() override;

  GraphicsContextManager(const GraphicsContextManager&) = delete;
  GraphicsContextManager& operator=(const GraphicsContextManager&) = delete;

  // Keeps the instance; a new size asks the driver to paint, and the next
  // paint makes a new graphics context of that size. The position is not
  // used.
  void onViewChange(const pp::InstanceHandle& instance, const pp::View& view) override;

  // RenderPending when an image of the frame went to the browser (its
  // flush in flight, or done at once), RenderBusy while a flush is in
  // flight, RenderFailed when nothing could be painted.
  int render(const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer) override;

  // Adding or removing the listener paints the view black.
  bool addRenderStateListener(RenderStateListener* listener) override;
  bool removeRenderStateListener(RenderStateListener* listener) override;
  bool addRenderDriver(RenderDriver* driver) override;
  bool removeRenderDriver(RenderDriver* driver) override;

  // For tests and diagnostics.
  int getRenderState() const { return mRenderState; }
  const std::shared_ptr<pp::Graphics2D>& getGraphics() const { return mGraphics; }

 private:
  void setRenderState(int state);
  // The deferred part of a view change: a graphics context of the new size.
  void onViewChange();
  void createGraphics();
  bool bindGraphics();
  // Checks shared by the frame and the black paint: the state, a pending
  // view change, a usable graphics context. RenderPending when they pass.
  int prepare();
  // A new image of the graphics context's size, or a null one.
  pp::ImageData makeImage(bool zero);
  // Hands `image` to the browser and flushes.
  int render(pp::ImageData* image);
  int clear();
  // Notes a black paint that did not start, to be done after the next flush.
  void clearOrDefer();
  void onFlushComplete(int32_t result);

  pp::InstanceHandle mInstance;
  int mRenderState = RenderStateIdle;
  RenderStateListener* mRenderStateListener = nullptr;
  RenderDriver* mRenderDriver = nullptr;
  int mViewChanged = 0;
  int mClearPending = 0;
  pp::Size mViewSize;
  std::shared_ptr<pp::Graphics2D> mGraphics;
  // Last: destroyed first, so a late completion finds nothing.
  pp::CompletionCallbackFactory<GraphicsContextManager, pp::ThreadSafeThreadTraits>
      mCallbackFactory;
};

}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_GRAPHICSCONTEXTMANAGER_H
