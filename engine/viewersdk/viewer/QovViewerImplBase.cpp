/*
 * Keeps a viewer's settings and session state, and answers the application's direct calls against
 * them. Most setters check their arguments, refuse while a viewer thread runs, and store the value
 * for the next session. The alpha mask is applied under frameFormatLock_, either here or through a
 * control message to the viewer thread. Properties and parameter changes go to the current
 * connection when one is registered. Drawn rectangles are only noted, and invalidRegion() merges
 * them when the region is read. Extensions, skin-fetch callbacks and the performance recorder are
 * registered and wired up here.
 */
#include "viewersdk/viewer/QovViewerImplBase.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <vector>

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
#include "viewersdk/errors/ErrorNames.h"
#include "viewersdk/performance/QovViewerPerformanceCallbackCompletionMetric.h"
#include "viewersdk/performance/QovViewerPerformanceFramesRenderedMetric.h"
#include "viewersdk/performance/QovViewerPerformanceInputToUpdateMetric.h"
#include "viewersdk/performance/QovViewerPerformancePixelThroughputMetric.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/QovExtensionImpl.h"

using qovviewersdk::QovViewerPerformance;
using qovviewersdk::QovViewerPerformanceCallbackCompletionMetric;
using qovviewersdk::QovViewerPerformanceInputToUpdateMetric;
namespace ControlMessages = qovviewersdk::ControlMessages;

namespace {

// Boxes of the invalid region up to which a drawn box is united at once.
constexpr int kUniteAtOnce = 32;

// Smallest box covering both inputs, for example (0,0,10,10) and (5,20,15,30) give (0,0,15,30).
// Neither input is checked for emptiness, so callers pass only non-empty boxes.
rfb::RegionBox boxUnion(const rfb::RegionBox& a, const rfb::RegionBox& b) {
  return rfb::RegionBox{std::min(a.x1, b.x1), std::min(a.y1, b.y1), std::max(a.x2, b.x2),
                        std::max(a.y2, b.y2)};
}

// The built-in security types, strongest first: what a viewer offers until
// the application chooses.
std::vector<int32_t> builtInSecurityTypes() {
  size_t count = 0;
  // The table's order is kept, so the list offered matches the table's order.
  const qov::SecurityType* types = qov::securityTypes(&count);
  std::vector<int32_t> numbers;
  for (size_t i = 0; i < count; ++i) numbers.push_back(types[i].number);
  return numbers;
}

}  // namespace

// securityTypes_ starts as the built-in list. chosenPixelFormat_ starts as the frame buffer's
// format, with useServerPixelFormat_ true so the chosen format is not used until
// setChosenPixelFormat.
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
  // Zeroed first so that every entry not copied below stays null.
  std::memset(&callbacks_, 0, sizeof callbacks_);
  if (callbacks && callbacksSize) {
    // Whole entries only: a record whose size ends inside an entry must not
    // leave half a function pointer behind.
    const size_t entries = std::min(callbacksSize, sizeof callbacks_) / QOV_VIEWER_ENTRY_SIZE;
    // Rounds down to whole entries. If entries were 8 bytes, a callbacksSize of 20 would copy 2
    // entries (16 bytes), leaving the third null rather than half-filled.
    std::memcpy(&callbacks_, callbacks, entries * QOV_VIEWER_ENTRY_SIZE);
  }
  // From here on, every parameter change reaches parameterChanged. The destructor undoes this
  // first, so no change reaches a viewer being torn down.
  parameters_.setChangedCallback(this);
  // The logger's filters come from the "Log" value at its default.
  logger_.setFilters(parameters_.log.getData(), isViewerThread());
}

QovViewerImplBase::~QovViewerImplBase() {
  parameters_.setChangedCallback(nullptr);
  // The viewer owns each extension whose handle registerExtension gave out, and frees it here.
  for (QovExtensionImpl* extension : extensions_) delete extension;
}

// ---- Platform hooks ----------------------------------------------------

bool QovViewerImplBase::handleSystemException(const plat::SystemException&) {
  // The base handles no system failure, leaving the error to be recorded by the caller.
  return false;
}

// The base leaves outgoing text as it is.
void QovViewerImplBase::convertOutgoingClipboardText(char*, int32_t) {}

bool QovViewerImplBase::convertIncomingClipboardText(const char*, int32_t, char**, int32_t*) {
  // False: no conversion was made, and *converted is left unwritten.
  return false;
}

// ---- The application's settings ---------------------------------------

