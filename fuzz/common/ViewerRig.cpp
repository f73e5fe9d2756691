/*
 * Runs a real SDKConnection on the calling thread against fuzzer-fed server bytes and checks what
 * the engine asks of the application. Plain functions route each callback through the context
 * pointer to FuzzApplication, which keeps the announced frame size, a bounded pixel buffer and the
 * lock state, and folds every byte it is shown into a running sum. ViewerRig builds the viewer,
 * the optional skin-fetch and extension hooks and the connection; feed, finish and advanceMs then
 * drive it, and the first engine exception marks the rig failed so later calls do nothing.
 * outputIsWholeMessages parses the client's output as 4.x frames.
 */
#include "common/ViewerRig.h"

#include <cstring>

#include "common/FuzzCheck.h"
#include "common/ServerMessages.h"
#include "plat/Exception.h"
#include "rfbserver/Extensions.h"
#include "viewersdk/viewer/ControlMessages.h"

namespace fuzz {

namespace {

FuzzApplication* appOf(void* context) {
  return static_cast<FuzzApplication*>(context);
}

void onError(QovViewer, void*, QovViewerError, void*) {}
void onServerInit(QovViewer, void* context, uint16_t width, uint16_t height, const char* name,
                  const QovPixelFormat* format) {
  // Name, format, texts and rectangles are passed to read so that every byte the engine hands over
  // is touched.
  appOf(context)->read(name, strlen(name));
  appOf(context)->read(format, sizeof *format);
  appOf(context)->resize(width, height);
}
void onDesktopResize(QovViewer, void* context, uint16_t width, uint16_t height) {
  appOf(context)->resize(width, height);
}
void onLog(QovViewer, void* context, const char* category, int32_t, const char* text) {
  appOf(context)->read(category, strlen(category));
  appOf(context)->read(text, strlen(text));
}
void onProgress(QovViewer, void*, int32_t) {}
void onSkinFace(QovViewer, void*, const void*, int32_t, int32_t) {}
void onCutText(QovViewer, void* context, const char* text, int32_t length) {
  FUZZ_CHECK(length >= 0);
  appOf(context)->read(text, static_cast<size_t>(length));
}
void onUpdateStart(QovViewer, void*) {}
void onUpdateEnd(QovViewer, void* context, const QovRectangle* rects, int32_t count) {
  FUZZ_CHECK(count >= 0);
  FUZZ_CHECK(count == 0 || rects != nullptr);
  appOf(context)->read(rects, sizeof(QovRectangle) * static_cast<size_t>(count));
  // The changed rectangles lie inside the frame the application was told of.
  for (int32_t i = 0; i < count; ++i) {
    FUZZ_CHECK(rects[i].left >= 0 && rects[i].top >= 0);
    FUZZ_CHECK(rects[i].right <= appOf(context)->width() &&
               rects[i].bottom <= appOf(context)->height());
  }
}
void* onLock(QovViewer, void* context, const QovRectangle* area, int32_t* stride,
             QovViewerLockRectangleReason) {
  return appOf(context)->lock(area, stride);
}
void onUnlock(QovViewer, void* context, const QovRectangle* area, void* pixels,
              QovViewerLockRectangleReason) {
  appOf(context)->unlock(area, pixels);
}
void onCursor(QovViewer, void* context, const QovViewerCursor* cursor) {
  // A cursor without pixels is skipped; otherwise each of its height rows is read for stride
  // bytes.
  if (!cursor->pixels) return;
  FUZZ_CHECK(cursor->stride >= 0);
  for (int y = 0; y < cursor->height; ++y)
    appOf(context)->read(static_cast<const uint8_t*>(cursor->pixels) +
                             static_cast<size_t>(y) * static_cast<size_t>(cursor->stride),
                         static_cast<size_t>(cursor->stride));
}
void onSkinFetch(QovViewer, void* context, void*) {
  appOf(context)->askSkinFetch();
}
void onExtensionEnabled(QovViewer, void* context, QovExtension, void*, int32_t enabled) {
  appOf(context)->setExtensionEnabled(enabled != 0);
}
void onExtensionMessage(QovViewer, void* context, QovExtension, void*, const unsigned char* data,
                        size_t length) {
  FUZZ_CHECK(length <= qovviewersdk::ExtensionMessageReadBuffer::kMaxSize);
  appOf(context)->read(data, length);
}

}  // namespace

// The skin-fetch and extension callbacks are not in this table; the constructor registers them
// separately when the setup asks for them.
QovViewerCallbacks FuzzApplication::callbacks() {
  QovViewerCallbacks c = {};
  c.errorCallback = onError;
  c.serverInitCallback = onServerInit;
  c.desktopResizeCallback = onDesktopResize;
  c.logCallback = onLog;
  c.sessionProgressCallback = onProgress;
  c.skinFaceChangedCallback = onSkinFace;
  c.serverCutTextCallback = onCutText;
  c.frameBufferUpdateStartCallback = onUpdateStart;
  c.frameBufferUpdateEndCallback = onUpdateEnd;
  c.lockRectangleExCallback = onLock;
  c.unlockRectangleExCallback = onUnlock;
  c.cursorUpdateCallback = onCursor;
  return c;
}

void FuzzApplication::resize(int width, int height) {
  FUZZ_CHECK(!locked_);
  width_ = width;
  height_ = height;
  const int64_t bytes = int64_t{width} * height * (format_.bpp / 8);
  // Frames above kMaxFrameBytes keep no buffer: 1024x1024 at 32 bpp is exactly 4194304 bytes and
  // is kept, while 1025x1024 is not, and its locks then return null after the checks.
  pixels_.assign(bytes <= kMaxFrameBytes ? static_cast<size_t>(bytes) : 0, 0);
}

void* FuzzApplication::lock(const QovRectangle* area, int32_t* strideBytes) {
  FUZZ_CHECK(!locked_);
  FUZZ_CHECK(area->left >= 0 && area->top >= 0);
  FUZZ_CHECK(area->left < area->right && area->top < area->bottom);
  FUZZ_CHECK(area->right <= width_ && area->bottom <= height_);
  if (pixels_.empty()) return nullptr;
  const int bytesPerPixel = format_.bpp / 8;
  *strideBytes = width_ * bytesPerPixel;
  locked_ = true;
  lockedArea_ = *area;
  // For width 64 at 4 bytes per pixel and an area at left 2, top 3, the offset is (3*64+2)*4 =
  // 776.
  lockedPixels_ = pixels_.data() + (static_cast<size_t>(area->top) * width_ + area->left) *
                                       static_cast<size_t>(bytesPerPixel);
  return lockedPixels_;
}

void FuzzApplication::unlock(const QovRectangle* area, void* pixels) {
  FUZZ_CHECK(locked_);
  // The unlock must name exactly the rectangle and address of the matching lock.
  FUZZ_CHECK(memcmp(area, &lockedArea_, sizeof lockedArea_) == 0);
  FUZZ_CHECK(pixels == lockedPixels_);
  locked_ = false;
}

void FuzzApplication::read(const void* data, size_t length) {
  const uint8_t* p = static_cast<const uint8_t*>(data);
  // A rolling hash that wraps modulo 2^32 in the uint32_t.
  for (size_t i = 0; i < length; ++i) sum_ = sum_ * 31 + p[i];
}

Bytes ViewerRig::handshake(const Setup& setup) {
  // Minor 1 gives the 12-byte string RFB 004.001 with its newline, the length that
  // outputIsWholeMessages skips.
  const std::string version = "RFB 004.00" + std::to_string(setup.minor) + "\n";
  Bytes b(version.begin(), version.end());
  b.push_back(1);  // one security type: None
  b.push_back(1);
  b.insert(b.end(), 4, 0);  // security result: OK
  for (const std::string& name : setup.announce)
    appendFrames(b, rfbserver::Extensions::stateMessage(name, true), 32767);
  b.insert(b.end(), setup.beforeInit.begin(), setup.beforeInit.end());
  const Bytes init = serverInit(true, setup.width, setup.height, setup.serverFormat);
  b.insert(b.end(), init.begin(), init.end());
  return b;
}

ViewerRig::ViewerRig(const Setup& setup, Arrivals& arrivals)
    : app(setup.appFormat), arrivals_(arrivals) {
  // Held in a member so that the address given to the viewer stays valid as long as the rig
  // exists.
  callbacks_ = app.callbacks();
  viewer.reset(new support::IdleViewer(&callbacks_, sizeof callbacks_, setup.appFormat));
  viewer->setContext(&app);
  viewer->parsedCommandString().parse("qovcmd:v=1;t=FUZZ");
  for (const auto& p : setup.parameters)
    viewer->setParameterText(p.first.c_str(), p.second.c_str());
  if (setup.skinFetch) {
    qovviewersdk::ControlMessages::AddSkinFetchCallback add(viewer.get(), onSkinFetch, nullptr);
    viewer->dispatchControlMessage(add);
  }
  if (setup.extension) {
    FUZZ_CHECK(viewer->registerExtension(kExtensionName, onExtensionEnabled, onExtensionMessage,
                                         &extension) == QovViewerErrorNone);
  }
  viewer->setSecurityTypes(nullptr, 0);
  connection.reset(new qovviewersdk::SDKConnection(viewer.get(), nullptr, &clock));
  // Input comes from the arrivals and the client's output collects in out.
  connection->setStreams(&arrivals_.stream(), &out);
}

ViewerRig::~ViewerRig() {
  // Ends the connection first, while the viewer, timers and arrivals still exist.
  connection.reset();
}

void ViewerRig::run() {
  if (failed_) return;
  try {
    do {
      connection->processMessages();
    } while (arrivals_.more());
  } catch (const plat::Exception&) {
    failed_ = true;
  }
}

bool ViewerRig::feed(const Bytes& bytes) {
  if (failed_) return false;
  arrivals_.add(bytes);
  run();
  return !failed_;
}

void ViewerRig::finish() {
  arrivals_.close();
  run();
}

void ViewerRig::advanceMs(int64_t ms) {
  if (failed_) return;
  clock.advanceMs(ms);
  try {
    while (timers.processTimers() == 0) {
    }
  } catch (const plat::Exception&) {
    failed_ = true;
  }
}

bool ViewerRig::outputIsWholeMessages() const {
  const uint8_t* data = out.data();
  const size_t total = static_cast<size_t>(out.length());
  // Version string (12 bytes) and the chosen security type.
  size_t at = 13;
  // Nothing past the version and the security choice means no frame has started, which counts as
  // whole.
  if (total <= at) return true;
  bool ended = true;
  while (at + 2 <= total) {
    const uint32_t header = (uint32_t{data[at]} << 8) | data[at + 1];
    const size_t length = header & 0x7FFF;
    // A frame that runs past the end is a cut message.
    if (at + 2 + length > total) return false;
    at += 2 + length;
    ended = (header & 0x8000) != 0;
  }
  // True only when the walk stops exactly at the output's end and the last frame carries the end
  // bit: 00 02 plus two bytes gives false, 80 02 plus two bytes gives true.
  return at == total && ended;
}

}  // namespace fuzz
