/*
 * The engine's RFB client connection for one viewer session. The constructor registers the
 * connection with the viewer, adds the built-in and application extensions, and plugs the bearer
 * socket's streams into the protocol. startConnecting then loads the bearer named by the command
 * string and establishes it, with bearer completions forwarded back to the socket. After
 * ServerInit, pointer filters and the watchdog are set up, and serverInitImpl runs at once or
 * after a pending skin fetch, then dispatches ServerInitFinish. Parameter changes, Sync acks and
 * timers adjust the live session, and the destructor undoes the registrations in reverse.
 */
#include "viewersdk/connection/SDKConnection.h"

#include <algorithm>
#include <cstring>
#include <exception>

#include "bearers/cache/BearerCache.h"
#include "bearers/errors/BearerException.h"
#include "bearers/loader/BearerLoader.h"
#include "crypto/DigestResult.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/BinToHex.h"
#include "plat/StringUtils.h"
#include "qov/SecurityTypes.h"
#include "rdr/MemInStream.h"
#include "rdr/OutStream.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "viewersdk/params/ViewerParameters.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/QovExtensionImpl.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace qovviewersdk {

namespace {

const plat::LogSource vlog("SDKConnection");

// The JPEG encoding and its quality setting in the encoder configuration.
const int kJpegEncoding = 21;
const int kJpegQualityParameter = 1;

// Verdicts of identityVerdict_ beyond rfb::IdentityVerifier's.
const int32_t kVerdictRejected = 1;
// identityVerdict_ starts as this value, and verify asks the application only while it still holds
// it.
const int32_t kVerdictNotAsked = 2;

// A security type missing from the table counts as having no server key, so its server is accepted
// without asking.
bool hasServerKey(int type) {
  const qov::SecurityType* entry = qov::findSecurityType(type);
  return entry && entry->serverKey;
}

}  // namespace

SDKConnection::SDKConnection(QovViewerImplBase* viewer, plat::Logger* logger,
                             plat::TimerManager::Clock* clock)
    : rfb::CConnWithTiming(clock),
      viewer_(viewer),
      bearerLoader_(nullptr),
      bearerSocket_(*viewer, viewer->parsedCommandString()),
      translator_(this, viewer->frameBufferFormat()),
      keyEventDispatcher_(this, &viewer->parameters().keyDownDelay),
      deviceExtension_(&keyEventDispatcher_, this),
      serverSideScalingExtension_(this, logger),
      watchdogExtension_(this, logger),
      watchdogTimer_(this),
      pingsSent_(0),
      skinFetchPending_(false),
      passphraseRequester_(nullptr),
      identityVerdict_(kVerdictNotAsked),
      lingerTimer_(this),
      lingerTimeout_(viewer->parameters().disconnectionLingerTimeout.getInt()),
      rateLimit_(nullptr),
      pressTranslator_(nullptr) {
  ViewerParameters& params = viewer_->parameters();
  cp.requestCopyRect = true;
  // Cursor shapes are asked for only when they reach the application: a
  // server told that the client draws the cursor would otherwise leave it
  // invisible.
  cp.acceptCursorShapes = viewer_->deliversCursorUpdates();
  cp.acceptDesktopSize = true;
  setShared(params.shared.getValue());

  extensionReadBuffer_.reset(new ExtensionMessageReadBuffer());

  rfb::ExtensionMgr& extensions = getExtensionMgr();
  extensions.addExtension(&deviceExtension_);
  extensions.addExtension(&encoderConfigExtension_);
  extensions.addExtension(&versionInfoExtension_);
  extensions.addExtension(&serverSideScalingExtension_);
  extensions.addExtension(&watchdogExtension_);

  // Registration comes first so extensions and protocol start-up can reach this connection. If any
  // step in the try block throws, extensions are removed and the registration is withdrawn before
  // rethrowing, so the viewer never keeps a pointer to a half-built connection.
  viewer_->setConnection(this);
  try {
    for (QovExtensionImpl* extension : viewer_->applicationExtensions())
      extensions.addExtension(extension);
    // Every reader above takes the bearer's chunks in place: pixels cross
    // memory once on their way to the frame.
    bearerSocket_.getInStream().enableLending();
    setStreams(&bearerSocket_.getInStream(), &bearerSocket_.getOutStream());
    setClientSecurityTypeOrder(true);
    // Each type is narrowed to the one-byte security type the protocol offers.
    for (int32_t type : viewer_->securityTypes()) addSecurityType(static_cast<uint8_t>(type));
    initialiseProtocol();
  } catch (...) {
    extensions.removeAllExtensions(false);
    viewer_->setConnection(nullptr);
    throw;
  }
}