QovViewerError QovViewerImplBase::setNativeContext(void* nativeContext) {
  // Checked before taking the lock, so a null never blocks another thread.
  if (!nativeContext) return QovViewerErrorInvalidParameter;
  qov::ScopedLock hold(lock_);
  // Set-once: a second call answers 27 and keeps the first value.
  if (nativeContext_) return QovViewerErrorFailed;
  nativeContext_ = nativeContext;
  return QovViewerErrorNone;
}

QovViewerError QovViewerImplBase::readNativeContext(void** out) {
  if (!out) return QovViewerErrorInvalidParameter;
  qov::ScopedLock hold(lock_);
  *out = nativeContext_;
  // *out is written even when no context is set, so the caller sees null together with 27.
  return nativeContext_ ? QovViewerErrorNone : QovViewerErrorFailed;
}

QovViewerError QovViewerImplBase::setSecurityTypes(const int32_t* types, int32_t count) {
  if (isRunning()) return QovViewerErrorIllegalWhileRunning;
  // The running check comes first, so a running viewer answers 34 even for bad arguments.
  if (count < 0 || (count > 0 && !types)) return QovViewerErrorInvalidParameter;
  if (count == 0) {
    securityTypes_ = builtInSecurityTypes();
    return QovViewerErrorNone;
  }
  // Every entry is checked before anything is stored, so [valid, unknown] answers 23 and keeps the
  // old list. Duplicates are not checked and are stored as given.
  for (int32_t i = 0; i < count; ++i)
    if (!qov::findSecurityType(types[i])) return QovViewerErrorInvalidParameter;
  securityTypes_.assign(types, types + count);
  return QovViewerErrorNone;
}

QovViewerError QovViewerImplBase::registerBearer(const char* name, QovBearerInitialize initialize) {
  if (!name) return QovViewerErrorInvalidParameter;
  if (isRunning()) return QovViewerErrorIllegalWhileRunning;
  const auto found = registeredBearers_.find(name);
  // The first registration wins: a later call with the same name never replaces its function, even
  // with a different one.
  if (found != registeredBearers_.end())
    return found->second ? QovViewerErrorNone : QovViewerErrorAlreadyExists;
  // A null initialize can be registered. A later registration of that name then answers
  // AlreadyExists.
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
  // Erased first because emplace leaves an existing key's value alone. A null value therefore just
  // removes the name.
  bearerConfiguration_.erase(name);
  if (value) bearerConfiguration_.emplace(name, value);
  return QovViewerErrorNone;
}

// ---- Pixel formats, display updates, scaling ---------------------------

bool QovViewerImplBase::applyAlphaMaskLocked(uint16_t alphaMax, uint8_t alphaShift) {
  // Built on a copy so that a refused mask leaves frameBufferFormat_ untouched.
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
  // Format and mask are stored together only after the mask was built, so the two always describe
  // the same alpha fields.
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
    // Read under the lock before the change, so the comparison below sees whether this call
    // switched cursor delivery on or off.
    deliveredCursors = deliversCursorUpdates();
    applied = applyAlphaMaskLocked(alphaMax, alphaShift);
  }
  // Logged with no lock held: the log callback may call the table.
  if (!applied) return alphaMaskRefused(alphaMax, alphaShift);
  // Only a flip is reported. For example, a first non-zero alphaMax with a cursor callback present
  // turns delivery on, and a later alphaMax of 0 turns it off.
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
  // appliedHere means the lock found no running thread. Otherwise the message carries the request
  // to the viewer thread, and its error field holds the answer once dispatch returns.
  if (appliedHere) return applied ? QovViewerErrorNone : alphaMaskRefused(alphaMax, alphaShift);
  ControlMessages::SetFrameBufferAlphaMask message(this, alphaMax, alphaShift);
  dispatchControlMessage(message);
  return message.error;
}

void QovViewerImplBase::setChosenPixelFormat(const rfb::PixelFormat& format) {
  // Chosen formats replace the server's until useServerPixelFormat() switches back.
  chosenPixelFormat_ = format;
  useServerPixelFormat_ = false;
}

