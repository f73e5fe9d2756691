// qovviewersdk::UpdateRequester: decides when the engine's connection asks
// the server for framebuffer updates, and what goes before each request
// (SetEncodings, SetPixelFormat).
//
// Flow control: against a server without Sync at most one requested update
// is outstanding -- a request made while an update is still owed is
// deferred to the next update's end. With Sync every request is written at
// once. The request mode says whether the next incremental request leaves
// when an update starts (0) or when it ends (1).
//
// A pixel-format change made before any request was written goes out at
// once: no update can come in the old format. After one, with Sync it sends
// a forced request and the format change Sync, and applies the format when
// the server acknowledges it; without Sync it is applied by the first
// ordinary request made once every requested update has begun. Either way
// the request that follows asks for the whole desktop. A preferred encoding
// whose lossiness differs from the last one requested also makes the next
// request non-incremental.
//
// Owned by the connection, which it reaches through Connection (not
// owned). Viewer thread only.
#ifndef QOVVIEWERSDK_UPDATEREQUESTER_H
#define QOVVIEWERSDK_UPDATEREQUESTER_H

#include <cstdint>

#include "plat/Rect.h"

namespace qovviewersdk {

class UpdateRequester {
 public:
  // The Sync id of the pixel-format change.
  static constexpr uint32_t kFormatChangeSyncId = 0xF023A7C4;

  // What the requester needs of its connection. The write operations
  // write one message each; their failures pass out.
  class Connection {
   public:
    virtual ~Connection() {}
    virtual bool serverSupportsSync() const = 0;
    virtual bool displayUpdatesEnabled() const = 0;
    // (0, 0) to the frame buffer's width and height.
    virtual plat::Rect wholeDesktop() const = 0;
    // The "PreferredEncoding" number and the "RequestUpdatesEvent" value
    // (ViewerParameters::RequestUpdatesEvent).
    virtual int preferredEncoding() const = 0;
    virtual int requestUpdatesEvent() const = 0;
    // SetEncodings with `preferred` first.
    virtual void writeSetEncodings(int preferred) = 0;
    // Puts the chosen pixel format in place and writes SetPixelFormat.
    virtual void applyPixelFormat() = 0;
    virtual void writeUpdateRequest(const plat::Rect& r, bool incremental, bool extraFlag) = 0;
    virtual void writeSync(uint32_t id, bool ack) = 0;
  };

  explicit UpdateRequester(Connection* connection);

  UpdateRequester(const UpdateRequester&) = delete;
  UpdateRequester& operator=(const UpdateRequester&) = delete;

  // A non-incremental request for r with the extra flag, written at once.
  void sendForcedRequest(const plat::Rect& r);
  // The ordinary request for the whole desktop, as described above.
  void requestUpdate(bool incremental);
  // requestUpdate, unless display updates are disabled and not `forced`.
  void requestUpdates(bool incremental, bool forced);

  // The application turned display updates on or off; `wasEnabled` is the
  // setting until now. On: a whole non-incremental update is asked for.
  // Off (from on): a forced request for the whole desktop.
  void enableDisplayUpdates(bool enable, bool wasEnabled);

  // An update begins: counts it, chooses the mode when stale, and in mode 0
  // asks for the next one (unless a format change waits).
  void updateStarted();
  // An update ended: asks for the next one in mode 1, and when a format
  // change or a deferred request waits.
  void updateEnded();

  // Chooses the mode from "RequestUpdatesEvent" and the device's wish.
  void chooseRequestMode();
  // "RequestUpdatesEvent" changed: the mode is chosen again at the next
  // update start.
  void requestModeChanged() { requestModeStale_ = true; }
  // The device's setting 5.
  void setDeviceRequestsAtStart(bool atStart);
  // SetEncodings goes before the next request.
  void encodingChanged() { encodingRequestPending_ = true; }

  // The application chose a pixel format different from the current one,
  // in the normal state: applied at once while no request was written,
  // else as above. Nothing while a format change Sync is outstanding.
  void changePixelFormat();
  // The server acknowledged the format change Sync: applies the format and
  // asks for the whole desktop. Throws plat::Exception when no change was
  // waiting for it.
  void formatChangeAcknowledged();

  // The two flags as the connection sets them directly (true: as
  // encodingChanged and requestModeChanged).
  bool& encodingRequestFlag() { return encodingRequestPending_; }
  bool& requestModeStaleFlag() { return requestModeStale_; }

  bool encodingRequestPending() const { return encodingRequestPending_; }
  bool formatChangeSyncPending() const { return formatChangeSyncPending_; }
  bool pixelFormatChangePending() const { return pixelFormatChangePending_; }
  int requestAtUpdateEnd() const { return requestAtUpdateEnd_; }
  bool requestModeStale() const { return requestModeStale_; }
  bool requestDeferred() const { return requestDeferred_; }
  uint32_t updatesStarted() const { return updatesStarted_; }
  uint32_t requestsSent() const { return requestsSent_; }

 private:
  // Writes an update request and notes that one was.
  void writeRequest(const plat::Rect& r, bool incremental, bool extraFlag);

  Connection* const connection_;
  bool encodingRequestPending_ = false;
  bool lastEncodingLossy_ = true;
  bool formatChangeSyncPending_ = false;
  bool pixelFormatChangePending_ = false;
  int requestAtUpdateEnd_ = 0;  // 0: request at update start; 1: at its end
  bool requestModeStale_ = true;
  bool deviceRequestsAtStart_ = false;
  // Any update request written (ordinary or forced).
  bool requested_ = false;
  // Without Sync: requests written and updates begun; requestsSent_ never
  // runs ahead of updatesStarted_ by more than one.
  uint32_t updatesStarted_ = 0;
  uint32_t requestsSent_ = 0;
  bool requestDeferred_ = false;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_UPDATEREQUESTER_H
