#include "viewersdk/viewer/QovViewerImplBase.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <new>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "common/ScopedLock.h"
#include "crypto/KeyDigest.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/BinToHex.h"
#include "plat/DString.h"
#include "plat/StringUtils.h"
#include "qov/SecurityTypes.h"
#include "rdr/MemOutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/ChannelMask.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "viewersdk/errors/ErrorNames.h"
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"
#include "viewersdk/performance/QovViewerPerformanceFramesRenderedMetric.h"
#include "viewersdk/performance/QovViewerPerformanceInputToUpdateMetric.h"
#include "viewersdk/performance/QovViewerPerformancePixelThroughputMetric.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/PublicTypes.h"
#include "viewersdk/viewer/QovExtensionImpl.h"

using qovviewersdk::QovViewerPerformance;
using qovviewersdk::QovViewerPerformanceCallbackCompletionMetric;
using qovviewersdk::QovViewerPerformanceInputToUpdateMetric;
namespace ControlMessages = qovviewersdk::ControlMessages;

namespace {

// Boxes of the invalid region up to which a drawn box is united at once.
constexpr int kUniteAtOnce = 32;

rfb::RegionBox boxUnion(const rfb::RegionBox& a, const rfb::RegionBox& b) {
  return rfb::RegionBox{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2),
                        std::max(a.y2, b.y2)};
}

// The built-in security types, strongest first: what a viewer offers until
// the application chooses.
std::vector<int32_t> builtInSecurityTypes() {
  size_t count = 0;
  const qov::SecurityType* types = qov::securityTypes(&count);
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < count; ++i) numbers.push_back(types[i].number);
  return numbers;
}

QovRectangle toRectangle(const rfb::RegionBox& b) {
  QovRectangle r = {b.x1, b.y1, b.x2, b.y2};
  return r;
}

// Callback timing indexes of the callback-completion metric.
enum TimingIndex {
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

struct StatusRow {
  int32_t status;
  const char* name;
  int32_t progress;  // 0: none reported
};

const StatusRow kStatusRows[] = {
    {QovBearerConnectionStatusListening, "Listening", 0x100},
    {QovBearerConnectionStatusPerformingNameLookup, "PerformingNameLookup", 0x200},
    {QovBearerConnectionStatusConnecting, "Connecting", 0x300},
    {QovBearerConnectionStatusConnected, "Connected", 0x700},
    {QovBearerConnectionStatusNegotiatingWithDataRelay, "NegotiatingWithDataRelay", 0x500},
    {QovBearerConnectionStatusWaitingForDataRelayPeer, "WaitingForDataRelayPeer", 0x600},
    {QovBearerConnectionStatusNegotiatingWithAdb, "NegotiatingWithAdb", 0x520},
    {QovBearerConnectionStatusNegotiatingWithKorvex, "NegotiatingWithKorvex", 0x510},
};

}  // namespace


// One application callback in progress: counted in the depth and, with a
// timing index, timed by the performance recorder. Both are undone on the
// way out, also when the callback throws.
class QovViewerImplBase::CallbackScope {
 public:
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
  QovViewerImplBase* const viewer_;
  const int timingIndex_;
};

QovViewerImplBase::QovViewerImplBase(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                                     const rfb::PixelFormat& frameBufferFormat)
    : logSource_("QovViewerSDK", &logger_),
      context_(nullptr),
      bearerError_(0),
      callbacks_(),
      connection_(nullptr),
      frameBufferFormat_(frameBufferFormat),
      nextSkinFetchCallbackId_(1),
      skinFetchPosition_(0),
      securityTypes_(builtInSecurityTypes()),
      chosenPixelFormat_(frameBufferFormat),
      pendingPrompt_(nullptr),
      callbackDepth_(0),
      error_(QovViewerErrorNone),
      sessionProgress_(0),
      displayUpdatesEnabled_(true),
      useServerPixelFormat_(true),
      clock_(nullptr),
      loopPasses_(0),
      performanceClock_(nullptr),
      updateDrawing_(false),
      renderedDuringUpdate_(false),
      frameAwaitingRender_(false),
      logger_(this),
      establishmentTimer_(this),
      closeFlag_(false),
      identityState_(kNoIdentityQuestion),
      nativeContext_(nullptr) {
  std::memset(&callbacks_, 0, sizeof callbacks_);
  if (callbacks && callbacksSize) {
    // Whole entries only: a record whose size ends inside an entry must not
    // leave half a function pointer behind.
    const size_t entries = std::min(callbacksSize, sizeof callbacks_) / QOV_VIEWER_ENTRY_SIZE;
    std::memcpy(&callbacks_, callbacks, entries * QOV_VIEWER_ENTRY_SIZE);
  }
  parameters_.setChangedCallback(this);
  logger_.setFilters(parameters_.log.getData(), isViewerThread());
}