QovViewerError QovViewerImplBase::setServerSideScaling(
    const qovviewersdk::ServerSideScalingSettings& settings) {
  // Validated before storing, so a refused setting leaves the previous one in force.
  if (!qovviewersdk::ServerSideScalingSettings::acceptable(settings.first, settings.second))
    return QovViewerErrorInvalidParameter;
  serverSideScaling_ = settings;
  // Always kept for later sessions, and also pushed to the current connection when one exists.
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
    // A thrown refusal from set (plat or std exception) is reported the same as a false return:
    // 23. Any other exception passes through.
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
  // The "Log" filter is applied on whatever thread changed it, and the connection is not told.
  if (parameter == &parameters_.log) {
    logger_.setFilters(parameters_.log.getData(), isViewerThread());
    return;
  }
  // On other threads a change is only logged. Recorder and connection state belong to the viewer
  // thread.
  if (!isViewerThread()) return;
  if (parameter == &parameters_.performanceMeasuring) {
    // Recreates the recorder or just gives it the new metric list.
    startPerformanceMeasuring();
  } else if (parameter == &parameters_.performanceMeasuringSampleDuration) {
    // The interval applies only to an existing recorder; a new one reads the parameter itself.
    if (performance_)
      performance_->setInterval(parameters_.performanceMeasuringSampleDuration.getInt());
  }
  // Every non-"Log" change on the viewer thread reaches the connection, the performance ones
  // included.
  if (connection_) connection_->parameterChanged(parameter);
}

