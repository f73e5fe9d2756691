/*
 * Runs one viewer session through the engine SDK against options_.host and options_.port, over the
 * browser TCP bearer wrapped in CountingBearer, and fills report_. run starts the SDK, installs
 * static callbacks that forward to the EngineSession set as the viewer's context, and configures
 * the viewer from the options. It then starts the session with a command string, waits for the
 * connection, then waits for updates or a time limit, and finally reads protocol properties and
 * resets. Engine callbacks and the waiting thread share report_, the frame and the flags under
 * mutex_, and a callback that changes the state waitFor watches notifies changed_ to wake it.
 * Identity, credential and passphrase questions are answered from the options and secrets through
 * the SDK's asynchronous result calls, and a refusal leaves a failure_ text that failWith prefers
 * over the engine's error.
 */
#include "rfbclient/EngineSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <stdexcept>

#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "plat/WipedString.h"
#include "rfb/EncodingNames.h"
#include "rfbclient/BrowserHost.h"
#include "toolbase/KeyFile.h"
#include "toolbase/SecretSource.h"
#include "rfbclient/ServerIdentity.h"

namespace rfbclient {

using toolbase::loadSecret;
using toolbase::secretMatches;

namespace {

// The engine reports these progresses once the bearer has connected and
// once the session is initialised.
constexpr int32_t kProgressBearerConnected = 0x700;
constexpr int32_t kProgressConnected = 0xF000;
// This is both the name the counting bearer is registered under and the t field of the command
// string.
constexpr char kBearer[] = "NACL_TCP";

// The application's frame buffer: R, G, B and a spare byte per pixel.
const QovPixelFormat kFrameFormat = {32, 24, 0, 1, 255, 255, 255, 0, 8, 16};

// Each callback below gets the session back from the context that run sets with
// QovViewerSetContext.
EngineSession* sessionOf(void* context) {
  return static_cast<EngineSession*>(context);
}

void errorCallback(QovViewer, void* c, QovViewerError error, void*) {
  sessionOf(c)->onError(error);
}
void serverInitCallback(QovViewer, void* c, uint16_t w, uint16_t h, const char* name,
                        const QovPixelFormat* format) {
  sessionOf(c)->onServerInit(w, h, name, format);
}
void desktopResizeCallback(QovViewer, void* c, uint16_t w, uint16_t h) {
  sessionOf(c)->onDesktopResize(w, h);
}
void logCallback(QovViewer, void* c, const char* category, int32_t level, const char* text) {
  sessionOf(c)->onLog(category, level, text);
}
void progressCallback(QovViewer, void* c, int32_t progress) {
  sessionOf(c)->onProgress(progress);
}
void cutTextCallback(QovViewer, void* c, const char* text, int32_t length) {
  sessionOf(c)->onCutText(text, length);
}
void updateEndCallback(QovViewer, void* c, const QovRectangle*, int32_t) {
  sessionOf(c)->onUpdateEnd();
}
void credentialsCallback(QovViewer, void* c, int32_t user, int32_t password) {
  sessionOf(c)->onCredentials(user, password);
}
void* lockCallback(QovViewer, void* c, const QovRectangle* area, int32_t* stride,
                   QovViewerLockRectangleReason) {
  return sessionOf(c)->onLock(area, stride);
}
// Unlocking needs no work, because onLock hands the engine a pointer straight into frame_.
void unlockCallback(QovViewer, void*, const QovRectangle*, void*, QovViewerLockRectangleReason) {}
void verifyIdentityCallback(QovViewer, void* c) {
  sessionOf(c)->onVerifyIdentity();
}
void validatePassphraseCallback(QovViewer, void* c, const char* passphrase) {
  sessionOf(c)->onValidatePassphrase(passphrase);
}
void cursorCallback(QovViewer, void* c, const QovViewerCursor* cursor) {
  sessionOf(c)->onCursor(cursor);
}

bool contains(const std::vector<int>& list, int value) {
  for (int v : list)
    if (v == value) return true;
  return false;
}

// The types that need the client's own key.
bool needsClientKey(int type) {
  return type == 5 || type == 6 || type == 129 || type == 130 || type == 13 || type == 14;
}

// "a" field of the command string: the host in URL-safe base64.
std::string base64Url(const std::string& bytes) {
  static const char kDigits[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789-_";
  std::string text;
  for (size_t i = 0; i < bytes.size(); i += 3) {
    // n is the number of bytes left in this group, from 1 to 3; missing bytes count as zero.
    const size_t n = bytes.size() - i < 3 ? bytes.size() - i : 3;
    uint32_t group = 0;
    for (size_t j = 0; j < 3; ++j)
      group = (group << 8) | (j < n ? static_cast<uint8_t>(bytes[i + j]) : 0);
    // Each group of 3 bytes becomes four digits, with one '=' for each missing byte. For example,
    // "ab" gives the group 0x616200, whose 6-bit digits 24, 22 and 8 are "YWI", followed by "=",
    // so the result is "YWI=".
    for (size_t j = 0; j < 4; ++j) text += j <= n ? kDigits[(group >> (18 - 6 * j)) & 0x3f] : '=';
  }
  return text;
}

// The result is the SDK's name for the error, or "unnamed error" when it has none, followed by the
// error's number in brackets.
std::string errorText(const QovViewerSDK& sdk, QovViewerError error) {
  const char* name = sdk.QovViewerGetErrorName(error);
  return std::string(name ? name : "unnamed error") + " (" + std::to_string(error) + ")";
}

}  // namespace

EngineSession::EngineSession(const ClientOptions& options) : options_(options) {
  // sdk_ stays all null until run fills it with QovViewerSDKInitialize.
  std::memset(&sdk_, 0, sizeof sdk_);
}

EngineSession::~EngineSession() {
  // run's guard destroys the viewer and clears viewer_, so the same viewer is never destroyed
  // twice.
  if (viewer_) sdk_.QovViewerDestroy(viewer_);
}

// Any engine error ends the session: waitFor then returns kEnded, and run passes endError to
// failWith.
void EngineSession::onError(QovViewerError error) {
  std::lock_guard<std::mutex> hold(mutex_);
  report_.endError = error;
  ended_ = true;
  changed_.notify_all();
}

void EngineSession::onServerInit(uint16_t width, uint16_t height, const char* name,
                                 const QovPixelFormat* format) {
  std::lock_guard<std::mutex> hold(mutex_);
  sawServerInit_ = true;
  serverInitAt_ = Clock::now();
  report_.desktopName = name ? name : "";
  if (format) report_.serverFormat = *format;
  // frame_ is sized to the server's desktop, so later onLock calls can point into it.
  resizeFrame(width, height);
}

void EngineSession::onDesktopResize(uint16_t width, uint16_t height) {
  std::lock_guard<std::mutex> hold(mutex_);
  resizeFrame(width, height);
}

void EngineSession::onLog(const char* category, int32_t level, const char* text) {
  if (options_.verbosity > 0)
    fprintf(stderr, "rfb-client: engine %s (%d): %s\n", category ? category : "", level,
            text ? text : "");
}

void EngineSession::onProgress(int32_t progress) {
  std::lock_guard<std::mutex> hold(mutex_);
  if (progress == kProgressConnected) connected_ = true;
  // Only the first bearer-connected progress records a time, so silenceLimit measures from the
  // first connection.
  if (progress == kProgressBearerConnected && !bearerConnected_) {
    bearerConnected_ = true;
    bearerConnectedAt_ = Clock::now();
  }
  changed_.notify_all();
}

void EngineSession::onCutText(const char* text, int32_t length) {
  std::lock_guard<std::mutex> hold(mutex_);
  ++report_.cutTexts;
  // assign copies length bytes, so a text with embedded nulls stays whole. A null text or a
  // non-positive length gives an empty string.
  report_.lastCutText.assign(text ? text : "", text && length > 0 ? length : 0);
}

void EngineSession::onUpdateEnd() {
  std::lock_guard<std::mutex> hold(mutex_);
  ++report_.updates;
  lastUpdateAt_ = Clock::now();
  changed_.notify_all();
}

void EngineSession::onCredentials(int32_t userRequired, int32_t passwordRequired) {
  // The request is cancelled, with a failure_ text, when a required password has no source, when
  // loading it throws, or when a required user name was not given.
  plat::WipedString password;
  bool cancel = false;
  try {
    if (passwordRequired && !loadSecret(options_.passwordFile, options_.passwordEnv, &password)) {
      std::lock_guard<std::mutex> hold(mutex_);
      failure_ = "the server asks for a password: set " + options_.passwordEnv +
                 " or give --password-file";
      cancel = true;
    }
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_ = e.what();
    cancel = true;
  }
  // This check is skipped once cancel is set, so failure_ keeps the first reason.
  if (userRequired && options_.user.empty() && !cancel) {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_ = "the server asks for a user name: give it with --user";
    cancel = true;
  }
  // Queued by the engine: it runs once this callback has returned.
  sdk_.QovViewerAsynchronousCredentialsResult(viewer_, cancel ? 1 : 0, options_.user.c_str(),
                                              password.text() ? password.text() : "");
}

void* EngineSession::onLock(const QovRectangle* area, int32_t* strideBytes) {
  std::lock_guard<std::mutex> hold(mutex_);
  // A rectangle outside the frame, or an inverted one, is rejected; on an 800×600 frame, for
  // example, right 801 returns null. A valid area gets its top-left pixel's address and the stride
  // of a whole row: top 2 and left 3 on an 800-wide frame give byte offset (2×800+3)×4 = 6412.
  if (!area || area->left < 0 || area->top < 0 || area->right > frameWidth_ ||
      area->bottom > frameHeight_ || area->left > area->right || area->top > area->bottom)
    return nullptr;
  *strideBytes = frameWidth_ * 4;
  return &frame_[(static_cast<size_t>(area->top) * frameWidth_ + area->left) * 4];
}

void EngineSession::onVerifyIdentity() {
  // A read from inside a callback runs at once; the answer is queued. The
  // identity is the same digest of the key that --direct prints.
  char* key = sdk_.QovViewerGetPropertyString(viewer_, QovViewerPropertyServerPublicKey);
  const std::string identity = serverIdentityOfHex(key);
  sdk_.QovViewerFreeString(key);
  bool accepted = false;
  // The server is accepted if its identity equals any --accept-identity value, so an empty list
  // rejects every server.
  for (const std::string& a : options_.acceptedIdentities) accepted = accepted || a == identity;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    report_.identity = identity;
    if (!accepted)
      failure_ = "the server's identity " + identity +
                 " is not trusted; if this is the server you expect, run again with "
                 "--accept-identity " +
                 identity;
  }
  // The engine gets an answer either way. A rejection leaves failure_, which failWith reports once
  // the session ends.
  sdk_.QovViewerAsynchronousVerifyServerIdentityResult(viewer_, accepted ? 1 : 0);
}

// If comparing throws, valid stays false and the exception's text stays in failure_ instead of the
// generic mismatch message.
void EngineSession::onValidatePassphrase(const char* passphrase) {
  bool valid = false;
  try {
    valid = secretMatches(options_.passphraseFile, options_.passphraseEnv, passphrase);
  } catch (const std::exception& e) {
    std::lock_guard<std::mutex> hold(mutex_);
    failure_ = e.what();
  }
  if (!valid) {
    std::lock_guard<std::mutex> hold(mutex_);
    if (failure_.empty())
      failure_ = "the server's passphrase is not the one expected (--passphrase-file or " +
                 options_.passphraseEnv + ")";
  }
  sdk_.QovViewerAsynchronousValidatePasswordResult(viewer_, valid ? 1 : 0);
}

void EngineSession::onCursor(const QovViewerCursor* cursor) {
  // A cursor without pixels is ignored, and the previous cursor is kept.
  if (!cursor || !cursor->pixels) return;
  std::lock_guard<std::mutex> hold(mutex_);
  cursor_ = RgbaImage(cursor->width, cursor->height);
  for (int y = 0; y < cursor->height; ++y) {
    const uint8_t* row = static_cast<const uint8_t*>(cursor->pixels) + y * cursor->stride;
    for (int x = 0; x < cursor->width; ++x) {
      // Premultiplied red, green, blue and alpha in the frame's byte order.
      const uint8_t* p = row + x * 4;
      uint8_t* out = cursor_.at(x, y);
      const unsigned a = p[3];
      // Each colour is un-premultiplied by scaling it up by 255/alpha and capping it. For example,
      // alpha 128 with a stored red of 64 gives 64×255/128 = 127. Fully transparent pixels become
      // zero.
      for (int c = 0; c < 3; ++c) out[c] = static_cast<uint8_t>(a ? std::min(255u, p[c] * 255u / a) : 0);
      out[3] = static_cast<uint8_t>(a);
    }
  }
  cursorHotX_ = cursor->hotSpotX;
  cursorHotY_ = cursor->hotSpotY;
  haveCursor_ = true;
}

// The copy is taken under the lock, so the caller gets a whole cursor even while onCursor replaces
// it. The result is false until the first cursor arrives.
bool EngineSession::cursorImage(RgbaImage* image, int* hotX, int* hotY) const {
  std::lock_guard<std::mutex> hold(mutex_);
  if (!haveCursor_) return false;
  *image = cursor_;
  *hotX = cursorHotX_;
  *hotY = cursorHotY_;
  return true;
}

// Both callers hold mutex_ when they call this. Each resize clears the frame to zero.
void EngineSession::resizeFrame(int width, int height) {
  frameWidth_ = width;
  frameHeight_ = height;
  frame_.assign(static_cast<size_t>(width) * static_cast<size_t>(height) * 4, 0);
  report_.width = width;
  report_.height = height;
}

// Only the R, G and B bytes of each pixel are copied; the spare byte is dropped and every pixel is
// made opaque.
RgbaImage EngineSession::frameImage() const {
  std::lock_guard<std::mutex> hold(mutex_);
  RgbaImage image(frameWidth_, frameHeight_);
  for (size_t i = 0; i < image.pixels.size(); i += 4) {
    std::memcpy(&image.pixels[i], &frame_[i], 3);
    image.pixels[i + 3] = 255;
  }
  return image;
}

int64_t EngineSession::updates() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return report_.updates;
}