QovViewerImplBase::~QovViewerImplBase() {
  parameters_.setChangedCallback(nullptr);
  for (QovExtensionImpl* extension : extensions_) delete extension;
}

void QovViewerImplBase::destroy(QovViewerImplBase* viewer) {
  if (!viewer) return;
  if (viewer->isViewerThread()) {
    viewer->logSource_.error("viewer destruction asked on its own thread: ignored");
    return;
  }
  // A start still creating its thread finishes first, so that the thread
  // it makes is the one joined below.
  viewer->beginStart();
  viewer->reset(true);
  viewer->endStart();
  delete viewer;
}

// ---- Sessions ----------------------------------------------------------

QovViewerError QovViewerImplBase::start(const char* commandString, bool validate) {
  if (isViewerThread()) {
    logSource_.error("session start asked on the viewer thread: refused");
    return QovViewerErrorIllegalWhileRunning;
  }
  const char* text = commandString ? commandString : "";
  if (validate) {
    qovviewersdk::CommandString check;
    if (!check.parse(text) || !check.getType()) return QovViewerErrorInvalidCommandString;
  }
  // Every start, validated or not, waits for an earlier start's thread to
  // be running, so that two starts can never make two threads.
  beginStart();
  if (validate) {
    reset(false);
    waitStopped();
  } else if (isRunning()) {
    endStart();
    return QovViewerErrorIllegalWhileRunning;
  }
  prepareSession();
  commandString_.replace(plat::duplicateString(text));
  if (!startViewerThread()) {
    logSource_.error("viewer thread could not be created");
    return QovViewerErrorFailed;
  }
  return QovViewerErrorNone;
}

void QovViewerImplBase::prepareSession() {
  commandString_.replace(nullptr);
  parsedCommandString_.clear();
  error_ = QovViewerErrorNone;
  callbackDepth_ = 0;
  skinFetchPosition_ = 0;
  pendingPrompt_ = nullptr;
  sessionProgress_ = 0;
  bearerError_ = 0;
  identityState_ = kNoIdentityQuestion;
  clearInvalidRegion();
  loopPasses_.store(0, std::memory_order_relaxed);
}

void QovViewerImplBase::reset(bool wait) {
  if (!isRunning()) return;
  ControlMessages::Reset message(this);
  dispatchControlMessage(message);
  if (wait) waitStopped();
}

void QovViewerImplBase::dispatchControlMessage(ControlMessages::Message& message) {
  if (!isRunning()) {
    try {
      message.execute();
    } catch (...) {
      // No session to end: the request simply had no effect.
    }
    return;
  }
  bool postCopy = message.kind == ControlMessages::KindAsynchronous;
  if (!postCopy) {
    if (!isViewerThread()) {
      try {
        postSynchronous(message);
      } catch (...) {
        // Run at once because the thread stopped meanwhile: as above.
      }
      return;
    }
    postCopy =
        message.kind == ControlMessages::KindSynchronousOutsideCallback && callbackDepth_ > 0;
    if (!postCopy) {
      message.execute();
      return;
    }
  }
  ControlMessages::Message* copy = message.copy();
  if (!copy) return;
  try {
    postAsynchronous(copy);
  } catch (...) {
    // Run at once because the thread stopped meanwhile: as above.
  }
}

namespace {

// Does nothing: posting it wakes the viewer thread's wait.
class WakeMessage : public ControlMessages::Message {
 public:
  explicit WakeMessage(QovViewerImplBase* viewer)
      : Message(viewer, ControlMessages::KindAsynchronous) {}
  bool execute() override { return false; }
  Message* copy() const override { return new (std::nothrow) WakeMessage(viewer); }
};

}  // namespace

void QovViewerImplBase::wake() {
  if (!isRunning()) return;
  WakeMessage message(this);
  dispatchControlMessage(message);
}

// ---- Platform hooks ----------------------------------------------------

bool QovViewerImplBase::handleSystemException(const plat::SystemException&) {
  return false;
}

void QovViewerImplBase::convertOutgoingClipboardText(char*, int32_t) {}

