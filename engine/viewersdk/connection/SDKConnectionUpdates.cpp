// Updates, drawing, input and properties of the SDK connection.
#include <algorithm>
#include <memory>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "bearers/loader/BearerLoader.h"
#include "plat/StringUtils.h"
#include "rfb/EncodingNames.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/protocol/CMsgWriter.h"
#include "viewersdk/connection/SDKConnection.h"
#include "viewersdk/keys/RFBKeyEvent.h"
#include "viewersdk/params/ViewerParameters.h"
#include "viewersdk/updates/LineSpeedProperty.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace qovviewersdk {

namespace {

const plat::LogSource vlog("SDKConnection");

// A copy of a text the bearer allocated, which is released here.
char* takeBearerText(char* text) {
  // A null text gives null; otherwise the copy is made before the bearer's text goes back to the
  // bearer cache, so the caller owns only the copy and the bearer's text is not read after this.
  if (!text) return nullptr;
  char* copy = plat::duplicateString(text);
  BearerCache::instance().free(text);
  return copy;
}

}  // namespace

// ---- What the requester and the drawer reach ---------------------------------

bool SDKConnection::UpdateLink::serverSupportsSync() const {
  return connection_->cp.supportsSync;
}

bool SDKConnection::UpdateLink::displayUpdatesEnabled() const {
  return connection_->viewer_->displayUpdatesEnabled();
}

plat::Rect SDKConnection::UpdateLink::wholeDesktop() const {
  // In server desktop coordinates from the origin, without the displayRect_ offset: an 800x600
  // desktop gives (0,0)-(800,600).
  return plat::Rect(0, 0, connection_->cp.fbWidth, connection_->cp.fbHeight);
}

int SDKConnection::UpdateLink::preferredEncoding() const {
  // getValueStr hands back a new[] string that the unique_ptr releases; a null value is treated
  // like an unknown name.
  std::unique_ptr<char[]> name(connection_->viewer_->parameters().preferredEncoding.getValueStr());
  // Every listed name has a number (SLRLE's is negative); -1 means none.
  const int encoding = name ? rfb::encodingNum(name.get()) : -1;
  // An absent or unknown name falls back to Raw, so -1 never goes into SetEncodings.
  return encoding != -1 ? encoding : rfb::encodingRaw;
}

int SDKConnection::UpdateLink::requestUpdatesEvent() const {
  return connection_->viewer_->parameters().requestUpdatesEvent.getInt();
}

void SDKConnection::UpdateLink::writeSetEncodings(int preferred) {
  rfb::CMsgWriter* writer = connection_->getWriter();
  // Without a writer nothing is sent and acceptCursorShapes keeps its old value.
  if (!writer) return;
  // Cursor shapes only while they reach the application: a server told
  // that the client draws the cursor would otherwise leave it invisible.
  connection_->cp.acceptCursorShapes = connection_->viewer_->deliversCursorUpdates();
  writer->writeSetEncodings(preferred);
}

void SDKConnection::UpdateLink::applyPixelFormat() {
  // setPixelFormat runs first, so a refused format throws before anything is logged, the
  // translator is touched or the message is written; after it, cp.pixelFormat is the new format.
  const rfb::PixelFormat pf = connection_->chooseFormat();
  connection_->setPixelFormat(pf);  // a format the protocol refuses throws
  vlog.info("Requesting pixel format %s", rfb::PixelFormatText(pf).text);
  // The translator's colour map depends on the connection format, so it is rebuilt for the new
  // format; with no writer only the local state changes.
  connection_->translator_.colourMapChanged();
  if (rfb::CMsgWriter* writer = connection_->getWriter()) writer->writeSetPixelFormat(pf);
}

void SDKConnection::UpdateLink::writeUpdateRequest(const plat::Rect& r, bool incremental,
                                                   bool extraFlag) {
  if (rfb::CMsgWriter* writer = connection_->getWriter())
    writer->writeFramebufferUpdateRequest(r, incremental, extraFlag);
}

void SDKConnection::UpdateLink::writeSync(uint32_t id, bool ack) {
  if (rfb::CMsgWriter* writer = connection_->getWriter()) writer->writeSync(id, ack);
}

int SDKConnection::UpdateLink::desktopWidth() const {
  return connection_->cp.fbWidth;
}

int SDKConnection::UpdateLink::desktopHeight() const {
  return connection_->cp.fbHeight;
}

