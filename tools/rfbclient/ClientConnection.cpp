/*
 * Drives one protocol client connection for rfb-client and records what it sees. The constructor
 * registers the security types, and createSecurity builds each one from the qov table with this
 * connection as its host; the callbacks answer from options_ and record identity and passphrase
 * outcomes. serverInit makes the frame buffer, sends the pixel format, encodings, optional
 * clipboard and pointer event, then a full update request. Each framebufferUpdateEnd counts an
 * update and requests the next, incremental unless a resize asked for a full one, until
 * updatesDone. The drawing callbacks paint into frame_, and frameImage and cursorImage convert it
 * and the cursor to RGBA.
 */
#include "rfbclient/ClientConnection.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <stdexcept>

#include "crypto/RsaPrivateKey.h"
#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/MBuf.h"
#include "plat/WipedString.h"
#include "qov/SecurityTypes.h"
#include "rdr/MemInStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/decoders/Decoder.h"
#include "rfb/decoders/DecoderRegistry.h"
#include "rfb/pixels/CursorWithAlpha.h"
#include "rfb/pixels/CursorWithMask.h"
#include "rfb/pixels/Drawing.h"
#include "rfb/pixels/FullFramePixelBuffer.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "rfbclient/ServerIdentity.h"
#include "toolbase/KeyFile.h"
#include "toolbase/SecretSource.h"
#include "viewersdk/sdk/RSAKeyText.h"

namespace rfbclient {

using toolbase::loadSecret;
using toolbase::secretMatches;

namespace {

// 8-bit red, green, blue in memory order, the fourth byte unused.
const rfb::PixelFormat kRgbx(32, 24, false, true, 255, 255, 255, 0, 8, 16);
// The same with alpha in the fourth byte.
const rfb::PixelFormat kRgba(32, 32, false, true, 255, 255, 255, 0, 8, 16, 24, 255);

// Bits of the client's own RSA key for the RA2 types.
const int kClientKeyBits = 2048;

}  // namespace

// Numbers in the order of the qov table, which is the default preference order.
std::vector<int> ClientConnection::supportedSecurityTypes() {
  size_t count = 0;
  const qov::SecurityType* types = qov::securityTypes(&count);
  std::vector<int> numbers;
  for (size_t i = 0; i < count; i++) numbers.push_back(types[i].number);
  return numbers;
}

// With no encodings named, each preference in turn is asked for; the registry's list is kept at
// the first preference it returns at the front. A named list is kept in the given order, but every
// entry must be decodable. Pseudo-encodings are appended unchecked in either case.
std::vector<int> ClientConnection::encodingsFor(const ClientOptions& options) {
  std::vector<int> list;
  if (options.encodings.empty()) {
    // The best compression this build decodes first.
    const int preferences[] = {rfb::encodingZRLE, rfb::encodingTRLE, rfb::encodingHextile,
                               rfb::encodingZlib, rfb::encodingRRE,  rfb::encodingRaw};
    for (int preferred : preferences) {
      list.clear();
      rfb::DecoderRegistry::listEncodings(preferred, true, list);
      // If no preference ever comes first, the list from the last try (Raw) is the one kept.
      if (!list.empty() && list.front() == preferred) break;
    }
  } else {
    std::vector<int> decodable;
    rfb::DecoderRegistry::listEncodings(rfb::encodingRaw, true, decodable);
    for (int e : options.encodings) {
      if (std::find(decodable.begin(), decodable.end(), e) == decodable.end())
        throw UsageError(std::string("this build cannot decode ") + rfb::encodingName(e));
      list.push_back(e);
    }
  }
  list.insert(list.end(), options.pseudoEncodings.begin(), options.pseudoEncodings.end());
  return list;
}

// options_ is a reference, so the options must outlive this object; an empty securityTypes list
// offers every supported type.
ClientConnection::ClientConnection(const ClientOptions& options) : options_(options) {
  setShared(options.shared);
  // The user's order of security types is the order of preference.
  setClientSecurityTypeOrder(true);
  for (int type : options.securityTypes.empty() ? supportedSecurityTypes() : options.securityTypes)
    addSecurityType(type);
}

ClientConnection::~ClientConnection() {}

rfb::CSecurity* ClientConnection::createSecurity(int secType) {
  const qov::SecurityType* entry = qov::findSecurityType(secType);
  // A type the server picked that the qov table lacks fails the handshake with this exception.
  if (!entry)
    throw NoMatchingSecurityTypesException("security type %s(%d) is not built into this client",
                                           rfb::secTypeName(secType), secType);
  return entry->create(secType, qov::SecurityHost{this, this, this});
}

int ClientConnection::verify(int securityType, int keyLength, const uint8_t* keyBytes) {
  (void)securityType;
  // Types without a server key have no identity to check.
  if (keyLength <= 0 || !keyBytes) return kAccepted;
  // The fingerprint is stored even when rejected so the caller can report it; with no accepted
  // identities, any server key is turned down.
  identity_ = rfbclient::serverIdentity(keyBytes, static_cast<size_t>(keyLength));
  for (const std::string& accepted : options_.acceptedIdentities)
    if (accepted == identity_) return kAccepted;
  identityRejected_ = true;
  return 1;
}

void ClientConnection::getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) {
  if (needUser && options_.user.empty())
    throw plat::Exception("the server asks for a user name: give it with --user");
  plat::WipedString password;
  if (needPasswd && !loadSecret(options_.passwordFile, options_.passwordEnv, &password))
    throw plat::ExceptionFmt("the server asks for a password: set %s or give --password-file",
                             options_.passwordEnv.c_str());
  // Fields not asked for are passed as null; the password stays in its wiping buffer until
  // userPasswdReady has returned.
  ready->userPasswdReady(needUser ? options_.user.c_str() : nullptr,
                         needPasswd ? password.text() : nullptr);
}

