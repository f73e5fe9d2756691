// QovViewerImplBase's application callbacks: each counted in the callback
// depth and, where the performance recorder times it, timed.
#include "viewersdk/viewer/QovViewerImplBase.h"

#include <new>
#include <memory>

#include "rfb/pixels/CursorWithAlpha.h"
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"
#include "viewersdk/performance/QovViewerPerformanceInputToUpdateMetric.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/PublicTypes.h"
#include "viewersdk/viewer/QovExtensionImpl.h"

using qovviewersdk::QovViewerPerformance;
using qovviewersdk::QovViewerPerformanceCallbackCompletionMetric;
using qovviewersdk::QovViewerPerformanceInputToUpdateMetric;
namespace ControlMessages = qovviewersdk::ControlMessages;

namespace {

// Copies the box's corner coordinates in order (x1, y1, x2, y2), so the result holds corners, not
// a width and height: a box from (10,20) to (30,40) becomes {10, 20, 30, 40}.
QovRectangle toRectangle(const rfb::RegionBox& b) {
  QovRectangle r = {b.x1, b.y1, b.x2, b.y2};
  return r;
}

// Callback timing indexes of the callback-completion metric.
enum TimingIndex {
  // kUntimed makes a CallbackScope only count the depth, with no recordPerformance calls. Every
  // other value is the metric's own index, and the scope passes it by address.
  kUntimed = -1,
  kTimeUpdateStart = QovViewerPerformanceCallbackCompletionMetric::kFrameBufferUpdateStart,
  kTimeUpdateEnd = QovViewerPerformanceCallbackCompletionMetric::kFrameBufferUpdateEnd,
  kTimeLock = QovViewerPerformanceCallbackCompletionMetric::kLockRectangle,
  kTimeUnlock = QovViewerPerformanceCallbackCompletionMetric::kUnlockRectangle,
  kTimeLog = QovViewerPerformanceCallbackCompletionMetric::kLog,
  kTimeDesktopResize = QovViewerPerformanceCallbackCompletionMetric::kDesktopResize,
  kTimeServerCutText = QovViewerPerformanceCallbackCompletionMetric::kServerCutText,
  kTimeExtensionEnabled = QovViewerPerformanceCallbackCompletionMetric::kExtensionEnabled,
  kTimeExtensionMessage = QovViewerPerformanceCallbackCompletionMetric::kExtensionMessageReceived
};

}  // namespace

// One application callback in progress: counted in the depth and, with a
// timing index, timed by the performance recorder. Both are undone on the
// way out, also when the callback throws.
class QovViewerImplBase::CallbackScope {
 public:
  // The depth is raised before the start time is recorded, and the destructor records the end
  // before lowering it. Nested scopes therefore unwind in mirror order, and the depth stays above
  // zero for the whole timed span.
  CallbackScope(QovViewerImplBase* viewer, int timingIndex)
      : viewer_(viewer), timingIndex_(timingIndex) {
    ++viewer_->callbackDepth_;
    if (timingIndex_ != kUntimed)
      viewer_->recordPerformance(QovViewerPerformance::kCallbackCompletion,
                                 QovViewerPerformanceCallbackCompletionMetric::kCallbackStart,
                                 &timingIndex_);
  }
  ~CallbackScope() {
    if (timingIndex_ != kUntimed)
      viewer_->recordPerformance(QovViewerPerformance::kCallbackCompletion,
                                 QovViewerPerformanceCallbackCompletionMetric::kCallbackEnd,
                                 &timingIndex_);
    --viewer_->callbackDepth_;
  }
  CallbackScope(const CallbackScope&) = delete;
  CallbackScope& operator=(const CallbackScope&) = delete;

 private:
  // Not owned. The scope lives on the stack inside a viewer method, so the viewer outlives it.
  QovViewerImplBase* const viewer_;
  const int timingIndex_;
};

// ---- Application callbacks ---------------------------------------------