bool QovViewerImplBase::convertIncomingClipboardText(const char*, int32_t, char**, int32_t*) {
  return false;
}

// ---- The application's settings ---------------------------------------

QovViewerError QovViewerImplBase::setNativeContext(void* nativeContext) {
  if (!nativeContext) return QovViewerErrorInvalidParameter;
  qov::ScopedLock hold(lock_);
  if (nativeContext_) return QovViewerErrorFailed;
  nativeContext_ = nativeContext;
  return QovViewerErrorNone;
}

QovViewerError QovViewerImplBase::readNativeContext(void** out) {
  if (!out) return QovViewerErrorInvalidParameter;
  qov::ScopedLock hold(lock_);
  *out = nativeContext_;
  return nativeContext_ ? QovViewerErrorNone : QovViewerErrorFailed;
}

QovViewerError QovViewerImplBase::setSecurityTypes(const int32_t* types, int32_t count) {
  if (isRunning()) return QovViewerErrorIllegalWhileRunning;
  if (count < 0 || (count > 0 && !types)) return QovViewerErrorInvalidParameter;
  if (count == 0) {
    securityTypes_ = builtInSecurityTypes();
    return QovViewerErrorNone;
  }
  for (int32_t i = 0; i < count; ++i)
    if (!qov::findSecurityType(types[i])) return QovViewerErrorInvalidParameter;
  securityTypes_.assign(types, types + count);
  return QovViewerErrorNone;
}

QovViewerError QovViewerImplBase::registerBearer(const char* name, QovBearerInitialize initialize) {
  if (!name) return QovViewerErrorInvalidParameter;
  if (isRunning()) return QovViewerErrorIllegalWhileRunning;
  const auto found = registeredBearers_.find(name);
  if (found != registeredBearers_.end())
    return found->second ? QovViewerErrorNone : QovViewerErrorAlreadyExists;
  registeredBearers_.emplace(name, initialize);
  return QovViewerErrorNone;
}

QovBearerInitialize QovViewerImplBase::findRegisteredBearer(const char* name) const {
  if (!name) return nullptr;
  const auto found = registeredBearers_.find(name);
  return found == registeredBearers_.end() ? nullptr : found->second;
}

QovViewerError QovViewerImplBase::setBearerConfiguration(const char* name, const char* value) {
  if (!name || !*name) return QovViewerErrorInvalidParameter;
  if (isRunning()) return QovViewerErrorIllegalWhileRunning;
  bearerConfiguration_.erase(name);
  if (value) bearerConfiguration_.emplace(name, value);
  return QovViewerErrorNone;
}

// ---- Pixel formats, display updates, scaling ---------------------------

bool QovViewerImplBase::applyAlphaMaskLocked(uint16_t alphaMax, uint8_t alphaShift) {
  rfb::PixelFormat candidate = frameBufferFormat_;
  candidate.alphaMax = alphaMax;
  candidate.alphaShift = alphaShift;
  rfb::AlphaMask mask;
  try {
    mask = rfb::AlphaMask(rfb::ChannelMask(alphaMax, alphaShift), candidate);
  } catch (const plat::Exception&) {
    // A refused channel stays out of the format: drawing would otherwise
    // set its bits, inside the colour channels it overlaps, in every pixel.
    return false;
  }
  frameBufferFormat_ = candidate;
  alphaMask_ = mask;
  return true;
}

QovViewerError QovViewerImplBase::alphaMaskRefused(uint16_t alphaMax, uint8_t alphaShift) {
  logSource_.error("frame buffer alpha mask refused: maximum %u at shift %u does not fit the format",
                   static_cast<unsigned>(alphaMax), static_cast<unsigned>(alphaShift));
  return QovViewerErrorInvalidParameter;
}

QovViewerError QovViewerImplBase::setFrameBufferAlphaMask(uint16_t alphaMax, uint8_t alphaShift) {
  bool deliveredCursors;
  bool applied;
  {
    std::lock_guard<std::mutex> hold(frameFormatLock_);
    deliveredCursors = deliversCursorUpdates();
    applied = applyAlphaMaskLocked(alphaMax, alphaShift);
  }
  // Logged with no lock held: the log callback may call the table.
  if (!applied) return alphaMaskRefused(alphaMax, alphaShift);
  if (connection_ && deliversCursorUpdates() != deliveredCursors)
    connection_->cursorDeliveryChanged();
  return QovViewerErrorNone;
}