SDKConnection::~SDKConnection() {
  // Exceptions from close are logged rather than allowed out of the destructor.
  try {
    close(nullptr);
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.what());
  } catch (const std::exception& e) {
    vlog.error("%s", e.what());
  }
  watchdogTimer_.stop();
  lingerTimer_.stop();
  rfb::ExtensionMgr& extensions = getExtensionMgr();
  for (QovExtensionImpl* extension : viewer_->applicationExtensions()) {
    // An application extension is removed only if the manager still holds this very object under
    // its name. It is told it was disabled only if the peer had enabled it.
    if (extensions.findExtension(extension->getName()) != extension) continue;
    if (cp.peerEnabledExtensions.count(extension->getName())) {
      try {
        extension->notifyEnabled(false);
      } catch (const plat::Exception& e) {
        vlog.error("%s", e.what());
      } catch (const std::exception& e) {
        vlog.error("%s", e.what());
      }
    }
    extensions.removeExtension(extension, false);
  }
  // The connection is unregistered after the application extensions are gone. The built-in
  // extensions are then removed in the reverse of their order of addition.
  viewer_->setConnection(nullptr);
  extensions.removeExtension(&watchdogExtension_, false);
  extensions.removeExtension(&serverSideScalingExtension_, false);
  extensions.removeExtension(&versionInfoExtension_, false);
  extensions.removeExtension(&encoderConfigExtension_, false);
  extensions.removeExtension(&deviceExtension_, false);
  // Unlinking the chain keeps the filters from pointing at a writer that is going away.
  rateLimit_.setNext(nullptr);
  pressTranslator_.setNext(nullptr);
}

ViewerParameters& SDKConnection::getParameters() {
  return viewer_->parameters();
}

bool SDKConnection::awaitingApplication() const {
  // True while a passphrase check is outstanding or the viewer holds a prompt.
  return passphraseRequester_ != nullptr || viewer_->pendingPrompt() != nullptr;
}

bool SDKConnection::inputAllowed() const {
  // 0xF000 is the value serverInitFinish passes to invokeSessionProgressCallback. Until then, and
  // during a skin fetch, input is refused.
  return getState() == Normal && !skinFetchPending_ && viewer_->sessionProgress() == 0xF000;
}

// ---- Starting ------------------------------------------------------------

void SDKConnection::failStartConnecting(const char* step, QovBearerError error) {
  // Always throws, so each step below stops the start at its first failing result, and the step
  // name travels with the error.
  throw BearerException(step, error);
}

void SDKConnection::startConnecting() {
  const char* name = viewer_->parsedCommandString().getType();
  // An unregistered bearer name gives a null entry and fails as "StartConnecting".
  QovBearerInitialize entry = viewer_->findRegisteredBearer(name);
  if (!entry) failStartConnecting("StartConnecting", QovBearerErrorFailed);
  bearerLoader_ = &BearerCache::instance().getBearerLoader(name, entry);
  QovBearerError error = bearerLoader_->createConnection(bearerSocket_);
  if (error != QovBearerErrorNone) failStartConnecting("CreateConnection", error);
  error = bearerSocket_.establish();
  if (error != QovBearerErrorNone) failStartConnecting("Establish", error);
}

void SDKConnection::onConnectEndCallback(QovBearerError result) {
  bearerSocket_.onConnectEndCallback(result);
}

void SDKConnection::onReadEndCallback(qov::IBuffer* buffer, size_t count) {
  bearerSocket_.onReadEndCallback(buffer, count);
}

void SDKConnection::onWriteEndCallback(qov::IBuffer* buffer, size_t count) {
  bearerSocket_.onWriteEndCallback(buffer, count);
}

// ---- Version and security ------------------------------------------------

void SDKConnection::protocolVersionChosen() {
  ViewerParameters& params = viewer_->parameters();
  const int minMajor = params.minimumRFBVersionMajor.getInt();
  const int minMinor = params.minimumRFBVersionMinor.getInt();
  const int major = cp.versionMajor;
  const int minor = cp.versionMinor;
  // For example, with a minimum of 4.1, version 3.8 fails on its major number and 4.0 fails on its
  // minor number.
  if (major < minMajor || (major == minMajor && minor < minMinor)) {
    vlog.error("Negotiated RFB version %d.%d is less than minimum allowed version %d.%d", major,
               minor, minMajor, minMinor);
    throw rfb::UnsupportedProtocolVersionException(major, minor);
  }
}