double EngineSession::elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

// Checks are made in this order: done, an ended session, the silence limit, then the deadline. It
// then sleeps until a notification or until the earliest of until, the silence limit and 250 ms
// from now. done runs with mutex_ held. progress_ runs after each wake without the lock, so it can
// call the locking getters.
EngineSession::Wait EngineSession::waitFor(const std::function<bool()>& done,
                                           Clock::time_point until, bool silenceCounts) {
  std::unique_lock<std::mutex> hold(mutex_);
  for (;;) {
    if (done()) return Wait::kDone;
    if (ended_) return Wait::kEnded;
    const Clock::time_point now = Clock::now();
    // When silence does not count, quiet is the maximum time point and never fires.
    const Clock::time_point quiet = silenceCounts ? silenceLimit(now) : Clock::time_point::max();
    if (now >= quiet) return Wait::kSilent;
    if (now >= until) return Wait::kTimeUp;
    const Clock::time_point wake =
        std::min({until, quiet, now + std::chrono::milliseconds(250)});
    changed_.wait_until(hold, wake);
    if (progress_) {
      hold.unlock();
      progress_(*this);
      hold.lock();
    }
  }
}

// This runs with mutex_ held, from waitFor. Before the bearer connects, the limit is
// connectTimeout + 1 seconds after start; a 10 s connect time-out, for example, gives start + 11
// s.
EngineSession::Clock::time_point EngineSession::silenceLimit(Clock::time_point now) {
  // Sampled on each wake: a count seen to change moves the limit on, so
  // the limit is never early, at most a wake late.
  const int64_t received = counts_.received.load(std::memory_order_relaxed);
  // receivedSeen_ and lastDataAt_ are touched only here, under waitFor's lock.
  if (received != receivedSeen_) {
    receivedSeen_ = received;
    lastDataAt_ = now;
  }
  const auto seconds = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  // The engine ends a connection that takes longer than the connect
  // time-out; a second's grace for it to say so, and this is a backstop.
  if (!bearerConnected_) return start_ + seconds(options_.connectTimeout + 1);
  // For example, with a readTimeout of 30 s, bytes last seen at 5 s and the request at 8 s, the
  // limit is 38 s.
  return std::max({lastDataAt_, bearerConnectedAt_, askedAt_}) + seconds(options_.readTimeout);
}