void ClientConnection::getPrivateKey(crypto::RsaPrivateKey& key) {
  // The same key file as through the engine, made by the same generator.
  plat::WipedString text;
  try {
    // The key text comes from the given key file or the default config path; when no file exists,
    // a 2048-bit key is generated, and the second callback hands the generated text to a
    // WipedString that ends at once.
    toolbase::loadOrCreateKeyFile(
        options_.keyFile.empty() ? toolbase::defaultConfigFile("rfb-client", "client-key")
                                 : options_.keyFile,
        "rfb-client",
        [] { return qovviewersdk::generateRSAKeyText(kClientKeyBits); },
        [](char* t) {
          plat::WipedString wiped;
          wiped.replace(t);
        },
        &text);
  } catch (const std::runtime_error& e) {
    throw plat::Exception(e.what());
  }
  plat::MBuf<unsigned char> bytes;
  // The text must be non-empty hex whose bytes parse as a private key; empty, non-hex or
  // unparsable text all give the same error.
  bool read = plat::hexToBin(text.text(), &bytes) && bytes.length() > 0;
  if (read) {
    rdr::MemInStream in(bytes.data(), static_cast<size_t>(bytes.length()));
    read = key.readPrivateKey(in);
  }
  if (!read) throw plat::Exception("the client key file holds no valid key");
}

bool ClientConnection::isPassphraseRequired() {
  plat::WipedString expected;
  // A passphrase is required exactly when one can be loaded; the loaded value itself is discarded
  // here.
  return loadSecret(options_.passphraseFile, options_.passphraseEnv, &expected);
}

void ClientConnection::validatePassphrase(qov::CSecurityRA2Rev* security, const char* passphrase) {
  const bool valid = secretMatches(options_.passphraseFile, options_.passphraseEnv, passphrase);
  // Both flags are set before the result is passed on, so they hold whatever the security object
  // then does.
  passphraseChecked_ = true;
  passphraseRejected_ = !valid;
  security->passphraseValidationResult(this, valid);
}