rfb::CSecurity* SDKConnection::createSecurity(int secType) {
  const qov::SecurityType* entry = qov::findSecurityType(secType);
  if (!entry)
    throw NoMatchingSecurityTypesException(
        "Security type %d was negotiated, but is not available in this Viewer SDK build",
        secType);
  // The connection serves as all three parts of the SecurityHost.
  return entry->create(secType, qov::SecurityHost{this, this, this});
}

int SDKConnection::verify(int, int keyLength, const uint8_t* keyBytes) {
  // Any call after the first returns the stored verdict, so the application is asked at most once
  // per connection.
  if (identityVerdict_ != kVerdictNotAsked) return identityVerdict_;
  rfb::CSecurity* security = getSecurity();
  const int type = security ? security->getType() : 0;
  if (!hasServerKey(type)) {
    identityVerdict_ = kAccepted;
    return identityVerdict_;
  }
  // The key bytes are kept for securityTextProperty. A missing or empty key clears any earlier
  // ones.
  if (keyLength > 0 && keyBytes)
    serverSignature_.assign(keyBytes, keyBytes + keyLength);
  else
    serverSignature_.clear();
  // The verdict stays pending until setServerRejected stores a final one.
  identityVerdict_ = kPending;
  viewer_->invokeAsynchronousVerifyServerIdentityCallback();
  return identityVerdict_;
}

void SDKConnection::setServerRejected(bool rejected) {
  identityVerdict_ = rejected ? kVerdictRejected : kAccepted;
}

void SDKConnection::getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) {
  // A false answer from the credentials callback cancels authentication.
  if (!viewer_->invokeCredentialsCallback(needUser, needPasswd, ready))
    throw rfb::AuthCancelledException();
}

bool SDKConnection::isPassphraseRequired() {
  return viewer_->parameters().authenticateServer.getValue();
}

void SDKConnection::validatePassphrase(qov::CSecurityRA2Rev* security, const char* passphrase) {
  // The requester is stored before the callback so a result, even one given during the call, can
  // find it. awaitingApplication is true meanwhile.
  passphraseRequester_ = security;
  if (viewer_->invokeAsynchronousValidatePasswordCallback(passphrase)) return;
  // Nobody can judge the passphrase: it is refused rather than trusted.
  vlog.error("no passphrase validator installed: refusing the server");
  passphraseRequester_ = nullptr;
  security->passphraseValidationResult(this, false);
}

void SDKConnection::passphraseValidationResult(bool valid) {
  qov::CSecurityRA2Rev* requester = passphraseRequester_;
  if (!requester) return;
  // Clearing the requester before calling it means a repeated or late result finds null and is
  // dropped.
  passphraseRequester_ = nullptr;
  requester->passphraseValidationResult(this, valid);
}

void SDKConnection::getPrivateKey(crypto::RsaPrivateKey& key) {
  plat::MBuf<unsigned char> bytes;
  viewer_->parameters().rsaKeys.getValue(&bytes);
  // An empty key parameter gets its own error code, distinct from keys that fail to read.
  if (bytes.length() == 0) {
    viewer_->setError(QovViewerErrorRSAKeysRequired);
    throw plat::Exception("The viewer application must supply RSA keys to connect to this server");
  }
  bool read = false;
  try {
    rdr::MemInStream in(bytes.data(), static_cast<size_t>(bytes.length()));
    // A read that throws is treated the same as one that returns false.
    read = key.readPrivateKey(in);
  } catch (const plat::Exception&) {
    read = false;
  }
  if (!read) {
    viewer_->setError(QovViewerErrorFailed);
    throw plat::Exception(
        "The RSA keys that were supplied by the viewer application appear to be corrupt");
  }
}

char* SDKConnection::securityTextProperty(QovViewerProperty key) {
  switch (key) {
    case QovViewerPropertyServerPublicKey:
      // Both properties derive from serverSignature_: the public key as hex of the raw bytes, the
      // signature as its digest text. Both are null before verify stores a key.
      if (serverSignature_.empty()) return nullptr;
      return plat::binToHex(static_cast<int>(serverSignature_.size()), serverSignature_.data());
    case QovViewerPropertyServerSignature: {
      if (serverSignature_.empty()) return nullptr;
      crypto::DigestResult digest =
          crypto::digestBytes(serverSignature_.data(), serverSignature_.size());
      return digest.text ? plat::duplicateString(digest.text) : nullptr;
    }
    case QovViewerPropertyDeviceInformation1:
    case QovViewerPropertyDeviceInformation2:
    case QovViewerPropertyDeviceInformation3: {
      // The offset from DeviceInformation1 picks one of the three slots filled by
      // deviceInformation.
      const char* text = deviceInformation_[key - QovViewerPropertyDeviceInformation1].get();
      return text ? plat::duplicateString(text) : nullptr;
    }
    case QovViewerPropertyServerOperatingSystem: {
      const char* text = versionInfoExtension_.operatingSystem();
      return text ? plat::duplicateString(text) : nullptr;
    }
    default:
      return nullptr;
  }
}

