/*
 * Turns one session's frame-buffer callbacks into paint requests and listener reports. mDirty
 * joins the parts: region updates and view resizes set it and call render. render clears it only
 * when the renderer accepts a flush, and an idle report paints again while it stays set. The
 * constructor takes the renderer roles, and the destructor gives them back in reverse order.
 */
#include "delegates/FrameBufferDelegate.h"

#include "framebuffer/RenderState.h"
#include "pp/Size.h"
#include "util/Assertion.h"
#include "util/Log.h"

namespace nacl {

std::shared_ptr<FrameBufferDelegate> FrameBufferDelegate::create(
    FrameBufferSizeListener* sizeListener, FrameBufferRegionUpdateListener* regionListener,
    FrameBufferRenderer* renderer, const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer) {
  return std::make_shared<FrameBufferDelegate>(sizeListener, regionListener, renderer,
                                               frameBuffer);
}

FrameBufferDelegate::FrameBufferDelegate(
    FrameBufferSizeListener* sizeListener, FrameBufferRegionUpdateListener* regionListener,
    FrameBufferRenderer* renderer, const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer)
    : mSizeListener(sizeListener),
      mRegionListener(regionListener),
      mRenderer(renderer),
      mFrameBuffer(frameBuffer) {
  // Checked before any use, since the constructor, destructor and render all dereference mRenderer
  // without a test.
  UTIL_CHECK(mFrameBuffer && mRenderer != nullptr);
  // Refusals only mean another delegate holds the roles.
  mRenderer->addRenderDriver(this);
  mRenderer->addRenderStateListener(this);
}

FrameBufferDelegate::~FrameBufferDelegate() {
  // Reverse of the constructor's order: listener first, then driver.
  mRenderer->removeRenderStateListener(this);
  mRenderer->removeRenderDriver(this);
}

void FrameBufferDelegate::onDelegateAdded(const viewer::WeakSessionManager&, int) {}

void FrameBufferDelegate::onRegionUpdate(const viewer::WeakSessionManager&, int, short x,
                                         short y, short width, short height) {
  // The rectangle comes from the server by way of the engine: a bad one is
  // dropped, never allowed to stop the module.
  if (x < 0 || y < 0 || width <= 0 || height <= 0) {
    const std::string text = "region refused: " + std::to_string(x) + "," + std::to_string(y) +
                             " " + std::to_string(width) + "x" + std::to_string(height);
    UTIL_LOG(util::kTagApplication, util::kLevelError, text.c_str());
    return;
  }
  // Set before render, which asserts it; the whole frame is painted, not just this rectangle.
  mDirty = 1;
  render();
  // The rectangle is reported even when the paint came back busy or failed.
  if (mRegionListener != nullptr) mRegionListener->onFrameBufferRegionUpdate(x, y, width, height);
}

void FrameBufferDelegate::onSizeChange(const viewer::WeakSessionManager&, int,
                                       unsigned short width, unsigned short height) {
  // Resizing here could shrink the buffer under the engine's drawing when
  // this call is stale; the engine's side owns the size.
  if (mSizeListener != nullptr) mSizeListener->onFrameBufferSizeChange(pp::Size(width, height));
}

void FrameBufferDelegate::onStateChanged(const viewer::WeakSessionManager&, int,
                                         viewer::SessionState state) {
  // After this no idle report reaches the delegate, so a frame still dirty is painted only by a
  // later region update or view change.
  if (viewer::isFinalSessionState(state)) mRenderer->removeRenderStateListener(this);
}

void FrameBufferDelegate::requestRender() {
  mDirty = 1;
  render();
}

void FrameBufferDelegate::onRenderStateChange(int state) {
  UTIL_CHECK(state == RenderStateBusy || state == RenderStateIdle);
  // A busy report changes nothing, and an idle one with nothing dirty paints nothing.
  if (state == RenderStateIdle && mDirty == 1) render();
}

void FrameBufferDelegate::render() {
  UTIL_CHECK(mDirty == 1);
  const int result = mRenderer->render(mFrameBuffer);
  UTIL_CHECK(result == RenderFailed || result == RenderBusy || result == RenderPending);
  // RenderBusy and RenderFailed both leave mDirty at 1, so the next idle report, if heard, tries
  // again.
  if (result == RenderPending) mDirty = 0;
}

}  // namespace nacl