void ClientConnection::serverInit() {
  // The base call fills cp, so the server's size and format are known. The local setPixelFormat
  // comes before the buffer is made so that frame_ uses the requested format.
  rfb::CConnection::serverInit();
  if (options_.setPixelFormat) setPixelFormat(options_.pixelFormat);
  frame_.reset(new rfb::ManagedPixelBuffer(cp.pixelFormat, cp.fbWidth, cp.fbHeight, &colourMap));
  rfb::fillRect(*frame_, frame_->getRect(), 0);

  rfb::CMsgWriter* writer = getWriter();
  if (options_.setPixelFormat) writer->writeSetPixelFormat(options_.pixelFormat);
  encodingsSent_ = encodingsFor(options_);
  writer->writeSetEncodings(static_cast<int>(encodingsSent_.size()), encodingsSent_.data());
  sendClipboard();
  if (options_.sendPointer)
    writer->writePointerEvent(plat::Point(options_.pointerX, options_.pointerY), 0, false);
  // The first request is non-incremental so that the whole frame is sent.
  requestUpdate(false);
}

void ClientConnection::sendClipboard() {
  if (options_.sendTextFile.empty()) return;
  std::ifstream in(options_.sendTextFile, std::ios::binary);
  if (!in) throw std::runtime_error("cannot read " + options_.sendTextFile);
  // One byte past the limit is enough to refuse: the file may be a device
  // or a pipe that never ends.
  const size_t kMaxText = 1 << 20;
  std::string text(kMaxText + 1, '\0');
  in.read(&text[0], static_cast<std::streamsize>(text.size()));
  if (in.bad()) throw std::runtime_error("cannot read " + options_.sendTextFile);
  // Reaching end of file sets failbit, not badbit, so a short file is kept at its real length. A
  // file of exactly 1048576 bytes is sent; one of 1048577 is refused.
  text.resize(static_cast<size_t>(in.gcount()));
  if (text.size() > kMaxText) throw std::runtime_error(options_.sendTextFile + " is over 1 MiB");
  getWriter()->writeClientCutText(text.data(), static_cast<int>(text.size()));
}

void ClientConnection::requestUpdate(bool incremental) {
  getWriter()->writeFramebufferUpdateRequest(plat::Rect(0, 0, cp.fbWidth, cp.fbHeight), incremental,
                                             false);
}

bool ClientConnection::updatesDone() const {
  // A limit of 0 updates means the connection is never done by count.
  return getState() == Normal && options_.updates > 0 && counts_.updates >= options_.updates;
}

void ClientConnection::setDesktopSize(int width, int height) {
  rfb::CConnection::setDesktopSize(width, height);
  // Before ServerInit there is no frame to resize, so the change is not counted.
  if (!frame_) return;
  counts_.rects[rfb::pseudoEncodingDesktopSize]++;
  std::unique_ptr<rfb::ManagedPixelBuffer> resized(
      new rfb::ManagedPixelBuffer(cp.pixelFormat, width, height, &colourMap));
  rfb::fillRect(*resized, resized->getRect(), 0);
  // The overlap keeps the old pixels: going from 800x600 to 1024x768 keeps the 800x600 corner, and
  // the rest stays black until the full update that nextRequestFull_ asks for.
  const plat::Rect kept = frame_->getRect().intersect(resized->getRect());
  if (!kept.isEmpty()) {
    int stride = 0;
    const uint8_t* pixels = frame_->getPixelsR(kept, &stride);
    rfb::imageRect(*resized, kept, pixels, stride);
  }
  frame_ = std::move(resized);
  nextRequestFull_ = true;
}

void ClientConnection::stateChanging(int newState) {
  // Remembers the state the connection failed in, which stateBeforeFailure reports.
  if (newState == Invalid) failedIn_ = getState();
}

void ClientConnection::framebufferUpdateEnd() {
  counts_.updates++;
  // Once the limit is reached, no further request is sent.
  if (updatesDone()) return;
  requestUpdate(!nextRequestFull_);
  nextRequestFull_ = false;
}

void ClientConnection::beginRect(const plat::Rect& r, int encoding) {
  // Unseen encodings start at 0 in the maps.
  counts_.rects[encoding]++;
  counts_.pixels[encoding] += static_cast<int64_t>(r.width()) * r.height();
}

void ClientConnection::setColourMapEntries(int first, int count) {
  (void)first;
  counts_.colourMapEntries += count;
}

void ClientConnection::bell() {
  counts_.bells++;
}

void ClientConnection::serverCutText(const char* text, int length) {
  counts_.cutTexts++;
  cutText_.assign(text, static_cast<size_t>(length));
}