QovViewerError QovViewerImplBase::requestFrameBufferAlphaMask(uint16_t alphaMax,
                                                              uint8_t alphaShift) {
  bool appliedHere = false;
  bool applied = false;
  {
    // Checked and applied under the lock a starting viewer thread takes
    // before it reads the format, so the two never overlap. With no viewer
    // thread there is no connection to tell either.
    std::lock_guard<std::mutex> hold(frameFormatLock_);
    if (!isRunning()) {
      appliedHere = true;
      applied = applyAlphaMaskLocked(alphaMax, alphaShift);
    }
  }
  if (appliedHere) return applied ? QovViewerErrorNone : alphaMaskRefused(alphaMax, alphaShift);
  ControlMessages::SetFrameBufferAlphaMask message(this, alphaMax, alphaShift);
  dispatchControlMessage(message);
  return message.error;
}

void QovViewerImplBase::setChosenPixelFormat(const rfb::PixelFormat& format) {
  chosenPixelFormat_ = format;
  useServerPixelFormat_ = false;
}

QovViewerError QovViewerImplBase::setServerSideScaling(
    const qovviewersdk::ServerSideScalingSettings& settings) {
  if (!qovviewersdk::ServerSideScalingSettings::acceptable(settings.first, settings.second))
    return QovViewerErrorInvalidParameter;
  serverSideScaling_ = settings;
  if (isRunning() && connection_) connection_->setServerSideScaling(settings);
  return QovViewerErrorNone;
}

// ---- Parameters and properties -----------------------------------------

char* QovViewerImplBase::getParameterText(const char* name) {
  plat::ConfigParameter* parameter = parameters_.find(name);
  if (!parameter) return nullptr;
  // The private key is never read back.
  if (parameters_.isSecret(parameter)) return plat::duplicateString("<secret>");
  return parameters_.getValueText(name);
}

QovViewerError QovViewerImplBase::setParameterText(const char* name, const char* value) {
  if (!name || !value) return QovViewerErrorInvalidParameter;
  try {
    return parameters_.set(name, value) ? QovViewerErrorNone : QovViewerErrorInvalidParameter;
  } catch (const plat::Exception&) {
  } catch (const std::exception&) {
  }
  return QovViewerErrorInvalidParameter;
}

void QovViewerImplBase::parameterChanged(plat::ConfigParameter* parameter) {
  plat::DString line;
  parameters_.appendConfigurationLine(parameter, &line);
  logSource_.info("parameter value changed:");
  logSource_.info("%s", line.c_str());
  if (parameter == &parameters_.log) {
    logger_.setFilters(parameters_.log.getData(), isViewerThread());
    return;
  }
  if (!isViewerThread()) return;
  if (parameter == &parameters_.performanceMeasuring) {
    startPerformanceMeasuring();
  } else if (parameter == &parameters_.performanceMeasuringSampleDuration) {
    if (performance_)
      performance_->setInterval(parameters_.performanceMeasuringSampleDuration.getInt());
  }
  if (connection_) connection_->parameterChanged(parameter);
}

int32_t QovViewerImplBase::getProperty(QovViewerProperty key) {
  switch (key) {
    case QovViewerPropertyRunning:
      return isRunning() ? 1 : 0;
    case QovViewerPropertyDisplayUpdatesEnabled:
      return displayUpdatesEnabled_ ? 1 : 0;
    case QovViewerPropertyPointerMode:
      return connection_ ? connection_->integerProperty(key) : 1;
    case QovViewerPropertySessionProgress:
      return sessionProgress_;
    case QovViewerPropertyConnectionClosedFlag:
      return closeFlag_ ? 1 : 0;
    case QovViewerPropertyBearerError:
      return bearerError_;
    case QovViewerPropertyNoConnection:
      return connection_ ? 0 : 1;
    case QovViewerPropertyInputAllowed:
    case QovViewerPropertyProtocolMajorVersion:
    case QovViewerPropertyProtocolMinorVersion:
    case QovViewerPropertyDesktopWidth:
    case QovViewerPropertyDesktopHeight:
    case QovViewerPropertyLineSpeed:
    case QovViewerPropertySecurityType:
    case QovViewerPropertyLastEncoding:
    case QovViewerPropertyDesktopLeft:
    case QovViewerPropertyDesktopTop:
      return connection_ ? connection_->integerProperty(key) : 0;
    default:
      return 0;
  }
}