const plat::Rect& SDKConnection::UpdateLink::displayArea() const {
  // A reference to the member itself, so the requester and drawer see later relayouts without
  // asking again.
  return connection_->displayRect_;
}

void SDKConnection::UpdateLink::pixelsDrawn(uint64_t pixels) {
  connection_->viewer_->notePixelsDrawn(pixels);
}

// ---- Update requests -------------------------------------------------------

void SDKConnection::requestUpdates(bool incremental, bool forced) {
  updates_.requestUpdates(incremental, forced);
}

void SDKConnection::chooseRequestMode() {
  updates_.chooseRequestMode();
}

void SDKConnection::formatChangeAcknowledged() {
  updates_.formatChangeAcknowledged();
}

void SDKConnection::frameBufferUpdateRequest(const plat::Rect* area, bool incremental,
                                             bool forced) {
  // Application requests are dropped unless input is allowed; a forced request with a null area
  // covers the whole desktop, e.g. (0,0)-(800,600).
  if (!inputAllowed()) return;
  if (forced)
    updates_.sendForcedRequest(area ? *area : updateLink_.wholeDesktop());
  else
    updates_.requestUpdate(incremental);
}

void SDKConnection::enableDisplayUpdates(bool enable) {
  if (!inputAllowed()) return;
  // The requester gets both the requested setting and the viewer's current one and decides what to
  // send.
  updates_.enableDisplayUpdates(enable, viewer_->displayUpdatesEnabled());
}

void SDKConnection::cursorDeliveryChanged() {
  // Marks the encodings as changed, then an incremental, unforced request, so the next
  // SetEncodings carries the new acceptCursorShapes value.
  if (!inputAllowed()) return;
  updates_.encodingChanged();
  updates_.requestUpdates(true, false);
}

void SDKConnection::requestFirstUpdate() {
  // Nothing happens before the state is Normal with no skin fetch pending and the progress at
  // 0xF000.
  if (!inputAllowed()) return;
  // A format chosen before the session or inside the server-init callback
  // went nowhere then; nothing has been asked for yet, so it goes out now.
  applyPixelFormatChoice();
  // Non-incremental, so the first update covers the whole desktop.
  updates_.requestUpdates(false, false);
}

rfb::PixelFormat SDKConnection::chooseFormat() const {
  // Example: a colour-mapped server keeps its own format even when the application chose one;
  // true-colour servers get the application's choice unless the viewer is set to use the server
  // format.
  if (!viewer_->usesServerPixelFormat() && getServerPF().trueColour)
    return viewer_->chosenPixelFormat();
  return getServerPF();
}

bool SDKConnection::clientMayChoosePixelFormat() const {
  // The same true-colour test as chooseFormat, so the application is only told it may choose when
  // its choice would be used.
  return getServerPF().trueColour;
}

void SDKConnection::applyPixelFormatChoice() {
  // Outside Normal, or while a format-change Sync is unanswered, the choice is left for a later
  // call such as requestFirstUpdate.
  if (getState() != Normal || updates_.formatChangeSyncPending()) return;
  // An unchanged format sends nothing, so no needless format-change exchange starts.
  if (chooseFormat() == cp.pixelFormat) return;
  updates_.changePixelFormat();
}

// ---- Handler operations ----------------------------------------------------

void SDKConnection::framebufferUpdateStart() {
  // The rate limiter and requester learn of the update before the application's start callback
  // runs.
  rateLimit_.updateStarted();
  updates_.updateStarted();
  viewer_->invokeFrameBufferUpdateStartCallback();
}

void SDKConnection::framebufferUpdateEnd() {
  // The application's end callback runs before the requester hears that the update ended.
  viewer_->invokeFrameBufferUpdateEndCallback();
  updates_.updateEnded();
}

void SDKConnection::endRect(const plat::Rect& r, int encoding) {
  // The base class's timing bookkeeping comes first.
  rfb::CConnWithTiming::endRect(r, encoding);
  // CopyRect carries no pixels, so lastEncoding_ keeps the last pixel-carrying encoding.
  if (encoding != rfb::encodingCopyRect) lastEncoding_ = encoding;
  // Server coordinates move into frame coordinates: with displayRect_ at (5,5)-(805,605),
  // (10,10)-(20,20) becomes (15,15)-(25,25); a result that is empty after clipping invalidates
  // nothing.
  const plat::Rect shown = r.translate(displayRect_.tl).intersect(displayRect_);
  if (!shown.isEmpty()) viewer_->addInvalidRectangle(shown);
}

