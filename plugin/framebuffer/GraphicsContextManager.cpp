/*
 * Paints the session frame buffer, or opaque black, into a 2D graphics context the size of the
 * view. A view change only records the new size and asks the driver to paint. The next paint,
 * frame or black, rebuilds and binds the context in prepare, then fills an image of that size.
 * Both kinds of paint pass through prepare, makeImage and the private render, which replaces the
 * contents and flushes. mRenderState is busy only while a flush is pending, and its completion
 * returns it to idle and runs a black paint that clearOrDefer put off.
 */
#include "framebuffer/GraphicsContextManager.h"

#include "framebuffer/FrameBufferUtils.h"
#include "pp/Instance.h"
#include "pp/Module.h"
#include "pp/Rect.h"
#include "util/Assertion.h"
#include "util/Log.h"

namespace nacl {

GraphicsContextManager::GraphicsContextManager(const pp::InstanceHandle& instance)
    : mInstance(instance), mCallbackFactory(this) {}

GraphicsContextManager::~GraphicsContextManager() {
  // The page may close while a flush is in flight; the factory drops its
  // completion, so this is worth a line but no more.
  if (mRenderState != RenderStateIdle) {
    UTIL_LOG(util::kTagApplication, util::kLevelError, "destroyed while a flush is in flight");
  }
}

void GraphicsContextManager::onViewChange(const pp::InstanceHandle& instance,
                                          const pp::View& view) {
  mInstance = instance;
  const pp::Rect rect = view.GetRect();
  // Only width and height are compared, so a view that only moves changes nothing.
  if (rect.width() == mViewSize.width() && rect.height() == mViewSize.height()) return;
  mViewSize = pp::Size(rect.width(), rect.height());
  // The context is rebuilt later, by prepare on the next paint, which runs only while idle, so a
  // context is never swapped under a flush in flight.
  mViewChanged = 1;
  if (mRenderDriver != nullptr) mRenderDriver->requestRender();
}

int GraphicsContextManager::render(
    const std::shared_ptr<viewer::ViewerFrameBuffer>& frameBuffer) {
  // This is reset before the busy check, so even a frame paint that is answered busy or failed
  // cancels a deferred black paint.
  mClearPending = 0;  // a frame paint replaces a black one still waiting
  if (mRenderState == RenderStateBusy) return RenderBusy;
  if (!frameBuffer) return RenderFailed;
  // prepare runs only after the busy check, so the state is idle there, as the check in
  // onViewChange requires.
  if (prepare() != RenderPending) return RenderFailed;
  pp::ImageData image = makeImage(false);
  if (image.is_null()) return RenderFailed;
  if (!FrameBufferUtils::copyFrameBuffer(frameBuffer, image)) return RenderFailed;
  return render(&image);
}

int GraphicsContextManager::clear() {
  if (mRenderState == RenderStateBusy) return RenderBusy;
  if (prepare() != RenderPending) return RenderFailed;
  pp::ImageData image = makeImage(true);
  if (image.is_null()) return RenderFailed;
  if (!FrameBufferUtils::fillOpaqueBlack(image)) return RenderFailed;
  return render(&image);
}

int GraphicsContextManager::prepare() {
  // For example, a view grown from 800 x 600 to 1024 x 768 gets a new 1024 x 768 context here,
  // bound before any image is made.
  if (mViewChanged == 1) {
    onViewChange();
    mViewChanged = 0;
  }
  if (!mGraphics || mGraphics->is_null()) return RenderFailed;
  // A 0 x 0 view gives a context with no area, so no image is made and the paint fails.
  if (mGraphics->size().GetArea() == 0) return RenderFailed;
  return RenderPending;
}

pp::ImageData GraphicsContextManager::makeImage(bool zero) {
  const pp::Size size = mGraphics->size();
  pp::ImageData image(mInstance, pp::ImageData::GetNativeImageDataFormat(), size, zero);
  // The copy and ReplaceContents need an image of exactly the context's size; a null image or any
  // other size becomes a null image, which the callers answer with RenderFailed.
  if (image.is_null() || image.size() != size) return pp::ImageData();
  return image;
}

void GraphicsContextManager::onViewChange() {
  UTIL_CHECK(mRenderState == RenderStateIdle && mViewChanged == 1);
  createGraphics();
  bindGraphics();  // a surface not bound only shows nothing
}

void GraphicsContextManager::createGraphics() {
  // The third argument marks the context as always opaque, which the opaque-alpha copy and the
  // black fill both satisfy.
  mGraphics = std::make_shared<pp::Graphics2D>(mInstance, mViewSize, true);
}

bool GraphicsContextManager::bindGraphics() {
  if (!mGraphics || mGraphics->is_null()) return false;
  pp::Module* module = pp::Module::Get();
  if (module == nullptr) return false;
  // BindGraphics is a member of pp::Instance, so the instance object is looked up by handle
  // through the module; any missing link gives false.
  pp::Instance* instance = module->InstanceForPPInstance(mInstance.pp_instance());
  if (instance == nullptr) return false;
  return instance->BindGraphics(*mGraphics);
}

int GraphicsContextManager::render(pp::ImageData* image) {
  UTIL_CHECK(image != nullptr && !image->is_null());
  mGraphics->ReplaceContents(image);
  pp::CompletionCallback callback =
      mCallbackFactory.NewOptionalCallback(&GraphicsContextManager::onFlushComplete);
  const int32_t result = mGraphics->Flush(callback);
  // PP_OK_COMPLETIONPENDING means onFlushComplete will follow, so the state goes busy and the
  // listener is told.
  if (result == PP_OK_COMPLETIONPENDING) {
    setRenderState(RenderStateBusy);
    return RenderPending;
  }
  if (result < PP_OK_COMPLETIONPENDING) {
    callback.Run(result);  // still idle: changes nothing
    return RenderFailed;
  }
  // Shown at once, as an optional callback allows: the frame is taken and
  // nothing stays in flight. The callback will never run; drop it (no other
  // is outstanding while idle) so such flushes leave nothing behind.
  mCallbackFactory.CancelAll();
  return RenderPending;
}

void GraphicsContextManager::onFlushComplete(int32_t /*result*/) {
  // A completion that arrives while idle is ignored, for example the one run on the error path of
  // render.
  if (mRenderState != RenderStateBusy) return;
  setRenderState(RenderStateIdle);  // the listener may paint from here
  // If the listener painted a frame from setRenderState, render reset mClearPending, so no black
  // paint follows; a black paint that fails again stays pending until the next completion.
  if (mClearPending == 1 && clear() == RenderPending) mClearPending = 0;
}

void GraphicsContextManager::setRenderState(int state) {
  mRenderState = state;
  if (mRenderStateListener != nullptr) mRenderStateListener->onRenderStateChange(state);
}

void GraphicsContextManager::clearOrDefer() {
  const int result = clear();
  // Pending also on RenderFailed, for example when there is no usable context yet.
  if (result == RenderFailed || result == RenderBusy) mClearPending = 1;
}

bool GraphicsContextManager::addRenderStateListener(RenderStateListener* listener) {
  // Only one listener at a time: a null listener or a second one is refused and nothing is
  // painted.
  if (listener == nullptr || mRenderStateListener != nullptr) return false;
  mRenderStateListener = listener;
  clearOrDefer();
  return true;
}

bool GraphicsContextManager::removeRenderStateListener(RenderStateListener* listener) {
  if (listener == nullptr || listener != mRenderStateListener) return false;
  mRenderStateListener = nullptr;
  clearOrDefer();
  return true;
}

bool GraphicsContextManager::addRenderDriver(RenderDriver* driver) {
  // One driver at a time, as with the listener, but adding or removing a driver paints nothing.
  if (driver == nullptr || mRenderDriver != nullptr) return false;
  mRenderDriver = driver;
  return true;
}

bool GraphicsContextManager::removeRenderDriver(RenderDriver* driver) {
  if (driver == nullptr || driver != mRenderDriver) return false;
  mRenderDriver = nullptr;
  return true;
}

}  // namespace nacl