void ClientConnection::setCursor(rfb::Cursor* cursor) {
  // Takes ownership, deleting the previous cursor; the count is kept under the pseudo-encoding
  // matching the cursor's kind.
  cursor_.reset(cursor);
  const bool alpha = dynamic_cast<rfb::CursorWithAlpha*>(cursor) != nullptr;
  counts_.rects[alpha ? rfb::pseudoEncodingCursorWithAlpha : rfb::pseudoEncodingCursor]++;
}

bool ClientConnection::clip(plat::Rect* r) const {
  if (!frame_) return false;
  *r = r->intersect(frame_->getRect());
  return !r->isEmpty();
}

void ClientConnection::fillRect(const plat::Rect& r, uint32_t pixel) {
  plat::Rect inside = r;
  if (clip(&inside)) rfb::fillRect(*frame_, inside, pixel);
}

void ClientConnection::imageRect(const plat::Rect& r, const void* pixels) {
  if (frame_) rfb::imageRect(*frame_, r, pixels);
}

void ClientConnection::imageRect(const plat::Rect& r, const void* pixels,
                                 const rfb::PixelFormat* pf) {
  if (!frame_) return;
  if (!pf || *pf == frame_->getPF()) {
    rfb::imageRect(*frame_, r, pixels);
    return;
  }
  plat::Rect inside = r;
  if (!clip(&inside)) return;
  // A source pixel format different from the frame's is wrapped as a buffer of r's size, and only
  // the clipped part is rendered. For r at (-2,0), inside starts at (0,0) and reads the source
  // from offset (2,0).
  rfb::FullFramePixelBuffer source(*pf, r.width(), r.height(),
                                   static_cast<uint8_t*>(const_cast<void*>(pixels)), 0, &colourMap);
  rfb::renderRect(source, inside.tl - r.tl, *frame_, inside, rfb::copyOperator);
}

void ClientConnection::copyRect(const plat::Rect& r, int srcX, int srcY) {
  // The delta is destination minus source: r at (10,10) copied from (0,0) gives (10,10).
  if (frame_) rfb::copyRect(*frame_, r, r.tl - plat::Point(srcX, srcY));
}

RgbaImage ClientConnection::frameImage() const {
  if (!frame_) return RgbaImage();
  const int width = frame_->width(), height = frame_->height();
  rfb::ManagedPixelBuffer rgbx(kRgbx, width, height);
  // Rendering into kRgbx converts any frame format, colour-mapped included, to bytes R,G,B,x;
  // stride is in pixels, hence the factor of 4 per row.
  rfb::renderRect(*frame_, plat::Point(0, 0), rgbx, rgbx.getRect(), rfb::copyOperator);
  RgbaImage image(width, height);
  int stride = 0;
  const uint8_t* row = rgbx.getPixelsR(rgbx.getRect(), &stride);
  for (int y = 0; y < height; y++, row += static_cast<size_t>(stride) * 4) {
    for (int x = 0; x < width; x++) {
      uint8_t* out = image.at(x, y);
      memcpy(out, row + x * 4, 3);
      out[3] = 255;
    }
  }
  return image;
}

bool ClientConnection::cursorImage(RgbaImage* image, plat::Point* hotspot) const {
  if (!cursor_ || cursor_->getRect().isEmpty()) return false;
  const plat::Rect r = cursor_->getRect();
  rfb::CursorWithAlpha rgba(kRgba, r);
  cursor_->toAlphaCursor(&rgba);
  *image = RgbaImage(r.width(), r.height());
  int stride = 0;
  const uint8_t* row = rgba.getPixels(r, &stride);
  for (int y = 0; y < r.height(); y++, row += static_cast<size_t>(stride) * 4) {
    for (int x = 0; x < r.width(); x++) {
      const uint8_t* in = row + x * 4;
      uint8_t* out = image->at(x, y);
      const int a = in[3];
      for (int c = 0; c < 3; c++)
        out[c] = a ? static_cast<uint8_t>(std::min(255, (in[c] * 255 + a / 2) / a)) : 0;
      out[3] = static_cast<uint8_t>(a);
    }
  }
  *hotspot = cursor_->hotspot();
  return true;
}

}  // namespace rfbclient
