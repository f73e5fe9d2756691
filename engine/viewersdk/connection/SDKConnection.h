// qovviewersdk::SDKConnection: the engine's RFB connection. One exists per
// session: the viewer's connection loop has it made on the viewer thread
// (QovViewerImplUNIX::createSessionConnection), starts it
// (startConnecting), runs its protocol reader until it ends and destroys
// it.
//
// It reads and writes through its bearer socket's streams, builds the
// security types and answers their questions (credentials, server
// identity, passphrase, private key) through the application's callbacks,
// draws into the application's frame buffer through the viewer's lock and
// unlock callbacks, sends the application's input, and runs the watchdog,
// the disconnection linger and the skin-fetch handshake. It registers
// itself with its viewer (QovViewerImplBase::setConnection) for as long as
// it exists, and attaches the viewer's application extensions.
//
// The viewer is not owned and must outlive the connection; so must the
// viewer thread's plat::TimerManager, which its timers join. Everything
// runs on the viewer thread.
#ifndef QOVVIEWERSDK_SDKCONNECTION_H
#define QOVVIEWERSDK_SDKCONNECTION_H

#include <cstdint>
#include <memory>
#include <vector>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "crypto/RsaPrivateKeyGetter.h"
#include "plat/ConfigParameter.h"
#include "plat/LogSource.h"
#include "plat/Rect.h"
#include "plat/Timer.h"
#include "plat/TimerManager.h"
#include "qov/CSecurityRA2Rev.h"
#include "qov/PointerPressTouchTranslator.h"
#include "qov/PointerRateLimit.h"
#include "rfb/protocol/CConnWithTiming.h"
#include "rfb/protocol/CSecurity.h"
#include "rfb/protocol/EncoderConfigExtension.h"
#include "rfb/protocol/IdentityVerifier.h"
#include "rfb/protocol/ServerSideScalingExtension.h"
#include "rfb/protocol/WatchdogConfigurationExtension.h"
#include "viewersdk/PixelFormatTranslator.h"
#include "viewersdk/TranslatorHost.h"
#include "viewersdk/connection/VersionInfoExtension.h"
#include "viewersdk/keys/DeviceExtension.h"
#include "viewersdk/keys/KeyEventDispatcher.h"
#include "viewersdk/socket/BearerSocket.h"
#include "viewersdk/touch/TouchEventTransmitter.h"
#include "viewersdk/touch/TouchPointList.h"
#include "viewersdk/updates/FrameDrawer.h"
#include "viewersdk/updates/UpdateRequester.h"
#include "viewersdk/viewer/ExtensionMessageReadBuffer.h"
#include "viewersdk/viewer/ViewerConnection.h"

class QovViewerImplBase;

namespace bearerloader {
class BearerLoader;
}