void SDKConnection::setColourMapEntries(int, int) {
  // The indices are ignored; the translator rebuilds from the whole colour map.
  translator_.colourMapChanged();
}

void SDKConnection::serverCutText(const char* text, int length) {
  viewer_->invokeServerCutTextCallback(text, length);
}

void SDKConnection::setCursor(rfb::Cursor* cursor) {
  // Takes ownership: the cursor is deleted on return, also if the callback throws; a null cursor
  // is ignored.
  std::unique_ptr<rfb::Cursor> owned(cursor);
  if (owned) viewer_->invokeCursorUpdateCallback(*owned);
}

void SDKConnection::setDesktopSize(int width, int height) {
  vlog.verbose("setDesktopSize %dx%d", width, height);
  // The old size is read before the base class overwrites cp.fbWidth and cp.fbHeight.
  const plat::Point kept(cp.fbWidth, cp.fbHeight);
  rfb::CConnWithTiming::setDesktopSize(width, height);
  // Before initialisation ends, or while a skin fetch is pending, the size is only recorded and
  // nothing is laid out.
  if (getState() == Normal && !skinFetchPending_) relayout(&kept);
}

void SDKConnection::relayout(const plat::Point* keep) {
  // The old frame and corner are saved before layoutWithoutSkinFace overwrites them.
  const plat::Rect oldFrame = frameRect_;
  const plat::Point oldCorner = displayRect_.tl;
  layoutWithoutSkinFace();
  // Never more than the old frame held: the application's buffer still has
  // the old size until it hears of the new one.
  const plat::Point kept = keep ? *keep : plat::Point(cp.fbWidth, cp.fbHeight);
  // Example: old size 1024x768, new desktop 800x600, old frame 1024x768 gives w=800, h=600; max(0,
  // ...) keeps a zero-sized frame from giving a negative size.
  const int w = std::max(0, std::min({kept.x, cp.fbWidth, oldFrame.width()}));
  const int h = std::max(0, std::min({kept.y, cp.fbHeight, oldFrame.height()}));
  // The picture is taken at the old corner before the resize callback and the clear can change the
  // buffer.
  const FrameDrawer::Picture picture = drawer_.keep(oldCorner, w, h);
  if (frameRect_ != oldFrame)
    viewer_->invokeDesktopResizeCallback(static_cast<uint16_t>(frameRect_.width()),
                                         static_cast<uint16_t>(frameRect_.height()));
  // The display is cleared, then the kept picture goes back at the new corner, so newly exposed
  // parts are blank.
  drawer_.clearDisplay();
  drawer_.restore(picture, displayRect_.tl);
  // Invalid rectangles outside the new frame are dropped.
  viewer_->clipInvalidRegion(frameRect_);
}

// ---- Drawing ---------------------------------------------------------------

void SDKConnection::fillRect(const plat::Rect& r, uint32_t pixel) {
  drawer_.fillRect(r, pixel);
}

void SDKConnection::imageRect(const plat::Rect& r, const void* pixels) {
  drawer_.imageRect(r, pixels, nullptr);
}

void SDKConnection::imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) {
  drawer_.imageRect(r, pixels, pf);
}

void SDKConnection::imageRect(const plat::Rect& r, const void* pixels, int sourceStride) {
  drawer_.imageRect(r, pixels, sourceStride);
}

void SDKConnection::copyRect(const plat::Rect& r, int srcX, int srcY) {
  drawer_.copyRect(r, srcX, srcY);
}

const rfb::PixelFormat* SDKConnection::directFormat(const plat::Rect& r) {
  return drawer_.directFormat(r);
}

uint8_t* SDKConnection::lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf,
                                   int* strideBytes) {
  return drawer_.lockDirect(r, pf, strideBytes);
}

void SDKConnection::unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) {
  drawer_.unlockDirect(r, memory, written);
}

// ---- Input -----------------------------------------------------------------

bool SDKConnection::serverEnabled(const char* extensionName) const {
  return cp.peerEnabledExtensions.count(extensionName) != 0;
}

void SDKConnection::keyEvent(bool down, uint32_t keysym) {
  // noteInputSent is only called for events that actually go out; the event is handed to the
  // dispatcher.
  if (!inputAllowed() || !viewer_->parameters().sendKeyEvents.getValue()) return;
  viewer_->noteInputSent();
  keyEventDispatcher_.dispatchKeyEvent(new RFBKeyEvent(keysym, down));
}