// ---- Initialisation ------------------------------------------------------

void SDKConnection::serverInit() {
  rfb::CConnWithTiming::serverInit();
  // Filters and the watchdog are set up even when a skin fetch defers serverInitImpl to
  // skinFetchingComplete.
  connectPointerFilters();
  restartWatchdog();
  if (!skinFetchPending_) serverInitImpl();
}

void SDKConnection::connectPointerFilters() {
  // Pointer events flow from pressTranslator_ to rateLimit_ to the writer, so touch presses are
  // translated before rate limiting.
  rateLimit_.setNext(getWriter());
  pressTranslator_.setNext(&rateLimit_);
  applyPointerRateLimit();
  applyTouchPressSettings();
}

void SDKConnection::serverInitImpl() {
  // This sets frameRect_, whose size the next call reports.
  layoutWithoutSkinFace();
  viewer_->invokeServerInitCallback(static_cast<uint16_t>(frameRect_.width()),
                                    static_cast<uint16_t>(frameRect_.height()),
                                    cp.desktopName.c_str(), getServerPF());
  // Now, not with the rest of the set-up: an update read together with
  // ServerInit is drawn before queued messages run, and must not be wiped.
  if (getState() == Normal) drawer_.clearDisplay();
  // The rest of set-up, serverInitFinish, runs as a control message rather than inline.
  ControlMessages::ServerInitFinish finish(viewer_);
  viewer_->dispatchControlMessage(finish);
}

void SDKConnection::serverInitFinish() {
  // The connection may have closed before the message ran.
  if (getState() != Normal) return;
  rfb::CMsgWriter* writer = getWriter();
  const char* desktop = viewer_->parameters().selectDesktop.getData();
  if (writer && desktop && *desktop) {
    // The name's length is sent in one byte, so a 300-character name sends its first 255
    // characters.
    const size_t n = std::min<size_t>(std::strlen(desktop), 255);
    rdr::OutStream* os = writer->startExtensionMessage("SelectDesktop");
    os->writeU8(static_cast<uint8_t>(n));
    os->writeBytes(desktop, n);
    writer->endMsg();
  }
  sendLineSpeedPing();
  encodingRequestPending_ = true;
  chooseRequestMode();
  // Progress is reported before the encoder configuration and the first update request. From this
  // point inputAllowed can be true.
  viewer_->invokeSessionProgressCallback(0xF000);
  sendEncoderConfiguration();
  requestFirstUpdate();
}

void SDKConnection::sendEncoderConfiguration() {
  rfb::CMsgWriter* writer = getWriter();
  // The configuration is sent only with a writer and protocol version 4 or later.
  if (!writer || !cp.isVersion4OrLater()) return;
  encoderConfigExtension_.writeEncoderConfig(writer, kJpegEncoding, kJpegQualityParameter,
                                             viewer_->parameters().encodingJPEGQuality.getInt());
}

// ---- Extensions ----------------------------------------------------------

void SDKConnection::peerExtensionState(const char* name, bool enabled) {
  // The base class records the peer's state before the application extension is told.
  rfb::CConnWithTiming::peerExtensionState(name, enabled);
  if (QovExtensionImpl* extension = viewer_->findApplicationExtension(name))
    extension->notifyEnabled(enabled);
}

void SDKConnection::sendExtensionMessage(rfb::Extension* extension, const uint8_t* data,
                                         int32_t length) {
  rfb::CMsgWriter* writer = getWriter();
  if (!writer) throw plat::Exception("no message writer");
  rdr::OutStream* os = writer->startExtensionMessage(extension->getName());
  if (length > 0) os->writeBytes(data, static_cast<size_t>(length));
  writer->endMsg();
}