char* QovViewerImplBase::getPropertyString(QovViewerProperty key) {
  switch (key) {
    case QovViewerPropertyConnectionClosedReason:
      return closeReason_ ? plat::duplicateString(closeReason_.get()) : nullptr;
    case QovViewerPropertyClientPublicKey:
    case QovViewerPropertyClientKeyDigest: {
      plat::MBuf<unsigned char> bytes;
      parameters_.rsaKeys.getValue(&bytes);
      if (bytes.length() == 0) return nullptr;
      crypto::RsaPrivateKey clientKey;
      try {
        clientKey.readStoredKey(bytes.data(), static_cast<size_t>(bytes.length()));
        if (key == QovViewerPropertyClientKeyDigest)
          return plat::duplicateString(crypto::keyDigest(clientKey).text);
        rdr::MemOutStream out(1024);
        clientKey.writePublicKey(out);
        return plat::binToHex(static_cast<int>(out.length()), out.data());
      } catch (const plat::Exception&) {
        return nullptr;
      }
    }
    case QovViewerPropertyDeviceInformation1:
    case QovViewerPropertyDeviceInformation2:
    case QovViewerPropertyDeviceInformation3:
    case QovViewerPropertyServerPublicKey:
    case QovViewerPropertyServerSignature:
    case QovViewerPropertyBearerName:
    case QovViewerPropertyBearerFullName:
    case QovViewerPropertyBearerDescription:
    case QovViewerPropertyBearerVersion:
    case QovViewerPropertyBearerConnectionProperty1:
    case QovViewerPropertyBearerConnectionProperty2:
    case QovViewerPropertyBearerConnectionProperty3:
    case QovViewerPropertyDesktopName:
    case QovViewerPropertyServerOperatingSystem:
      return connection_ ? connection_->textProperty(key) : nullptr;
    default:
      return nullptr;
  }
}

// ---- The session -------------------------------------------------------

void QovViewerImplBase::setConnection(qovviewersdk::ViewerConnection* connection) {
  connection_ = connection;
  if (!connection_) pendingPrompt_ = nullptr;
}

void QovViewerImplBase::setError(QovViewerError error) {
  if (error_ == QovViewerErrorNone) error_ = error;
}

void QovViewerImplBase::logError() {
  if (error_ == QovViewerErrorNone) {
    logSource_.error("invokeErrorCallback() called before setError()");
    error_ = QovViewerErrorDisconnected;
  }
  const char* name = qovviewersdk::viewerErrorName(error_);
  if (!name) {
    logSource_.error("unknown error code in logError()");
    name = "<unnamed>";
  }
  logSource_.error("reporting error %d (QovViewerError%s)", error_, name);
}

void QovViewerImplBase::setConnectionClosed(const char* reason, bool flag) {
  closeReason_.reset(reason ? plat::duplicateString(reason) : nullptr);
  closeFlag_ = flag;
}

void QovViewerImplBase::addInvalidRectangle(const plat::Rect& r) {
  const int mode = parameters_.invalidRegionTracking.getInt();
  if (mode != qovviewersdk::ViewerParameters::kTrackBounding &&
      mode != qovviewersdk::ViewerParameters::kTrackFull)
    return;
  const rfb::RegionBox box = rfb::rgnClampBox(r.tl.x, r.tl.y, r.br.x, r.br.y);
  if (box.isEmpty()) return;
  if (mode == qovviewersdk::ViewerParameters::kTrackFull) {
    // A region of few boxes (drawing that coalesces, such as tiles in rows)
    // takes the box at once, cheaply; later boxes wait for the merge.
    if (pendingInvalid_.empty() && invalidRegion().numRects() <= kUniteAtOnce)
      invalidRegion_.assignUnion(invalidRegion_, rfb::Region(box));
    else
      pendingInvalid_.push_back(box);
  } else if (!boundsPending_) {
    pendingBounds_ = box;
    boundsPending_ = true;
  } else {
    pendingBounds_ = boxUnion(pendingBounds_, box);
  }
}

void QovViewerImplBase::clearInvalidRegion() {
  invalidRegion_.clear();
  pendingInvalid_.clear();
  boundsPending_ = false;
}

void QovViewerImplBase::clipInvalidRegion(const plat::Rect& frame) {
  const rfb::Region& region = invalidRegion();
  if (region.isEmpty()) return;
  invalidRegion_.assignIntersect(region, rfb::Region(frame));
  // Empty: extents at the origin, not where the clipped boxes were.
  if (invalidRegion_.isEmpty()) invalidRegion_ = rfb::Region();
}