void SDKConnection::deviceKeyOrKeyEvent(bool down, uint32_t keysym) {
  if (!inputAllowed() || !viewer_->parameters().sendKeyEvents.getValue()) return;
  // The device-key path is tried first; if the extension is not enabled, device keys are off, or
  // the keysym is not sent as a device key, it falls back to an ordinary key event, which checks
  // the gates again.
  if (deviceKeysEnabled_ && serverEnabled(deviceExtension_.getName()) &&
      deviceExtension_.sendKeysymAsDeviceKey(keysym, down))
    return;
  keyEvent(down, keysym);
}

void SDKConnection::deviceKeyEvent(uint8_t code, uint32_t value, bool down) {
  if (!inputAllowed() || !viewer_->parameters().sendKeyEvents.getValue()) return;
  // Dropped silently when the server has not enabled the device extension or device keys are off.
  if (!serverEnabled(deviceExtension_.getName()) || !deviceKeysEnabled_) return;
  deviceExtension_.sendDeviceKey(code, value, down);
}

void SDKConnection::pointerEvent(int32_t buttonMask, uint16_t x, uint16_t y) {
  if (!inputAllowed()) return;
  const plat::Point p(x, y);
  // With no buttons held, points outside the display are ignored and previousButtonMask_ is not
  // updated; once a button is down, outside points are accepted and clamped.
  if (previousButtonMask_ == 0 && !displayRect_.contains(p)) return;
  // Mode 0 sends nothing; modes 1 and 3 drop moves that have no button held before or now.
  const bool movesWithoutButtonsDropped = pointerMode_ == 1 || pointerMode_ == 3;
  if (pointerMode_ != 0 && viewer_->parameters().sendPointerEvents.getValue() &&
      !(movesWithoutButtonsDropped && buttonMask == 0 && previousButtonMask_ == 0)) {
    // Example: display (100,50)-(900,650), point (950,40) while dragging: x = min(950,899)-100 =
    // 799, y = max(40,50)-50 = 0, giving (799,0) in desktop coordinates.
    const plat::Point clamped(
        std::min(std::max(p.x, displayRect_.tl.x), displayRect_.br.x - 1) - displayRect_.tl.x,
        std::min(std::max(p.y, displayRect_.tl.y), displayRect_.br.y - 1) - displayRect_.tl.y);
    viewer_->noteInputSent();
    pressTranslator_.pointerEvent(clamped, buttonMask, false);
  }
  // Recorded even when the event was not sent, so the next event still tests against the current
  // button state.
  previousButtonMask_ = buttonMask;
}

void SDKConnection::clientCutText(const char* text, int32_t length) {
  // A negative length, or a positive length with null text, is rejected; a zero length with null
  // text sends an empty text.
  if (!inputAllowed() || length < 0 || (length > 0 && !text)) return;
  rfb::CMsgWriter* writer = getWriter();
  if (!writer) return;
  // A terminated, writable copy lets the conversion work without touching the application's
  // buffer; the length sent is the original one.
  std::vector<char> copy(text, text + length);
  copy.push_back('\0');
  viewer_->convertOutgoingClipboardText(copy.data(), length);
  writer->writeClientCutText(copy.data(), length);
}

void SDKConnection::touchEvent(const std::vector<QovTouchDescriptor>&) {
  if (!inputAllowed()) return;
  // Touch input is unsupported, so the attempt sets an error and closes the session.
  vlog.error("Application attempted to send touch event, but this session doesn't support them");
  viewer_->setError(QovViewerErrorNoProtocolSupport);
  close(nullptr);
}

void SDKConnection::transmitTouchEvent(const std::vector<QovTouchDescriptor>&, bool) {}

void SDKConnection::lostFocus() {
  // Releases held touch points without checking inputAllowed.
  touchPoints_.release();
}

// ---- Device settings and pointer filters -----------------------------------

void SDKConnection::deviceSetting(uint32_t id, uint32_t value) {
  // Values are cast to int32_t, so values above INT32_MAX wrap to negative; unknown ids are
  // ignored.
  switch (id) {
    case 1:
      // pointerEvent reads this on every event; 0 turns pointer input off.
      pointerMode_ = static_cast<int32_t>(value);
      break;
    case 2:
      deviceRateLimit_ = static_cast<int32_t>(value);
      applyPointerRateLimit();
      break;
    case 3:
      deviceKeysEnabled_ = value != 0;
      break;
    case 4:
      touchPressEnabled_ = value != 0;
      applyTouchPressSettings();
      break;
    case 5:
      updates_.setDeviceRequestsAtStart(value != 0);
      break;
    default:
      break;
  }
}