QovViewerError SDKConnection::sendExtensionMessage(QovExtension handle, const uint8_t* data,
                                                   int32_t length) {
  // Checks run in this order: length, handle, protocol version, then whether the peer enabled the
  // extension. Each failure has its own error.
  if (length < 0 || static_cast<size_t>(length) > ExtensionMessageReadBuffer::kMaxSize)
    return QovViewerErrorInvalidParameter;
  QovExtensionImpl* extension = viewer_->findApplicationExtension(handle);
  if (!extension) return QovViewerErrorInvalidParameter;
  if (cp.versionMajor < 4) return QovViewerErrorNoProtocolSupport;
  if (!cp.peerEnabledExtensions.count(extension->getName()))
    return QovViewerErrorExtensionNotEnabled;
  try {
    sendExtensionMessage(static_cast<rfb::Extension*>(extension), data, length);
  } catch (const rdr::FullyBufferedOutStream::MaxBufferSizeReached&) {
    return QovViewerErrorInsufficientBufferSpace;
  } catch (const plat::Exception& e) {
    vlog.error("%s", e.what());
    return QovViewerErrorFailed;
  } catch (const std::exception& e) {
    vlog.error("%s", e.what());
    return QovViewerErrorFailed;
  }
  return QovViewerErrorNone;
}

// ---- Watchdog, Sync, linger ----------------------------------------------

void SDKConnection::restartWatchdog() {
  watchdogTimer_.stop();
  // The ping count restarts at zero. The timer runs only when the server supports Sync and both
  // the interval and the count are non-zero.
  pingsSent_ = 0;
  ViewerParameters& params = viewer_->parameters();
  const int interval = params.watchdogPingInterval.getInt();
  if (cp.supportsSync && params.watchdogPingCount.getInt() != 0 && interval != 0)
    watchdogTimer_.start(interval);
}

void SDKConnection::sendWatchdogConfigurationToServer() {
  // ConfigurePing is meant only for a server that answers Sync.
  if (!cp.supportsSync || !cp.peerEnabledExtensions.count(watchdogExtension_.getName())) return;
  rfb::CMsgWriter* writer = getWriter();
  if (!writer) return;
  ViewerParameters& params = viewer_->parameters();
  const int interval = params.watchdogPingInterval.getInt();
  // An interval of 0 forces the count to 0.
  const int count = interval == 0 ? 0 : params.watchdogPingCount.getInt();
  watchdogExtension_.writeConfigurePing(writer, static_cast<uint32_t>(interval),
                                        static_cast<uint32_t>(count));
}

void SDKConnection::watchdogConfigurationEnabled(rfb::CConnection*,
                                                 rfb::WatchdogConfigurationExtension*,
                                                 bool enabled) {
  if (enabled) sendWatchdogConfigurationToServer();
}

void SDKConnection::sync(uint32_t id, bool ack) {
  rfb::CConnWithTiming::sync(id, ack);
  // Only acknowledgements are acted on. A format-change ack and a watchdog ack are told apart by
  // id.
  if (!ack) return;
  if (id == kFormatChangeSyncId) {
    formatChangeAcknowledged();
  } else if (id == kWatchdogPingId) {
    vlog.verbose("Received watchdog ping ack");
    // Any ack clears the count, so pings missed earlier are forgiven.
    pingsSent_ = 0;
  }
}

bool SDKConnection::timerExpired(plat::Timer* timer) {
  return handleTimeout(timer);
}

bool SDKConnection::handleTimeout(plat::Timer* timer) {
  if (timer == &watchdogTimer_) {
    const int count = viewer_->parameters().watchdogPingCount.getInt();
    rfb::CMsgWriter* writer = getWriter();
    // With a count of 3, expiries one to three each send a ping. A fourth expiry with no ack in
    // between marks the session disconnected and closes it.
    if (pingsSent_ < count) {
      vlog.verbose("Sending watchdog ping");
      if (writer) writer->writeSync(kWatchdogPingId, false);
      ++pingsSent_;
      return true;
    }
    vlog.error("Sent %d watchdog pings and got no response: session has been disconnected",
               pingsSent_);
    viewer_->setError(QovViewerErrorDisconnected);
    close(nullptr);
    return true;
  }
  if (timer == &lingerTimer_) {
    vlog.error("Disconnection linger timeout expired: session has been disconnected");
    // The linger timer throws instead of returning.
    throw plat::TimedOut();
  }
  return false;
}