namespace qovviewersdk {

class ViewerParameters;

class SDKConnection : public rfb::CConnWithTiming,
                      public DeviceExtension::Callbacks,
                      public rfb::UserPasswdPrompt,
                      public rfb::IdentityVerifier,
                      public qov::CSecurityRA2Rev::RA2RevCallback,
                      public plat::Timer::Callback,
                      public plat::ParameterChangedCallback,
                      public crypto::RsaPrivateKeyGetter,
                      public rfb::ServerSideScalingExtension::Callback,
                      public rfb::WatchdogConfigurationExtension::Callback,
                      public ViewerConnection,
                      public TranslatorHost,
                      public KeyEventDispatcher::Connection,
                      private TouchEventTransmitter {
 public:
  // Sync ids this connection writes.
  static constexpr uint32_t kWatchdogPingId = 0x3A7C4D09;
  static constexpr uint32_t kFormatChangeSyncId = 0xF023A7C4;

  // On the viewer thread, whose timer manager must exist. Registers with
  // the viewer and attaches the extensions; the connection then waits for
  // the server's version. `logger` goes to the scaling and watchdog
  // extensions; `clock` (null: monotonic) times the line-speed estimator.
  SDKConnection(QovViewerImplBase* viewer, plat::Logger* logger,
                plat::TimerManager::Clock* clock = nullptr);
  // Closes without a reason, detaches every extension (an application
  // extension the server had enabled hears that it is disabled first),
  // unregisters from the viewer and destroys the bearer connection. Never
  // throws.
  ~SDKConnection() override;

  SDKConnection(const SDKConnection&) = delete;
  SDKConnection& operator=(const SDKConnection&) = delete;

  // Loads the bearer named by the command string's "t" field, creates its
  // connection and starts establishing it. Throws BearerException
  // ("StartConnecting" with 11 when no bearer is registered under the name,
  // "CreateConnection", "Establish") and BearerCache::LoadException.
  void startConnecting();

  BearerSocket& bearerSocket() { return bearerSocket_; }
  QovViewerImplBase* viewer() const { return viewer_; }
  // The viewer's parameter set.
  ViewerParameters& getParameters();

  // A credentials or passphrase answer from the application is awaited.
  bool awaitingApplication() const;

  // Input is allowed: normal state, no skin fetch pending and the session
  // progress is 0xF000.
  bool inputAllowed() const;

  // Writes one extension message named after `extension`.
  void sendExtensionMessage(rfb::Extension* extension, const uint8_t* data, int32_t length);

  // ---- rfb::CConnection ----------------------------------------------
  void peerExtensionState(const char* name, bool enabled) override;
  void sync(uint32_t id, bool ack) override;
  void serverInit() override;
  void protocolVersionChosen() override;
  rfb::CSecurity* createSecurity(int secType) override;
  rfb::IdentityVerifier* getIdentityVerifier() override { return this; }
  // First releases the touch points (when input is allowed), then the
  // connection's orderly close.
  void close(const char* reason) override;
  // Starts the linger timer on Closed, stops it on Invalid.
  void stateChanging(int newState) override;

  // ---- Handler operations of updates and drawing (SDKConnectionUpdates) --
  void setDesktopSize(int width, int height) override;
  void framebufferUpdateStart() override;
  void framebufferUpdateEnd() override;
  void endRect(const plat::Rect& r, int encoding) override;
  void setColourMapEntries(int first, int count) override;
  void serverCutText(const char* text, int length) override;
  void setCursor(rfb::Cursor* cursor) override;
  void fillRect(const plat::Rect& r, uint32_t pixel) override;
  void imageRect(const plat::Rect& r, const void* pixels) override;
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override;
  // Pixels in the connection's format, rows `sourceStride` pixels apart.
  void imageRect(const plat::Rect& r, const void* pixels, int sourceStride);
  void copyRect(const plat::Rect& r, int srcX, int srcY) override;
  const rfb::PixelFormat* directFormat(const plat::Rect& r) override;
  uint8_t* lockDirect(const plat::Rect& r, const rfb::PixelFormat& pf, int* strideBytes) override;
  void unlockDirect(const plat::Rect& r, uint8_t* memory, bool written) override;

  // ---- ViewerConnection ----------------------------------------------
  bool acceptsInput() const override { return inputAllowed(); }
  bool clientMayChoosePixelFormat() const override;
  void serverInitFinish() override;
  void onConnectEndCallback(QovBearerError result) override;
  void onReadEndCallback(qov::IBuffer* buffer, size_t count) override;
  void onWriteEndCallback(qov::IBuffer* buffer, size_t count) override;
  void setServerRejected(bool rejected) override;
  void passphraseValidationResult(bool valid) override;
  void skinFetchingComplete() override;
  void applyPixelFormatChoice() override;
  void enableDisplayUpdates(bool enable) override;
  void setServerSideScaling(const ServerSideScalingSettings& settings) override;
  void keyEvent(bool down, uint32_t keysym) override;
  void deviceKeyEvent(uint8_t code, uint32_t value, bool down) override;
  void deviceKeyOrKeyEvent(bool down, uint32_t keysym) override;
  void pointerEvent(int32_t buttonMask, uint16_t x, uint16_t y) override;
  void clientCutText(const char* text, int32_t length) override;
  void touchEvent(const std::vector<QovTouchDescriptor>& touches) override;
  void lostFocus() override;
  void frameBufferUpdateRequest(const plat::Rect* area, bool incremental, bool forced) override;
  QovViewerError sendExtensionMessage(QovExtension extension, const uint8_t* data,
                                      int32_t length) override;
  ExtensionMessageReadBuffer* extensionReadBuffer() override { return extensionReadBuffer_.get(); }
  // Also plat::ParameterChangedCallback.
  void parameterChanged(plat::ConfigParameter* parameter) override;
  int32_t integerProperty(QovViewerProperty key) override;
  char* textProperty(QovViewerProperty key) override;

  // ---- plat::Timer::Callback -----------------------------------------
  // The watchdog and linger timers (handleTimeout); false for others.
  bool timerExpired(plat::Timer* timer) override;
  bool handleTimeout(plat::Timer* timer);

  // ---- DeviceExtension::Callbacks ------------------------------------
  void flipModeChanged() override;
  void deviceInformation(char*& first, char*& second, char*& third) override;
  void deviceSetting(uint32_t id, uint32_t value) override;

  // ---- Security questions --------------------------------------------
  int verify(int securityType, int keyLength, const uint8_t* keyBytes) override;
  void getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) override;
  void getPrivateKey(crypto::RsaPrivateKey& key) override;
  // "AuthenticateServer".
  bool isPassphraseRequired() override;
  void validatePassphrase(qov::CSecurityRA2Rev* security, const char* passphrase) override;