void SDKConnection::applyPointerRateLimit() {
  // The parameter's limit and the device's limit both go to the limiter, which decides how they
  // combine.
  rateLimit_.applyLimit(viewer_->parameters().pointerRateLimit.getInt(), deviceRateLimit_);
}

void SDKConnection::applyTouchPressSettings() {
  ViewerParameters& params = viewer_->parameters();
  pressTranslator_.applySettings(touchPressEnabled_, params.touchPressTimeout.getInt(),
                                 params.touchPressDragDistance.getInt());
}

// ---- Server-side scaling ---------------------------------------------------

void SDKConnection::applyServerSideScaling() {
  // Runs both on application changes and when the server enables the extension, so settings made
  // earlier are sent at that point.
  if (!serverEnabled(serverSideScalingExtension_.getName())) return;
  rfb::CMsgWriter* writer = getWriter();
  if (!writer) return;
  const ServerSideScalingSettings& s = viewer_->serverSideScaling();
  serverSideScalingExtension_.writeSetScaling(writer, static_cast<uint32_t>(s.first),
                                              static_cast<uint32_t>(s.second), s.flag);
}

// The argument is ignored; the viewer's stored settings are sent.
void SDKConnection::setServerSideScaling(const ServerSideScalingSettings&) {
  applyServerSideScaling();
}

void SDKConnection::serverSideScalingEnabled(rfb::CConnection*, rfb::ServerSideScalingExtension*,
                                             bool enabled) {
  if (enabled) applyServerSideScaling();
}

// ---- Properties ------------------------------------------------------------

int32_t SDKConnection::integerProperty(QovViewerProperty key) {
  // Desktop geometry reads 0 until the state is Normal with no skin fetch pending.
  const bool desktopKnown = getState() == Normal && !skinFetchPending_;
  switch (key) {
    case QovViewerPropertyInputAllowed:
      return inputAllowed() ? 1 : 0;
    case QovViewerPropertyProtocolMajorVersion:
      return cp.versionMajor;
    case QovViewerPropertyProtocolMinorVersion:
      return cp.versionMinor;
    case QovViewerPropertyDesktopWidth:
      return desktopKnown ? displayRect_.width() : 0;
    case QovViewerPropertyDesktopHeight:
      return desktopKnown ? displayRect_.height() : 0;
    case QovViewerPropertyDesktopLeft:
      return desktopKnown ? displayRect_.tl.x : 0;
    case QovViewerPropertyDesktopTop:
      return desktopKnown ? displayRect_.tl.y : 0;
    case QovViewerPropertyLineSpeed:
      return lineSpeedProperty(estimator);
    case QovViewerPropertySecurityType:
      // 0 while the viewer is not running or no security type has been built yet.
      return viewer_->isRunning() && getSecurity() ? getSecurity()->getType() : 0;
    case QovViewerPropertyLastEncoding:
      return lastEncoding_;
    case QovViewerPropertyPointerMode:
      // Any nonzero mode reads as 1.
      return pointerMode_ != 0 ? 1 : 0;
    default:
      return 0;
  }
}

char* SDKConnection::textProperty(QovViewerProperty key) {
  switch (key) {
    case QovViewerPropertyDesktopName:
      // A new copy that the caller frees.
      return plat::duplicateString(cp.desktopName.c_str());
    case QovViewerPropertyBearerName:
    case QovViewerPropertyBearerFullName:
    case QovViewerPropertyBearerDescription:
    case QovViewerPropertyBearerVersion:
      if (!bearerLoader_) return nullptr;
      // The first bearer key maps to bearer property 0, the next ones to 1, 2 and 3.
      return takeBearerText(bearerLoader_->getBearerProperty(
          static_cast<QovBearerProperty>(key - QovViewerPropertyBearerName)));
    case QovViewerPropertyBearerConnectionProperty1:
    case QovViewerPropertyBearerConnectionProperty2:
    case QovViewerPropertyBearerConnectionProperty3:
      if (!bearerSocket_.hasConnection()) return nullptr;
      return takeBearerText(bearerSocket_.getProperty(
          static_cast<QovBearerProperty>(key - QovViewerPropertyBearerConnectionProperty1 + 1)));
    default:
      // Other keys go to the security texts, which give null for keys they do not know.
      return securityTextProperty(key);
  }
}

}  // namespace qovviewersdk