// A failure_ left by a callback wins over the engine's error. Otherwise the text describes the
// error and, for a closed connection, adds the reason the server gave. This function always
// throws.
void EngineSession::failWith(QovViewerError error, const std::string& when) {
  std::string text;
  {
    std::lock_guard<std::mutex> hold(mutex_);
    text = failure_;
  }
  if (text.empty()) {
    text = when + ": " + errorText(sdk_, error);
    if (error == QovViewerErrorConnectionClosed) {
      char* reason =
          sdk_.QovViewerGetPropertyString(viewer_, QovViewerPropertyConnectionClosedReason);
      if (reason) text += std::string(", the server said \"") + reason + "\"";
      sdk_.QovViewerFreeString(reason);
    }
  }
  throw std::runtime_error(text);
}

// This runs after the viewer exists and before the command string starts the session, and any
// refusal throws with a message that names the setting.
void EngineSession::configure() {
  std::vector<int32_t> types(options_.securityTypes.begin(), options_.securityTypes.end());
  // Any nonzero result is taken as a refusal. An empty list passes zero types.
  if (sdk_.QovViewerSetSecurityTypes(viewer_, types.data(), static_cast<int32_t>(types.size())))
    throw std::runtime_error("the engine does not offer every security type asked for");
  struct Setting {
    const char* name;
    std::string value;
  };
  // The connect time-out is in seconds in the options and in milliseconds here; 2.5, for example,
  // becomes "2500".
  std::vector<Setting> settings = {
      {"Shared", options_.shared ? "1" : "0"},
      {"ConnectionEstablishmentTimeout",
       std::to_string(static_cast<int64_t>(options_.connectTimeout * 1000))},
  };
  if (!options_.encodings.empty()) {
    // Only the first of --encodings goes to the engine. An encoding with no name is sent as an
    // empty value, and the engine's refusal of it is reported below.
    const char* name = rfb::encodingName(options_.encodings.front());
    settings.push_back({"PreferredEncoding", name ? name : ""});
  }
  // Engine logging is turned on only when verbose, and its lines arrive through onLog.
  if (options_.verbosity > 0) settings.push_back({"Log", "*:100"});
  // RA2Rev: the server shows its passphrase only when one is expected.
  {
    plat::WipedString expected;
    // Only whether a passphrase source exists matters here; onValidatePassphrase reads the value
    // again when the server shows one.
    const bool expecting = loadSecret(options_.passphraseFile, options_.passphraseEnv, &expected);
    settings.push_back({"AuthenticateServer", expecting ? "1" : "0"});
  }
  for (const Setting& s : settings) {
    if (sdk_.QovViewerSetParameter(viewer_, s.name, s.value.c_str()) == QovViewerErrorNone)
      continue;
    // PreferredEncoding gets its own message, since it is the one setting that comes from
    // --encodings.
    if (std::strcmp(s.name, "PreferredEncoding") == 0)
      throw std::runtime_error("the engine cannot ask for " + s.value +
                               " first (the first of --encodings); --direct can");
    throw std::runtime_error(std::string("the engine refuses ") + s.name + " \"" + s.value + "\"");
  }
  // The client's key, when a type that needs one may be chosen: from its
  // file, made once; the copies are wiped.
  bool keyNeeded = options_.securityTypes.empty();
  // An empty list of types leaves the choice to the engine, so the key is prepared in case one is
  // needed.
  for (int type : options_.securityTypes) keyNeeded = keyNeeded || needsClientKey(type);
  if (keyNeeded) {
    const std::string keyFile = options_.keyFile.empty()
                                    ? toolbase::defaultConfigFile("rfb-client", "client-key")
                                    : options_.keyFile;
    plat::WipedString key;
    // The key file is read, or is created from a 2048-bit RSA key that the engine generates; the
    // engine's string is freed through the SDK.
    toolbase::loadOrCreateKeyFile(
        keyFile, "rfb-client",
        [this] { return sdk_.QovViewerGenerateRSAKeys(2048); },
        [this](char* text) { sdk_.QovViewerFreeString(text); }, &key);
    if (sdk_.QovViewerSetParameter(viewer_, "RSAKeys", key.text()) != QovViewerErrorNone)
      throw std::runtime_error("the engine refuses the client key in " + keyFile);
  }
  // Cursor shapes reach this program once it has an alpha channel (the
  // frame's spare byte) and the cursor callback.
  if (contains(options_.pseudoEncodings, rfb::pseudoEncodingCursor) ||
      contains(options_.pseudoEncodings, rfb::pseudoEncodingCursorWithAlpha)) {
    if (sdk_.QovViewerSetFrameBufferAlphaMask(viewer_, 255, 24) != QovViewerErrorNone)
      throw std::runtime_error("the engine refuses the frame's alpha channel");
  }
  if (options_.setPixelFormat) {
    const rfb::PixelFormat& pf = options_.pixelFormat;
    const QovPixelFormat format = {
        static_cast<uint8_t>(pf.bpp),        static_cast<uint8_t>(pf.depth),
        static_cast<uint8_t>(pf.bigEndian),  static_cast<uint8_t>(pf.trueColour),
        static_cast<uint16_t>(pf.redMax),    static_cast<uint16_t>(pf.greenMax),
        static_cast<uint16_t>(pf.blueMax),   static_cast<uint8_t>(pf.redShift),
        static_cast<uint8_t>(pf.greenShift), static_cast<uint8_t>(pf.blueShift)};
    if (sdk_.QovViewerSetPixelFormat(viewer_, &format) != QovViewerErrorNone)
      throw std::runtime_error("the engine refuses the pixel format");
  }
}