void SDKConnection::stateChanging(int newState) {
  if (newState == getState()) return;
  if (newState == Closed) {
    // The linger timer starts on entering Closed and stops on entering Invalid. A timeout of 0 or
    // less disables it.
    if (lingerTimeout_ > 0) lingerTimer_.start(lingerTimeout_);
  } else if (newState == Invalid) {
    if (lingerTimeout_ > 0) lingerTimer_.stop();
  }
}

// ---- Closing -------------------------------------------------------------

void SDKConnection::close(const char* reason) {
  // Touch points and focus are released only if input was allowed, and before the base close
  // changes the state this test reads.
  if (inputAllowed()) {
    touchPoints_.release();
    viewer_->focusLost();
  }
  rfb::CConnWithTiming::close(reason);
}

// ---- Parameters ----------------------------------------------------------

void SDKConnection::parameterChanged(plat::ConfigParameter* parameter) {
  ViewerParameters& params = viewer_->parameters();
  if (parameter == &params.preferredEncoding) {
    // The encoding change is only flagged, and only in a live session.
    if (inputAllowed()) encodingRequestPending_ = true;
  } else if (parameter == &params.skinAlignment) {
    skinHasChanged();
  } else if (parameter == &params.encodingJPEGQuality) {
    if (getState() == Normal) {
      // The new quality is sent first, then updates are requested so frames pick it up.
      sendEncoderConfiguration();
      requestUpdates(false, false);
    }
  } else if (parameter == &params.pointerRateLimit) {
    applyPointerRateLimit();
  } else if (parameter == &params.touchPressTimeout ||
             parameter == &params.touchPressDragDistance) {
    applyTouchPressSettings();
  } else if (parameter == &params.requestUpdatesEvent) {
    // The request mode is only marked stale here.
    requestModeStale_ = true;
  } else if (parameter == &params.watchdogPingInterval || parameter == &params.watchdogPingCount) {
    // The local timer restarts and the server gets the new ping settings.
    restartWatchdog();
    sendWatchdogConfigurationToServer();
  }
}

// ---- Skins ---------------------------------------------------------------

void SDKConnection::layoutWithoutSkinFace() {
  vlog.verbose("no appropriate skinface");
  // Without a skin face, the frame and display cover the whole server frame buffer.
  frameRect_ = plat::Rect(0, 0, cp.fbWidth, cp.fbHeight);
  displayRect_ = frameRect_;
  viewer_->invokeSkinFaceChangedCallback(nullptr, -1, 0);
}

void SDKConnection::deviceInformation(char*& first, char*& second, char*& third) {
  // Takes ownership of the three strings and nulls the caller's pointers.
  deviceInformation_[0].reset(first);
  deviceInformation_[1].reset(second);
  deviceInformation_[2].reset(third);
  first = second = third = nullptr;
  // A fetch starts only before the session is Normal or while one is pending, and the flag takes
  // startSkinFetch's answer.
  if (getState() != Normal || skinFetchPending_) skinFetchPending_ = viewer_->startSkinFetch();
}

void SDKConnection::skinFetchingComplete() {
  if (!skinFetchPending_) {
    vlog.error("skin fetching completed while no fetch is pending: ignored");
    return;
  }
  skinFetchPending_ = false;
  // This runs the serverInitImpl that serverInit deferred, but only if the session is still
  // Normal.
  if (getState() == Normal) serverInitImpl();
}

void SDKConnection::skinHasChanged() {
  vlog.verbose("skinHasChanged");
  // A relayout waits until no skin fetch is pending, and skinFetchingComplete lays out then.
  if (getState() == Normal && !skinFetchPending_) relayout(nullptr);
}

void SDKConnection::flipModeChanged() {
  vlog.info("flip mode changed, now %d", deviceExtension_.flipMode());
  if (getState() == Normal && !skinFetchPending_) relayout(nullptr);
}

// ---- Frame buffer --------------------------------------------------------

rfb::ColourMap* SDKConnection::connectionColourMap() const {
  // The const_cast lets a const method hand out the connection's managed colour map as a mutable
  // ColourMap.
  return const_cast<rfb::ManagedColourMap*>(&colourMap);
}

const rfb::PixelFormat& SDKConnection::frameBufferFormat() const {
  return viewer_->frameBufferFormat();
}

uint8_t* SDKConnection::lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                                      QovViewerLockRectangleReason reason) {
  // Locking and unlocking pass straight to the viewer, which holds the application's frame buffer.
  return viewer_->lockRectangle(r, strideBytes, reason);
}

void SDKConnection::unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                                    QovViewerLockRectangleReason reason) {
  viewer_->unlockRectangle(r, pixels, reason);
}

}  // namespace qovviewersdk