void QovViewerImplBase::invokeErrorCallback() {
  // Every invoke checks for an installed callback before opening a scope. When none is installed,
  // it returns with the depth and the timings untouched.
  if (!callbacks_.errorCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.errorCallback(this, getContext(), error_, nullptr);
}

void QovViewerImplBase::invokeServerInitCallback(uint16_t width, uint16_t height,
                                                 const char* desktopName,
                                                 const rfb::PixelFormat& serverFormat) {
  if (!callbacks_.serverInitCallback) return;
  // The format is converted before the scope opens, so the conversion is not counted as callback
  // time. The callback only gets a pointer to this local, which is valid only until the call
  // returns.
  const QovPixelFormat format = qovviewersdk::toQovPixelFormat(serverFormat);
  CallbackScope scope(this, kUntimed);
  callbacks_.serverInitCallback(this, getContext(), width, height, desktopName, &format);
}

void QovViewerImplBase::invokeDesktopResizeCallback(uint16_t width, uint16_t height) {
  if (!callbacks_.desktopResizeCallback) return;
  CallbackScope scope(this, kTimeDesktopResize);
  callbacks_.desktopResizeCallback(this, getContext(), width, height);
}

void QovViewerImplBase::invokeLogCallback(const char* category, int level, const char* text) {
  if (!callbacks_.logCallback) return;
  if (!isViewerThread()) {
    // A line of a table call made while no session runs, on the caller's
    // thread: the callback depth and timings belong to the viewer thread.
    callbacks_.logCallback(this, getContext(), category, level, text);
    return;
  }
  CallbackScope scope(this, kTimeLog);
  callbacks_.logCallback(this, getContext(), category, level, text);
}

// The progress is stored and logged before the callback check, so both happen even when the
// application installed no progress callback.
void QovViewerImplBase::invokeSessionProgressCallback(int32_t progress) {
  sessionProgress_ = progress;
  logSessionProgress(progress);
  if (!callbacks_.sessionProgressCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.sessionProgressCallback(this, getContext(), progress);
}

// Known stages map to fixed lines, and 0xF000 logs the desktop name. Any other value is logged in
// decimal and hex: 0x1234 gives "session progress: 4660 (0x1234)".
void QovViewerImplBase::logSessionProgress(int32_t progress) {
  const char* line = nullptr;
  switch (progress) {
    case 0x100:
      line = "about to listen for connection";
      break;
    case 0x200:
      line = "about to perform name lookup";
      break;
    case 0x300:
      line = "about to make the network connection";
      break;
    case 0x400:
      line = "about to negotiate with proxy";
      break;
    case 0x500:
      line = "about to negotiate with Data Relay";
      break;
    case 0x600:
      line = "waiting for Qov server";
      break;
    case 0x700:
      line = "about to negotiate with Qov server";
      break;
    case 0x800:
      line = "about to fetch skin";
      break;
    case 0x900:
      line = "about to perform MirrorLink handshake";
      break;
    case 0xF000: {
      // The returned string is owned here and freed on return. A null result logs an empty name
      // instead of failing.
      std::unique_ptr<char[]> name(getPropertyString(QovViewerPropertyDesktopName));
      logSource_.status("Qov session with %s is fully established!", name ? name.get() : "");
      return;
    }
    default:
      logSource_.status("session progress: %d (0x%x)", progress, static_cast<unsigned>(progress));
      return;
  }
  logSource_.status("%s", line);
}

void QovViewerImplBase::invokeSkinFaceChangedCallback(const void* skinFace, int32_t index,
                                                      int32_t flags) {
  if (!callbacks_.skinFaceChangedCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.skinFaceChangedCallback(this, getContext(), skinFace, index, flags);
}

void QovViewerImplBase::invokeServerCutTextCallback(const char* text, int32_t length) {
  if (!callbacks_.serverCutTextCallback) return;
  // When conversion succeeds, the converted buffer is owned by the unique_ptr and freed once the
  // callback returns, so it is only valid during the call. When it fails, the original text and
  // length are passed through unchanged.
  char* converted = nullptr;
  int32_t convertedLength = 0;
  if (convertIncomingClipboardText(text, length, &converted, &convertedLength)) {
    std::unique_ptr<char[]> owned(converted);
    CallbackScope scope(this, kTimeServerCutText);
    callbacks_.serverCutTextCallback(this, getContext(), owned.get(), convertedLength);
    return;
  }
  CallbackScope scope(this, kTimeServerCutText);
  callbacks_.serverCutTextCallback(this, getContext(), text, length);
}

void QovViewerImplBase::invokeFrameBufferUpdateStartCallback() {
  // The region is cleared at the start of each update. The end callback then reads only what was
  // invalidated since this start.
  clearInvalidRegion();
  recordPerformance(QovViewerPerformance::kInputToUpdate,
                    QovViewerPerformanceInputToUpdateMetric::kUpdateStart, nullptr);
  if (!callbacks_.frameBufferUpdateStartCallback) return;
  CallbackScope scope(this, kTimeUpdateStart);
  callbacks_.frameBufferUpdateStartCallback(this, getContext());
}

void QovViewerImplBase::invokeFrameBufferUpdateEndCallback() {
  // This performance bookkeeping runs before the callback check. A render that already happened
  // during the update is reported now, via frameRendered, and its flag is reset. Either way the
  // frame is left marked as awaiting render.
  if (performance_) {
    frameAwaitingRender_ = true;
    updateDrawing_ = false;
    if (renderedDuringUpdate_) {
      frameRendered();
      renderedDuringUpdate_ = false;
    }
    recordPerformance(QovViewerPerformance::kInputToUpdate,
                      QovViewerPerformanceInputToUpdateMetric::kUpdateEnd, nullptr);
  }
  if (!callbacks_.frameBufferUpdateEndCallback) return;

  // There are three outcomes. kTrackFull passes every rectangle of the region. kTrackNone passes a
  // null list with count 0. Any other mode passes the one bounding box.
  const int mode = parameters_.invalidRegionTracking.getInt();
  const QovRectangle* rectangles = nullptr;
  int32_t count = 0;
  QovRectangle bounding;
  std::unique_ptr<QovRectangle[]> all;
  const rfb::Region& region = invalidRegion();
  if (mode == qovviewersdk::ViewerParameters::kTrackFull) {
    const int n = region.numRects();
    // At least one slot is allocated, so an empty region still yields a non-null list with count
    // 0. If the allocation fails, rectangles stays null and the code below falls back to the
    // single bounding box.
    all.reset(new (std::nothrow) QovRectangle[n > 0 ? n : 1]);
    if (all) {
      const rfb::RegionBox* boxes = region.rects();
      for (int i = 0; i < n; ++i) all[i] = toRectangle(boxes[i]);
      rectangles = all.get();
      count = n;
    }
  }
  // Example: the boxes (0,0)-(10,10) and (20,20)-(30,30) become the single rectangle {0, 0, 30,
  // 30}, with count 1.
  if (mode != qovviewersdk::ViewerParameters::kTrackNone && !rectangles) {
    // Nothing drawn: an empty box at the origin, not where the region's
    // extents last were (a frame may have shrunk since).
    bounding = region.isEmpty() ? QovRectangle{0, 0, 0, 0} : toRectangle(region.extents());
    rectangles = &bounding;
    count = 1;
  }
  // The scope opens after the list is built, so building it is not timed. The array in `all` is
  // freed after the callback returns, so the list is valid only during the call.
  CallbackScope scope(this, kTimeUpdateEnd);
  callbacks_.frameBufferUpdateEndCallback(this, getContext(), rectangles, count);
}

// Returns false, with pendingPrompt_ left unchanged, when no callback is installed. Otherwise
// pendingPrompt_ is set before the callback is entered, and true reports that the question went to
// the application.
bool QovViewerImplBase::invokeCredentialsCallback(bool needUser, bool needPasswd,
                                                  rfb::UserPasswdReady* prompt) {
  if (!callbacks_.credentialsCallback) return false;
  pendingPrompt_ = prompt;
  CallbackScope scope(this, kUntimed);
  callbacks_.credentialsCallback(this, getContext(), needUser ? 1 : 0, needPasswd ? 1 : 0);
  return true;
}

bool QovViewerImplBase::invokeAsynchronousValidatePasswordCallback(const char* passphrase) {
  if (!callbacks_.asynchronousValidatePasswordCallback) return false;
  CallbackScope scope(this, kUntimed);
  callbacks_.asynchronousValidatePasswordCallback(this, getContext(), passphrase);
  return true;
}

uint8_t* QovViewerImplBase::lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                                          QovViewerLockRectangleReason reason) {
  // Returns null when no callback is installed. Otherwise the application's pointer is returned
  // as-is, and the row stride is written by the application through strideBytes.
  if (!callbacks_.lockRectangleExCallback) return nullptr;
  const QovRectangle area = qovviewersdk::toQovRectangle(r);
  CallbackScope scope(this, kTimeLock);
  return static_cast<uint8_t*>(
      callbacks_.lockRectangleExCallback(this, getContext(), &area, strideBytes, reason));
}

void QovViewerImplBase::unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                                        QovViewerLockRectangleReason reason) {
  // Updated before the callback check, so the performance bookkeeping marks drawing as under way
  // even without an unlock callback. Any earlier render flag is cleared, so only a later render
  // counts for this update.
  if (performance_) {
    updateDrawing_ = true;
    renderedDuringUpdate_ = false;
  }
  if (!callbacks_.unlockRectangleExCallback) return;
  const QovRectangle area = qovviewersdk::toQovRectangle(r);
  CallbackScope scope(this, kTimeUnlock);
  callbacks_.unlockRectangleExCallback(this, getContext(), &area, pixels, reason);
}

void QovViewerImplBase::invokeThreadStartedCallback() {
  if (!callbacks_.threadStartedCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.threadStartedCallback(this, getContext());
}

void QovViewerImplBase::invokeAsynchronousVerifyServerIdentityCallback() {
  // Counted for the whole procedure, so that the local verdict below is
  // queued and runs after the caller has returned.
  CallbackScope procedure(this, kUntimed);
  // Stays 0 on both local paths and is dispatched as the result. Only the path that asks the
  // application returns early, leaving identityState_ at kIdentityAskedApplication with no result
  // dispatched.
  int32_t verdict = 0;
  if (!callbacks_.asynchronousVerifyServerIdentityCallback) {
    // Nobody can vouch for the server: refused rather than trusted blindly.
    logSource_.error("no server identity verifier installed: refusing the server");
    identityState_ = kIdentityDecidedLocally;
  } else {
    std::unique_ptr<char[]> signature(getPropertyString(QovViewerPropertyServerSignature));
    if (!signature) {
      logSource_.error("Server signature could not be computed");
      identityState_ = kIdentityRejectedLocally;
    } else {
      logSource_.info("Server signature is %s", signature.get());
      {
        CallbackScope scope(this, kUntimed);
        callbacks_.asynchronousVerifyServerIdentityCallback(this, getContext());
      }
      identityState_ = kIdentityAskedApplication;
      return;
    }
  }
  // Dispatched while the outer procedure scope is still counted. identityState_ is reset to
  // kNoIdentityQuestion only after dispatch.
  ControlMessages::AsynchronousVerifyServerIdentityResult result(this, verdict);
  dispatchControlMessage(result);
  identityState_ = kNoIdentityQuestion;
}

void QovViewerImplBase::performanceResult(const char* line) {
  if (!callbacks_.performanceResultCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.performanceResultCallback(this, getContext(), line);
}

bool QovViewerImplBase::deliversCursorUpdates() const {
  // Cursor images are delivered only when both a callback is installed and the viewer reports an
  // alpha mask.
  return callbacks_.cursorUpdateCallback && hasAlphaMask();
}

void QovViewerImplBase::invokeCursorUpdateCallback(const rfb::Cursor& cursor) {
  if (!deliversCursorUpdates()) return;
  const plat::Rect r = cursor.getRect();
  std::unique_ptr<rfb::CursorWithAlpha> image;
  uint8_t* pixels = nullptr;
  int stride = 0;
  try {
    // Only plat::Exception is caught. A failure while building or converting the image is logged,
    // and the cursor update is dropped without calling the application.
    image.reset(new rfb::CursorWithAlpha(frameBufferFormat_, r));
    cursor.toAlphaCursor(image.get());
    pixels = image->getPixels(r, &stride);
    if (!pixels) throw plat::Exception("cursor image has no pixels");
  } catch (const plat::Exception& e) {
    logSource_.error("%s", e.what());
    return;
  }
  QovViewerCursor record;
  record.pixels = pixels;
  // The code treats the stride from getPixels as a count of pixels and turns it into bytes: a
  // stride of 32 at 32 bpp gives 128.
  record.stride = stride * (image->getPF().bpp / 8);
  record.width = static_cast<uint16_t>(r.width());
  record.height = static_cast<uint16_t>(r.height());
  // The hot spot is the negated top-left corner of the cursor's rect: a top-left of (-5,-3) gives
  // a hot spot of (5,3).
  record.hotSpotX = static_cast<int16_t>(-r.tl.x);
  record.hotSpotY = static_cast<int16_t>(-r.tl.y);
  // The image is owned by the unique_ptr and freed after the callback returns, so record.pixels is
  // valid only during the call.
  CallbackScope scope(this, kUntimed);
  callbacks_.cursorUpdateCallback(this, getContext(), &record);
}

void QovViewerImplBase::invokeExtensionEnabledCallback(QovExtensionImpl* extension, bool enabled) {
  // There is no installed-callback check here. The extension's callback is called directly with
  // the extension's own context and timed under its own index.
  CallbackScope scope(this, kTimeExtensionEnabled);
  extension->enabledCallback()(this, getContext(), extension, extension->context(),
                               enabled ? 1 : 0);
}

void QovViewerImplBase::invokeExtensionMessageCallback(QovExtensionImpl* extension,
                                                       const uint8_t* data, size_t length) {
  CallbackScope scope(this, kTimeExtensionMessage);
  extension->messageCallback()(this, getContext(), extension, extension->context(), data, length);
}

// ---- Skin fetching -----------------------------------------------------

bool QovViewerImplBase::startSkinFetch() {
  // Returns false when nothing is registered. Otherwise it reports progress 0x800, logged as
  // "about to fetch skin", and starts the first callback.
  if (skinFetchCallbacks_.empty()) return false;
  invokeSessionProgressCallback(0x800);
  nextSkinFetchCallback();
  return true;
}

void QovViewerImplBase::skinFetchCallbackComplete(int32_t status) {
  // Status 0 moves on to the next registered callback. Any other status ends fetching at once,
  // skipping all that remain.
  if (status == 0)
    nextSkinFetchCallback();
  else
    skinFetchingComplete();
}

void QovViewerImplBase::nextSkinFetchCallback() {
  // At most one callback runs per call. skinFetchPosition_ advances, skipping ids absent from the
  // map, up to and including nextSkinFetchCallbackId_. After invoking, it returns and waits for
  // skinFetchCallbackComplete. Example: at position 1 with ids {1,3} and next id 4, the walk skips
  // 2 and invokes 3. The following call reaches 4, finds nothing, and completes.
  while (skinFetchPosition_ < nextSkinFetchCallbackId_) {
    ++skinFetchPosition_;
    const auto found = skinFetchCallbacks_.find(skinFetchPosition_);
    if (found == skinFetchCallbacks_.end()) continue;
    logSource_.status("Invoking QovViewerSkinFetchCallback %u", skinFetchPosition_);
    // The entry is copied out of the map before the callback runs, so the call does not rely on an
    // iterator into the map.
    const SkinFetchEntry entry = found->second;
    if (entry.callback) {
      CallbackScope scope(this, kUntimed);
      entry.callback(this, getContext(), entry.data);
    }
    return;
  }
  skinFetchingComplete();
}

void QovViewerImplBase::skinFetchingComplete() {
  // With no connection, fetching simply ends without notice.
  if (connection_) connection_->skinFetchingComplete();
}