const rfb::Region& QovViewerImplBase::invalidRegion() const {
  if (!pendingInvalid_.empty()) {
    // Pairwise unions, level by level: every box takes part in log n unions
    // of regions of similar size.
    std::vector<rfb::Region> level;
    level.reserve(pendingInvalid_.size() + 1);
    level.push_back(invalidRegion_);
    for (const rfb::RegionBox& box : pendingInvalid_) level.emplace_back(box);
    pendingInvalid_.clear();
    while (level.size() > 1) {
      size_t kept = 0;
      for (size_t i = 0; i < level.size(); i += 2, ++kept) {
        if (i + 1 < level.size())
          level[kept].assignUnion(level[i], level[i + 1]);
        else if (kept != i)
          level[kept] = level[i];
      }
      level.erase(level.begin() + static_cast<std::ptrdiff_t>(kept), level.end());
    }
    invalidRegion_ = level[0];
  }
  if (boundsPending_) {
    // Drawn in "bounding" mode: the region becomes one box covering it all.
    invalidRegion_.reset(invalidRegion_.isEmpty()
                             ? pendingBounds_
                             : boxUnion(invalidRegion_.extents(), pendingBounds_));
    boundsPending_ = false;
  }
  return invalidRegion_;
}

bool QovViewerImplBase::timerExpired(plat::Timer* timer) {
  if (timer == &establishmentTimer_) throw plat::TimedOut();
  return false;
}

// ---- Application callbacks ---------------------------------------------

void QovViewerImplBase::invokeErrorCallback() {
  if (!callbacks_.errorCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.errorCallback(this, getContext(), error_, nullptr);
}

void QovViewerImplBase::invokeServerInitCallback(uint16_t width, uint16_t height,
                                                 const char* desktopName,
                                                 const rfb::PixelFormat& serverFormat) {
  if (!callbacks_.serverInitCallback) return;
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

void QovViewerImplBase::invokeSessionProgressCallback(int32_t progress) {
  sessionProgress_ = progress;
  logSessionProgress(progress);
  if (!callbacks_.sessionProgressCallback) return;
  CallbackScope scope(this, kUntimed);
  callbacks_.sessionProgressCallback(this, getContext(), progress);
}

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
  clearInvalidRegion();
  recordPerformance(QovViewerPerformance::kInputToUpdate,
                    QovViewerPerformanceInputToUpdateMetric::kUpdateStart, nullptr);
  if (!callbacks_.frameBufferUpdateStartCallback) return;
  CallbackScope scope(this, kTimeUpdateStart);
  callbacks_.frameBufferUpdateStartCallback(this, getContext());
}

void QovViewerImplBase::invokeFrameBufferUpdateEndCallback() {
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

  const int mode = parameters_.invalidRegionTracking.getInt();
  const QovRectangle* rectangles = nullptr;
  int32_t count = 0;
  QovRectangle bounding;
  std::unique_ptr<QovRectangle[]> all;
  const rfb::Region& region = invalidRegion();
  if (mode == qovviewersdk::ViewerParameters::kTrackFull) {
    const int n = region.numRects();
    all.reset(new (std::nothrow) QovRectangle[n > 0 ? n : 1]);
    if (all) {
      const rfb::RegionBox* boxes = region.rects();
      for (int i = 0; i < n; ++i) all[i] = toRectangle(boxes[i]);
      rectangles = all.get();
      count = n;
    }
  }
  if (mode != qovviewersdk::ViewerParameters::kTrackNone && !rectangles) {
    // Nothing drawn: an empty box at the origin, not where the region's
    // extents last were (a frame may have shrunk since).
    bounding = region.isEmpty() ? QovRectangle{0, 0, 0, 0} : toRectangle(region.extents());
    rectangles = &bounding;
    count = 1;
  }
  CallbackScope scope(this, kTimeUpdateEnd);
  callbacks_.frameBufferUpdateEndCallback(this, getContext(), rectangles, count);
}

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
  if (!callbacks_.lockRectangleExCallback) return nullptr;
  const QovRectangle area = qovviewersdk::toQovRectangle(r);
  CallbackScope scope(this, kTimeLock);
  return static_cast<uint8_t*>(
      callbacks_.lockRectangleExCallback(this, getContext(), &area, strideBytes, reason));
}

void QovViewerImplBase::unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                                        QovViewerLockRectangleReason reason) {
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
  return callbacks_.cursorUpdateCallback && hasAlphaMask();
}

