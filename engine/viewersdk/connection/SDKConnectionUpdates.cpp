// Updates, drawing, input and properties of the SDK connection.
#include "viewersdk/connection/SDKConnection.h"

#include "rfb/Cursor.h"

namespace qovviewersdk {

void SDKConnection::setDesktopSize(int width, int height) {
  rfb::CConnWithTiming::setDesktopSize(width, height);
}

void SDKConnection::framebufferUpdateStart() {}

void SDKConnection::framebufferUpdateEnd() {}

void SDKConnection::endRect(const plat::Rect& r, int encoding) {
  rfb::CConnWithTiming::endRect(r, encoding);
}

void SDKConnection::setColourMapEntries(int, int) {
  translator_.colourMapChanged();
}

void SDKConnection::serverCutText(const char*, int) {}

void SDKConnection::setCursor(rfb::Cursor* cursor) {
  delete cursor;
}

void SDKConnection::fillRect(const plat::Rect&, uint32_t) {}

void SDKConnection::imageRect(const plat::Rect&, const void*) {}

void SDKConnection::imageRect(const plat::Rect&, const void*, const rfb::PixelFormat*) {}

void SDKConnection::imageRect(const plat::Rect&, const void*, int) {}

void SDKConnection::copyRect(const plat::Rect&, int, int) {}

bool SDKConnection::clientMayChoosePixelFormat() const {
  return true;
}

void SDKConnection::applyPixelFormatChoice() {}

void SDKConnection::enableDisplayUpdates(bool) {}

void SDKConnection::setServerSideScaling(const ServerSideScalingSettings&) {}

void SDKConnection::keyEvent(bool, uint32_t) {}

void SDKConnection::deviceKeyEvent(uint8_t, uint32_t, bool) {}

void SDKConnection::deviceKeyOrKeyEvent(bool, uint32_t) {}

void SDKConnection::pointerEvent(int32_t, uint16_t, uint16_t) {}

void SDKConnection::clientCutText(const char*, int32_t) {}

void SDKConnection::touchEvent(const std::vector<QovTouchDescriptor>&) {}

void SDKConnection::lostFocus() {}

void SDKConnection::frameBufferUpdateRequest(const plat::Rect*, bool, bool) {}

int32_t SDKConnection::integerProperty(QovViewerProperty) {
  return 0;
}

char* SDKConnection::textProperty(QovViewerProperty key) {
  return securityTextProperty(key);
}

void SDKConnection::deviceSetting(uint32_t, uint32_t) {}

void SDKConnection::serverSideScalingEnabled(rfb::CConnection*, rfb::ServerSideScalingExtension*,
                                             bool) {}

void SDKConnection::transmitTouchEvent(const std::vector<QovTouchDescriptor>&, bool) {}

void SDKConnection::chooseRequestMode() {
  requestModeStale_ = false;
}

void SDKConnection::applyPointerRateLimit() {}

void SDKConnection::applyTouchPressSettings() {}

void SDKConnection::requestUpdates(bool, bool) {}

void SDKConnection::formatChangeAcknowledged() {}

void SDKConnection::relayout(const plat::Point*) {}

}  // namespace qovviewersdk
