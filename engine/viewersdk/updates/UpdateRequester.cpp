/*
 * Tracks the request cycle in flags and two counters and writes its messages through Connection.
 * requestUpdate is the single path for ordinary requests. It first flushes a pending SetEncodings,
 * then a deferred pixel format, then writes or defers the whole-desktop request. updateStarted and
 * updateEnded drive the next request by the mode, which chooseRequestMode settles at the first
 * update start after the mode went stale.
 */
#include "viewersdk/updates/UpdateRequester.h"

#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "rfb/EncodingNames.h"
#include "viewersdk/params/ViewerParameters.h"

namespace qovviewersdk {

namespace {

const plat::LogSource vlog("SDKConnection");

}  // namespace

UpdateRequester::UpdateRequester(Connection* connection) : connection_(connection) {}

void UpdateRequester::sendForcedRequest(const plat::Rect& r) {
  writeRequest(r, false, true);
}

void UpdateRequester::writeRequest(const plat::Rect& r, bool incremental, bool extraFlag) {
  // Set for forced requests too, so changePixelFormat knows that an update in the old format may
  // still come.
  requested_ = true;
  connection_->writeUpdateRequest(r, incremental, extraFlag);
}

void UpdateRequester::requestUpdate(bool incremental) {
  // While the format change Sync is unanswered no request goes out; formatChangeAcknowledged asks
  // again.
  if (formatChangeSyncPending_) return;

  if (encodingRequestPending_) {
    const int preferred = connection_->preferredEncoding();
    const char* name = rfb::encodingName(preferred);
    vlog.info("Requesting %s encoding", name ? name : "unknown");
    connection_->writeSetEncodings(preferred);
    encodingRequestPending_ = false;
    const bool lossy = rfb::encodingIsLossy(preferred);
    // Switching between a lossy and a lossless encoding asks for the whole picture afresh.
    if (lossy != lastEncodingLossy_) incremental = false;
    lastEncodingLossy_ = lossy;
  }

  // Applied only once every request sent has had its update begin, so no update in the old format
  // is still owed.
  if (pixelFormatChangePending_ && updatesStarted_ == requestsSent_) {
    connection_->applyPixelFormat();
    incremental = false;
    pixelFormatChangePending_ = false;
  }

  const plat::Rect whole = connection_->wholeDesktop();
  if (connection_->serverSupportsSync()) {
    writeRequest(whole, incremental, false);
    return;
  }
  // Without Sync, a format change still waiting holds back the request; updateEnded tries again.
  if (pixelFormatChangePending_) return;
  // Example: with 3 requests sent and 2 updates begun, one update is owed, so this request is
  // deferred until the next update ends.
  if (requestsSent_ <= updatesStarted_) {
    requestDeferred_ = false;
    ++requestsSent_;
    writeRequest(whole, incremental, false);
  } else {
    requestDeferred_ = true;
  }
}

void UpdateRequester::requestUpdates(bool incremental, bool forced) {
  if (!forced && !connection_->displayUpdatesEnabled()) return;
  requestUpdate(incremental);
}

void UpdateRequester::enableDisplayUpdates(bool enable, bool wasEnabled) {
  if (enable)
    requestUpdates(false, !wasEnabled);
  else if (wasEnabled)
    sendForcedRequest(connection_->wholeDesktop());
}

void UpdateRequester::updateStarted() {
  ++updatesStarted_;
  if (requestModeStale_) chooseRequestMode();
  if (requestAtUpdateEnd_ == 0 && !pixelFormatChangePending_) requestUpdates(true, false);
}

void UpdateRequester::updateEnded() {
  if (requestAtUpdateEnd_ == 1 || pixelFormatChangePending_ || requestDeferred_)
    requestUpdates(true, false);
}

void UpdateRequester::chooseRequestMode() {
  switch (connection_->requestUpdatesEvent()) {
    case ViewerParameters::kRequestAtUpdateStart:
      requestAtUpdateEnd_ = 0;
      break;
    case ViewerParameters::kRequestAtUpdateEnd:
      requestAtUpdateEnd_ = 1;
      break;
    default:
      // Any other value follows the device's setting: requests at update start when it asks for
      // that, else at the end.
      requestAtUpdateEnd_ = deviceRequestsAtStart_ ? 0 : 1;
      break;
  }
  requestModeStale_ = false;
}

void UpdateRequester::setDeviceRequestsAtStart(bool atStart) {
  deviceRequestsAtStart_ = atStart;
  requestModeStale_ = true;
}

void UpdateRequester::changePixelFormat() {
  if (formatChangeSyncPending_) return;
  if (!requested_) {
    // Nothing asked for yet, so no update can come in the old format.
    connection_->applyPixelFormat();
    return;
  }
  if (connection_->serverSupportsSync()) {
    sendForcedRequest(connection_->wholeDesktop());
    vlog.verbose("Sending format change sync");
    connection_->writeSync(kFormatChangeSyncId, false);
    formatChangeSyncPending_ = true;
  } else {
    pixelFormatChangePending_ = true;
  }
}

void UpdateRequester::formatChangeAcknowledged() {
  vlog.verbose("Received format change ack");
  // An ack with no change pending breaks the request cycle's state, so it is treated as a protocol
  // error.
  if (!formatChangeSyncPending_) throw plat::Exception("Unexpected Sync ack for format change");
  formatChangeSyncPending_ = false;
  connection_->applyPixelFormat();
  requestUpdates(false, false);
}

}  // namespace qovviewersdk