void QovViewerImplBase::invokeCursorUpdateCallback(const rfb::Cursor& cursor) {
  if (!deliversCursorUpdates()) return;
  const plat::Rect r = cursor.getRect();
  std::unique_ptr<rfb::CursorWithAlpha> image;
  uint8_t* pixels = nullptr;
  int stride = 0;
  try {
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
  record.stride = stride * (image->getPF().bpp / 8);
  record.width = static_cast<uint16_t>(r.width());
  record.height = static_cast<uint16_t>(r.height());
  record.hotSpotX = static_cast<int16_t>(-r.tl.x);
  record.hotSpotY = static_cast<int16_t>(-r.tl.y);
  CallbackScope scope(this, kUntimed);
  callbacks_.cursorUpdateCallback(this, getContext(), &record);
}

// ---- Answers -----------------------------------------------------------

void QovViewerImplBase::credentialsResult(bool cancelled, const char* user, const char* password) {
  if (!connection_ || !pendingPrompt_) return;
  rfb::UserPasswdReady* prompt = pendingPrompt_;
  pendingPrompt_ = nullptr;
  if (cancelled) throw rfb::AuthCancelledException();
  prompt->userPasswdReady(user, password);
}

void QovViewerImplBase::verifyServerIdentityResult(int32_t verdict) {
  identityState_ = kNoIdentityQuestion;
  if (connection_) connection_->setServerRejected(verdict == 0);
}

void QovViewerImplBase::validatePasswordResult(int32_t verdict) {
  if (connection_) connection_->passphraseValidationResult(verdict != 0);
}

// ---- Application extensions --------------------------------------------

QovViewerError QovViewerImplBase::registerExtension(const char* name,
                                                    QovViewerExtensionEnabledCallback enabled,
                                                    QovViewerExtensionMessageCallback message,
                                                    QovExtension* out) {
  if (!QovExtensionImpl::isValidName(name) || !enabled || !message || !out)
    return QovViewerErrorInvalidParameter;
  *out = nullptr;
  if (isRunning()) return QovViewerErrorIllegalWhileRunning;
  if (findApplicationExtension(name)) return QovViewerErrorAlreadyExists;
  try {
    std::unique_ptr<QovExtensionImpl> extension(new QovExtensionImpl(this, name, enabled, message));
    extensions_.push_back(extension.get());
    *out = extension.release();
  } catch (const std::exception&) {
    return QovViewerErrorFailed;
  }
  return QovViewerErrorNone;
}

QovExtensionImpl* QovViewerImplBase::findApplicationExtension(const char* name) const {
  if (!name) return nullptr;
  for (QovExtensionImpl* extension : extensions_)
    if (std::strcmp(extension->getName(), name) == 0) return extension;
  return nullptr;
}

QovExtensionImpl* QovViewerImplBase::findApplicationExtension(QovExtension handle) const {
  for (QovExtensionImpl* extension : extensions_)
    if (extension == handle) return extension;
  return nullptr;
}

void QovViewerImplBase::invokeExtensionEnabledCallback(QovExtensionImpl* extension, bool enabled) {
  CallbackScope scope(this, kTimeExtensionEnabled);
  extension->enabledCallback()(this, getContext(), extension, extension->context(),
                               enabled ? 1 : 0);
}

void QovViewerImplBase::invokeExtensionMessageCallback(QovExtensionImpl* extension,
                                                       const uint8_t* data, size_t length) {
  CallbackScope scope(this, kTimeExtensionMessage);
  extension->messageCallback()(this, getContext(), extension, extension->context(), data, length);
}

// ---- Skin-fetch callbacks ----------------------------------------------

uint32_t QovViewerImplBase::addSkinFetchCallback(QovViewerSkinFetchCallback callback, void* data) {
  const uint32_t id = nextSkinFetchCallbackId_++;
  skinFetchCallbacks_[id] = SkinFetchEntry{callback, data};
  return id;
}

void QovViewerImplBase::removeSkinFetchCallback(uint32_t id) {
  skinFetchCallbacks_.erase(id);
}

void QovViewerImplBase::removeAllSkinFetchCallbacks() {
  skinFetchCallbacks_.clear();
}

bool QovViewerImplBase::startSkinFetch() {
  if (skinFetchCallbacks_.empty()) return false;
  invokeSessionProgressCallback(0x800);
  nextSkinFetchCallback();
  return true;
}

void QovViewerImplBase::skinFetchCallbackComplete(int32_t status) {
  if (status == 0)
    nextSkinFetchCallback();
  else
    skinFetchingComplete();
}

void QovViewerImplBase::nextSkinFetchCallback() {
  while (skinFetchPosition_ < nextSkinFetchCallbackId_) {
    ++skinFetchPosition_;
    const auto found = skinFetchCallbacks_.find(skinFetchPosition_);
    if (found == skinFetchCallbacks_.end()) continue;
    logSource_.status("Invoking QovViewerSkinFetchCallback %u", skinFetchPosition_);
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
  if (connection_) connection_->skinFetchingComplete();
}

// ---- Performance -------------------------------------------------------

void QovViewerImplBase::startPerformanceMeasuring() {
  const char* metrics = parameters_.performanceMeasuring.getData();
  if (!performance_) {
    performance_.reset(new QovViewerPerformance(
        this, metrics, parameters_.performanceMeasuringSampleDuration.getInt(), performanceClock_));
    if (!performance_->current().valid) {
      performance_.reset();
      return;
    }
  } else {
    performance_->setMetrics(metrics);
  }
  const QovViewerPerformanceCallbackCompletionMetric::CallbackSet set = {&callbacks_,
                                                                         !extensions_.empty()};
  performance_->record(QovViewerPerformance::kCallbackCompletion,
                       QovViewerPerformanceCallbackCompletionMetric::kCallbackSet, &set);
  performance_->setRunning(true);
}

void QovViewerImplBase::recordPerformance(int metric, int event, const void* data) {
  if (performance_) performance_->record(metric, event, data);
}

void QovViewerImplBase::frameBufferRendered() {
  if (performance_) frameRendered();
}

void QovViewerImplBase::frameRendered() {
  if (frameAwaitingRender_) {
    recordPerformance(QovViewerPerformance::kFramesRendered,
                      qovviewersdk::QovViewerPerformanceFramesRenderedMetric::kFrameRendered,
                      nullptr);
    frameAwaitingRender_ = false;
  } else if (updateDrawing_) {
    renderedDuringUpdate_ = true;
  }
}

void QovViewerImplBase::noteInputSent() {
  recordPerformance(QovViewerPerformance::kInputToUpdate,
                    QovViewerPerformanceInputToUpdateMetric::kInput, nullptr);
}

void QovViewerImplBase::notePixelsDrawn(uint64_t pixels) {
  recordPerformance(QovViewerPerformance::kPixelThroughput,
                    qovviewersdk::QovViewerPerformancePixelThroughputMetric::kPixelsDrawn, &pixels);
}

// ---- BearerSocket::Callbacks -------------------------------------------

void QovViewerImplBase::connectionStatusChanged(qovviewersdk::BearerSocket& socket) {
  const int32_t status = socket.status();
  const char* name = "bearer-defined";
  int32_t progress = 0;
  for (const StatusRow& row : kStatusRows) {
    if (row.status == status) {
      name = row.name;
      progress = row.progress;
      break;
    }
  }
  if (progress) invokeSessionProgressCallback(progress);
  if (status == QovBearerConnectionStatusConnected) establishmentTimer_.stop();
  logSource_.status("Connection status change - now %d (%s)", status, name);
}

char* QovViewerImplBase::getBearerConfiguration(const char* bearerType) {
  if (!bearerType) return nullptr;
  const auto found = bearerConfiguration_.find(bearerType);
  if (found == bearerConfiguration_.end()) return nullptr;
  const std::string& value = found->second;
  char* block =
      static_cast<char*>(qovviewersdk::BearerCache::instance().allocate(value.size() + 1));
  if (block) std::memcpy(block, value.c_str(), value.size() + 1);
  return block;
}

void QovViewerImplBase::onConnectEnd(QovBearerError result) {
  ControlMessages::OnConnectEnd message(this, result);
  dispatchControlMessage(message);
}

void QovViewerImplBase::onReadEnd(qov::IBuffer* buffer, size_t count) {
  ControlMessages::OnReadEnd message(this, buffer, count);
  dispatchControlMessage(message);
}

void QovViewerImplBase::onWriteEnd(qov::IBuffer* buffer, size_t count) {
  ControlMessages::OnWriteEnd message(this, buffer, count);
  dispatchControlMessage(message);
}

QovBearerError QovViewerImplBase::getNativeContext(void** out) {
  if (!out) return QovBearerErrorInvalidParameter;
  return readNativeContext(out) == QovViewerErrorNone ? QovBearerErrorNone : QovBearerErrorFailed;
}