// Everything runs on the calling thread, and a failure throws with a readable message. report_ is
// complete only when run returns normally.
void EngineSession::run() {
  start_ = Clock::now();
  if (QovViewerSDKInitialize(&sdk_, sizeof sdk_) != QovViewerErrorNone)
    throw std::runtime_error("the engine did not start");
  // host is declared before the guard, so it is destroyed after the viewer.
  BrowserHost host;
  QovViewerCallbacks callbacks;
  std::memset(&callbacks, 0, sizeof callbacks);
  callbacks.errorCallback = errorCallback;
  callbacks.serverInitCallback = serverInitCallback;
  callbacks.desktopResizeCallback = desktopResizeCallback;
  callbacks.logCallback = logCallback;
  callbacks.sessionProgressCallback = progressCallback;
  callbacks.serverCutTextCallback = cutTextCallback;
  callbacks.frameBufferUpdateEndCallback = updateEndCallback;
  callbacks.credentialsCallback = credentialsCallback;
  callbacks.lockRectangleExCallback = lockCallback;
  callbacks.unlockRectangleExCallback = unlockCallback;
  callbacks.asynchronousVerifyServerIdentityCallback = verifyIdentityCallback;
  callbacks.asynchronousValidatePasswordCallback = validatePassphraseCallback;
  // The cursor callback is installed only under the same condition in which configure sets the
  // frame's alpha mask.
  if (contains(options_.pseudoEncodings, rfb::pseudoEncodingCursor) ||
      contains(options_.pseudoEncodings, rfb::pseudoEncodingCursorWithAlpha))
    callbacks.cursorUpdateCallback = cursorCallback;
  viewer_ = sdk_.QovViewerCreate(&callbacks, sizeof callbacks, &kFrameFormat);
  if (!viewer_) throw std::runtime_error("the engine made no viewer");
  // Whatever happens below, the viewer goes before the browser host.
  struct DestroyFirst {
    EngineSession* s;
    ~DestroyFirst() {
      s->sdk_.QovViewerDestroy(s->viewer_);
      s->viewer_ = nullptr;
    }
  } destroyFirst{this};
  // From here on, the callbacks can reach this session.
  sdk_.QovViewerSetContext(viewer_, this);
  // The browser bearer, counted: the counting bearer hands it the host's
  // instance as its native context.
  nativeContext_.inner = host.nativeContext();
  // nativeContext_ and counts_ are members, so they outlive the viewer that the guard destroys.
  nativeContext_.counts = &counts_;
  if (sdk_.QovViewerSetNativeContext(viewer_, &nativeContext_) != QovViewerErrorNone ||
      sdk_.QovViewerRegisterBearer(
          viewer_, kBearer, CountingBearer::initialize<QovBearerNaclTcpSocketInitialize>) !=
          QovViewerErrorNone)
    throw std::runtime_error("the engine refuses the browser bearer");
  configure();

  // For example, host "h" and port 5900 give "qovcmd:v=1;t=NACL_TCP;a=aA==;p=5900".
  const std::string command = std::string("qovcmd:v=1;t=") + kBearer +
                              ";a=" + base64Url(options_.host) +
                              ";p=" + std::to_string(options_.port);
  const QovViewerError started = sdk_.QovViewerProcessCommandString(viewer_, command.c_str());
  if (started != QovViewerErrorNone) failWith(started, "the engine did not start the session");

  const auto seconds = [](double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
  };
  const auto endedError = [this] {
    std::lock_guard<std::mutex> hold(mutex_);
    return report_.endError;
  };
  // This wait has no deadline; the silence limit covers both the connect time-out and a server
  // that goes quiet after the bearer connects.
  switch (waitFor([this] { return connected_; }, Clock::time_point::max(), true)) {
    case Wait::kDone:
      break;
    case Wait::kEnded:
      failWith(endedError(),
               "connecting to " + options_.host + ":" + std::to_string(options_.port));
    // With the maximum deadline, only silence can end this wait early, and kTimeUp is handled
    // alongside it.
    case Wait::kTimeUp:
    case Wait::kSilent: {
      std::unique_lock<std::mutex> hold(mutex_);
      // Once the bearer has connected, silence means the server stopped answering; before that,
      // the connection itself failed.
      if (bearerConnected_) throw std::runtime_error(silenceText(options_.readTimeout, false));
      throw std::runtime_error("cannot connect to " + options_.host + ":" +
                               std::to_string(options_.port) + " within the connect time-out");
    }
  }

  if (!options_.sendTextFile.empty()) {
    FILE* f = fopen(options_.sendTextFile.c_str(), "rb");
    if (!f) throw std::runtime_error("cannot read " + options_.sendTextFile);
    std::string text;
    char buffer[4096];
    size_t n;
    // Reading stops once more than 1 MiB is held, so an oversized file is read only a buffer past
    // the limit before it is rejected.
    while ((n = fread(buffer, 1, sizeof buffer, f)) > 0 && text.size() <= (1u << 20))
      text.append(buffer, n);
    fclose(f);
    if (text.size() > (1u << 20))
      throw std::runtime_error(options_.sendTextFile + " is over 1 MiB");
    sdk_.QovViewerSendClientCutText(viewer_, text.data(), static_cast<int32_t>(text.size()));
  }
  if (options_.sendPointer)
    sdk_.QovViewerSendPointerEvent(viewer_, 0, static_cast<uint16_t>(options_.pointerX),
                                   static_cast<uint16_t>(options_.pointerY));
  sdk_.QovViewerRequestFrameBufferUpdate(viewer_, nullptr, 0);
  {
    // The server's silence counts from the request on, not through the
    // engine's own work before it.
    std::lock_guard<std::mutex> hold(mutex_);
    askedAt_ = Clock::now();
  }

  // This is the number of updates to wait for: --updates if given, otherwise none for a timed run
  // and one for an untimed run. --seconds 5 alone, for example, gives 0, so only the time ends the
  // loop.
  const int64_t wanted = options_.updates > 0 ? options_.updates : (options_.seconds > 0 ? 0 : 1);
  const Clock::time_point stopAt =
      options_.seconds > 0 ? Clock::now() + seconds(options_.seconds) : Clock::time_point::max();
  int64_t seen = 0;
  // Each round waits for one more update than seen. Silence counts until the first update of a
  // timed run, after which a still screen is allowed.
  for (;;) {
    // As --direct: a timed run that has its frame may sit on a still screen.
    const Wait end = waitFor(
        [&] { return report_.updates > seen || (wanted > 0 && report_.updates >= wanted); },
        stopAt, !(options_.seconds > 0 && seen > 0));
    seen = updates();
    // Enough updates beats an end in the same wake, and the time limit comes next, so a timed run
    // that ends quietly still succeeds.
    if (wanted > 0 && seen >= wanted) break;
    if (end == Wait::kTimeUp || Clock::now() >= stopAt) break;
    if (end == Wait::kEnded) failWith(endedError(), "the session ended");
    if (end == Wait::kSilent) throw std::runtime_error(silenceText(options_.readTimeout, true));
  }

  // The properties are read before Reset, while the session is still up.
  report_.versionMajor = sdk_.QovViewerGetProperty(viewer_, QovViewerPropertyProtocolMajorVersion);
  report_.versionMinor = sdk_.QovViewerGetProperty(viewer_, QovViewerPropertyProtocolMinorVersion);
  report_.securityType = sdk_.QovViewerGetProperty(viewer_, QovViewerPropertySecurityType);
  report_.lastEncoding = sdk_.QovViewerGetProperty(viewer_, QovViewerPropertyLastEncoding);
  report_.lineSpeed = sdk_.QovViewerGetProperty(viewer_, QovViewerPropertyLineSpeed);
  // After Reset, up to 10 s is given for the error callback to mark the session ended, and the
  // outcome of that wait is not checked.
  sdk_.QovViewerReset(viewer_);
  waitFor([this] { return ended_; }, Clock::now() + std::chrono::seconds(10), false);
  report_.seconds = elapsed();
  report_.bytesReceived = bytesReceived();
  report_.bytesSent = bytesSent();
  {
    std::lock_guard<std::mutex> hold(mutex_);
    // The update time spans server init to the last update, and is set only when both happened.
    if (sawServerInit_ && report_.updates > 0)
      report_.updateSeconds = std::chrono::duration<double>(lastUpdateAt_ - serverInitAt_).count();
  }
}

}  // namespace rfbclient