int32_t QovViewerImplBase::getProperty(QovViewerProperty key) {
  switch (key) {
    case QovViewerPropertyRunning:
      return isRunning() ? 1 : 0;
    case QovViewerPropertyDisplayUpdatesEnabled:
      return displayUpdatesEnabled_ ? 1 : 0;
    case QovViewerPropertyPointerMode:
      // Without a connection the pointer mode reads 1, while the connection-backed values below
      // read 0.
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
      // A copy, so the caller owns the text and the stored reason stays valid.
      return closeReason_ ? plat::duplicateString(closeReason_.get()) : nullptr;
    case QovViewerPropertyClientPublicKey:
    case QovViewerPropertyClientKeyDigest: {
      plat::MBuf<unsigned char> bytes;
      // Read from the "RSAKeys" parameter at every call, so the answer follows its current value.
      parameters_.rsaKeys.getValue(&bytes);
      if (bytes.length() == 0) return nullptr;
      crypto::RsaPrivateKey clientKey;
      try {
        // A stored key that cannot be read throws plat::Exception, answered as null below.
        clientKey.readStoredKey(bytes.data(), static_cast<size_t>(bytes.length()));
        if (key == QovViewerPropertyClientKeyDigest)
          return plat::duplicateString(crypto::keyDigest(clientKey).text);
        rdr::MemOutStream out(1024);
        clientKey.writePublicKey(out);
        // The public key is written in full to a memory stream, starting at a 1024-byte capacity,
        // and then returned as hex text.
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
  // A prompt belongs to its connection, so it is dropped when the connection is unregistered.
  if (!connection_) pendingPrompt_ = nullptr;
}

void QovViewerImplBase::setError(QovViewerError error) {
  // The first error of a session wins, and later failures are ignored until error_ is cleared.
  if (error_ == QovViewerErrorNone) error_ = error;
}

void QovViewerImplBase::logError() {
  if (error_ == QovViewerErrorNone) {
    logSource_.error("invokeErrorCallback() called before setError()");
    // Forced to Disconnected so that the error callback never reports "no error".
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
  // The previous reason is freed by reset. A null reason leaves none.
  closeReason_.reset(reason ? plat::duplicateString(reason) : nullptr);
  closeFlag_ = flag;
}

void QovViewerImplBase::addInvalidRectangle(const plat::Rect& r) {
  const int mode = parameters_.invalidRegionTracking.getInt();
  // Any other mode records nothing, so the invalid region stays empty.
  if (mode != qovviewersdk::ViewerParameters::kTrackBounding &&
      mode != qovviewersdk::ViewerParameters::kTrackFull)
    return;
  const rfb::RegionBox box = rfb::rgnClampBox(r.tl.x, r.tl.y, r.br.x, r.br.y);
  if (box.isEmpty()) return;
  // Calling invalidRegion() here merges nothing, since the pending list is empty. A region of 40
  // boxes, or one with boxes already queued, sends the box to the queue so order is kept.
  if (mode == qovviewersdk::ViewerParameters::kTrackFull) {
    // A region of few boxes (drawing that coalesces, such as tiles in rows)
    // takes the box at once, cheaply; later boxes wait for the merge.
    if (pendingInvalid_.empty() && invalidRegion().numRects() <= kUniteAtOnce)
      invalidRegion_.assignUnion(invalidRegion_, rfb::Region(box));
    else
      pendingInvalid_.push_back(box);
  } else if (!boundsPending_) {
    // In bounding mode the first box is taken as is. Later boxes only widen it, so (0,0,10,10)
    // then (20,5,30,15) give (0,0,30,15).
    pendingBounds_ = box;
    boundsPending_ = true;
  } else {
    pendingBounds_ = boxUnion(pendingBounds_, box);
  }
}

void QovViewerImplBase::clearInvalidRegion() {
  invalidRegion_.clear();
  pendingInvalid_.clear();
  // pendingBounds_ keeps its old value, but the cleared flag means it is ignored and overwritten
  // by the next box.
  boundsPending_ = false;
}

void QovViewerImplBase::clipInvalidRegion(const plat::Rect& frame) {
  // Read through invalidRegion() so queued boxes are merged before clipping.
  const rfb::Region& region = invalidRegion();
  if (region.isEmpty()) return;
  invalidRegion_.assignIntersect(region, rfb::Region(frame));
  // Empty: extents at the origin, not where the clipped boxes were.
  if (invalidRegion_.isEmpty()) invalidRegion_ = rfb::Region();
}

// Const but updating: each read folds the queued boxes and bounds into invalidRegion_, through the
// mutable members.
const rfb::Region& QovViewerImplBase::invalidRegion() const {
  if (!pendingInvalid_.empty()) {
    // Pairwise unions, level by level: every box takes part in log n unions
    // of regions of similar size.
    std::vector<rfb::Region> level;
    // One slot more for the current region, which joins the merge as the first entry.
    level.reserve(pendingInvalid_.size() + 1);
    level.push_back(invalidRegion_);
    for (const rfb::RegionBox& box : pendingInvalid_) level.emplace_back(box);
    pendingInvalid_.clear();
    // Each pass unites neighbours in pairs and moves an odd last one down. Five entries
    // [R,a,b,c,d] become [R∪a, b∪c, d], then [(R∪a)∪(b∪c), d], then one region.
    while (level.size() > 1) {
      size_t kept = 0;
      for (size_t i = 0; i < level.size(); i += 2, ++kept) {
        if (i + 1 < level.size())
          level[kept].assignUnion(level[i], level[i + 1]);
        else if (kept != i)
          level[kept] = level[i];
      }
      // Drops the slots whose regions were merged into earlier ones.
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
  // Only the establishment timer answers with an exception, which leaves through whoever ran the
  // timers.
  if (timer == &establishmentTimer_) throw plat::TimedOut();
  return false;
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
    // The unique_ptr frees the extension if push_back throws. Ownership passes to extensions_ only
    // after it is listed.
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

// ---- Skin-fetch callbacks ----------------------------------------------

uint32_t QovViewerImplBase::addSkinFetchCallback(QovViewerSkinFetchCallback callback, void* data) {
  // Post-increment: the first id handed out is 1.
  const uint32_t id = nextSkinFetchCallbackId_++;
  skinFetchCallbacks_[id] = SkinFetchEntry{callback, data};
  return id;
}

void QovViewerImplBase::removeSkinFetchCallback(uint32_t id) {
  // An unknown id is ignored.
  skinFetchCallbacks_.erase(id);
}

void QovViewerImplBase::removeAllSkinFetchCallbacks() {
  skinFetchCallbacks_.clear();
}

// ---- Performance -------------------------------------------------------

void QovViewerImplBase::startPerformanceMeasuring() {
  const char* metrics = parameters_.performanceMeasuring.getData();
  if (!performance_) {
    performance_.reset(new QovViewerPerformance(
        this, metrics, parameters_.performanceMeasuringSampleDuration.getInt(), performanceClock_));
    // A metric list the recorder finds invalid drops it again, and nothing is measured.
    if (!performance_->current().valid) {
      performance_.reset();
      return;
    }
  } else {
    // An existing recorder keeps its interval and clock, and only its metric list changes.
    performance_->setMetrics(metrics);
  }
  // The callback record and whether any extension is registered, so the completion metric knows
  // which callbacks can occur.
  const QovViewerPerformanceCallbackCompletionMetric::CallbackSet set = {&callbacks_,
                                                                         !extensions_.empty()};
  performance_->record(QovViewerPerformance::kCallbackCompletion,
                       QovViewerPerformanceCallbackCompletionMetric::kCallbackSet, &set);
  performance_->setRunning(true);
}

void QovViewerImplBase::recordPerformance(int metric, int event, const void* data) {
  // Without a recorder, every event is dropped.
  if (performance_) performance_->record(metric, event, data);
}

void QovViewerImplBase::frameBufferRendered() {
  // Frames are tracked only while a recorder exists.
  if (performance_) frameRendered();
}

void QovViewerImplBase::frameRendered() {
  // A waiting frame is counted once and then cleared. A render during an update's drawing is only
  // remembered in renderedDuringUpdate_.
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