  // The texts of the security handshake and the device (server key and
  // signature, device information, server operating system) as new[]
  // copies; null for other keys or when not known.
  char* securityTextProperty(QovViewerProperty key);

  // ---- Extension callbacks -------------------------------------------
  void serverSideScalingEnabled(rfb::CConnection* conn, rfb::ServerSideScalingExtension* ext,
                                bool enabled) override;
  void watchdogConfigurationEnabled(rfb::CConnection* conn,
                                    rfb::WatchdogConfigurationExtension* ext,
                                    bool enabled) override;

  // ---- TranslatorHost ------------------------------------------------
  const rfb::PixelFormat& connectionPixelFormat() const override { return cp.pixelFormat; }
  rfb::ColourMap* connectionColourMap() const override;
  const rfb::PixelFormat& frameBufferFormat() const override;
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason reason) override;
  void unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                       QovViewerLockRectangleReason reason) override;

  // ---- KeyEventDispatcher::Connection --------------------------------
  rfb::CMsgWriter* keyEventWriter() override { return getWriter(); }

  // ---- Layout ----------------------------------------------------------
  const plat::Rect& frameRect() const { return frameRect_; }
  const plat::Rect& displayRect() const { return displayRect_; }
  bool skinFetchPending() const { return skinFetchPending_; }

  // Watchdog state, for tests and properties.
  int32_t pingsSent() const { return pingsSent_; }
  bool watchdogRunning() const { return watchdogTimer_.isStarted(); }
  bool lingerRunning() const { return lingerTimer_.isStarted(); }

 private:
  // TouchEventTransmitter: the engine's sessions refuse touch events.
  void transmitTouchEvent(const std::vector<QovTouchDescriptor>& points, bool release) override;

  // Initialisation completed once no skin fetch is pending.
  void serverInitImpl();
  // frameRect and displayRect become the whole desktop; no skin face.
  void layoutWithoutSkinFace();
  void skinHasChanged();
  void restartWatchdog();
  void sendWatchdogConfigurationToServer();
  void sendEncoderConfiguration();
  void connectPointerFilters();
  void failStartConnecting(const char* step, QovBearerError error);

  QovViewerImplBase* const viewer_;
  bearerloader::BearerLoader* bearerLoader_;
  BearerSocket bearerSocket_;

  // Layout: the frame presented to the application and the part of it
  // that shows the server desktop. All zero until initialisation.
  plat::Rect frameRect_;
  plat::Rect displayRect_;

  PixelFormatTranslator translator_;
  KeyEventDispatcher keyEventDispatcher_;
  DeviceExtension deviceExtension_;
  rfb::EncoderConfigExtension encoderConfigExtension_;
  VersionInfoExtension versionInfoExtension_;
  rfb::ServerSideScalingExtension serverSideScalingExtension_;
  rfb::WatchdogConfigurationExtension watchdogExtension_;

  plat::Timer watchdogTimer_;
  int32_t pingsSent_;
  // Copy of the server's identity key shown to the application.
  std::vector<uint8_t> serverSignature_;

  bool skinFetchPending_;
  qov::CSecurityRA2Rev* passphraseRequester_;
  // 0 accepted, 1 rejected, 2 not asked yet, 3 waiting for the application.
  int32_t identityVerdict_;
  std::unique_ptr<char[]> deviceInformation_[3];
  std::unique_ptr<ExtensionMessageReadBuffer> extensionReadBuffer_;
  plat::Timer lingerTimer_;
  const int32_t lingerTimeout_;

  // Updates, drawing and input.
  // What the update requester and the drawer reach of this connection.
  class UpdateLink : public UpdateRequester::Connection, public FrameDrawer::Host {
   public:
    explicit UpdateLink(SDKConnection* connection) : connection_(connection) {}
    bool serverSupportsSync() const override;
    bool displayUpdatesEnabled() const override;
    plat::Rect wholeDesktop() const override;
    int preferredEncoding() const override;
    int requestUpdatesEvent() const override;
    void writeSetEncodings(int preferred) override;
    void applyPixelFormat() override;
    void writeUpdateRequest(const plat::Rect& r, bool incremental, bool extraFlag) override;
    void writeSync(uint32_t id, bool ack) override;
    int desktopWidth() const override;
    int desktopHeight() const override;
    const plat::Rect& displayArea() const override;
    void pixelsDrawn(uint64_t pixels) override;

   private:
    SDKConnection* const connection_;
  };

  int32_t previousButtonMask_ = 0;
  int32_t lastEncoding_ = 0;
  int32_t pointerMode_ = 2;
  bool deviceKeysEnabled_ = true;
  bool touchPressEnabled_ = false;
  int32_t deviceRateLimit_ = 0;
  qov::PointerRateLimit rateLimit_;
  qov::PointerPressTouchTranslator pressTranslator_;
  TouchPointList touchPoints_{this};
  UpdateLink updateLink_{this};
  UpdateRequester updates_{&updateLink_};
  FrameDrawer drawer_{this, &translator_, &updateLink_};
  // The requester's flags, set directly by the initialisation and the
  // parameter reactions.
  bool& encodingRequestPending_{updates_.encodingRequestFlag()};
  bool& requestModeStale_{updates_.requestModeStaleFlag()};

  // Operations the rest of the connection calls; defined with the updates.
  void chooseRequestMode();
  void applyPointerRateLimit();
  void applyTouchPressSettings();
  void requestUpdates(bool incremental, bool forced);
  // Ack of the format-change Sync from the server.
  void formatChangeAcknowledged();
  // Lays out again, keeping the picture of `keep` (null: the new size).
  void relayout(const plat::Point* keep);
  // Ends the initialisation: applies a pixel format the application chose
  // before it, then asks for the first whole update when display updates
  // are enabled.
  void requestFirstUpdate();
  // The pixel format the connection should use: the application's choice
  // when it made one and the server's own format is true colour, else the
  // server's.
  rfb::PixelFormat chooseFormat() const;
  void applyServerSideScaling();
  bool serverEnabled(const char* extensionName) const;
  // ViewerConnection: SetEncodings goes again before the next request.
  void cursorDeliveryChanged() override;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_SDKCONNECTION_H
