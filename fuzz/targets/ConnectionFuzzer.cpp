// rfb::CConnection from the server's version string to normal messages,
// with every security type the client has: None (1), the password
// challenge (2), RA2 with user name and password (5, 6, 129, 130) and
// RA2Rev with the passphrase (13, 14). The server's bytes arrive in
// pieces; each prompt gets a scripted answer, at once or on a later call.
//
// The server sends the fuzzer's prelude (version string and security
// types). Once the connection has chosen a type, a non-RA2 type gets the
// rest of the fuzzer's bytes as they are. For the RA2 family the server
// plays the key exchange honestly up to a stage the fuzzer chooses, with a
// fixed identity, from the test server's own RSA, digest and sealing code:
//   stage 0  the fuzzer's bytes at once
//   stage 1  the server's public key, then the fuzzer's bytes
//   stage 2  + its nonce encrypted under the client's key, then the
//            fuzzer's bytes
//   stage 3  + its key hash, sealed, then the fuzzer's sealed part sealed
//            (credential request, passphrase, ...) and the rest: sealed as
//            well for the types that stay sealed, plain for the others
//
// Input: arrival plan; U8 accepted types (bit i: type i of 1, 2, 5, 6,
// 129, 130, 13, 14, in that order of preference; 0: all); U8 flags (bit 0
// client's order, bit 1 shared, bits 2-3 credentials at once, later,
// cancelled or null, bit 4 the verifier waits once, bit 5 a passphrase
// required, bits 6-7 its verdict: accept at once, accept later, reject at
// once, reject later); U8 stage (mod 4); U8 largest sealed message (0:
// the test server's default); U8 pixel format asked for after ServerInit
// (mod 7, 6: the server's); then counted prelude, counted sealed part and
// the rest.
//
// Checked: only an accepted type is chosen, the verifier sees the server's
// key only at the honest stage 3, an RA2 type gets past its handshake only
// there, and every drawing lies inside the frame.
#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

#include "common/Arrivals.h"
#include "common/CheckedFrame.h"
#include "common/ConnectionFormats.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "common/Ra2Peer.h"
#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPrivateKeyGetter.h"
#include "plat/Rect.h"
#include "qov/CSecurityNone.h"
#include "qov/CSecurityQovAuth.h"
#include "qov/CSecurityRA2.h"
#include "qov/CSecurityRA2Rev.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/IdentityVerifier.h"
#include "rfbserver/Ra2Handshake.h"
#include "rfbserver/RsaKey.h"
#include "rfbserver/SealedStream.h"
#include "rfbserver/Transport.h"

namespace {

using fuzz::Bytes;

const int kTypes[8] = {1, 2, 5, 6, 129, 130, 13, 14};

bool isRa2Family(int type) {
  return rfbserver::ra2::isRa2(type) || rfbserver::ra2::isRa2Rev(type);
}

using fuzz::StoredKeyGetter;

const std::shared_ptr<const rfbserver::RsaKey>& serverIdentity() {
  static const std::shared_ptr<const rfbserver::RsaKey> key = rfbserver::RsaKey::generate(1024);
  return key;
}

// The server after the prelude.
class Server {
 public:
  Server(int stage, size_t maxPayload, Bytes sealed, Bytes rest, fuzz::Arrivals& arrivals)
      : stage_(stage),
        maxPayload_(maxPayload),
        sealed_(std::move(sealed)),
        rest_(std::move(rest)),
        arrivals_(arrivals) {}

  // The connection chose `type` once it had written clientStart bytes.
  void start(int type, size_t clientStart) {
    type_ = type;
    clientStart_ = clientStart;
    if (!isRa2Family(type) || stage_ == 0) {
      finishPlain();
      return;
    }
    keyBits_ = rfbserver::ra2::keyBits(type);
    nonce_.assign(static_cast<size_t>(keyBits_ / 8), 0);
    for (size_t i = 0; i < nonce_.size(); ++i) nonce_[i] = static_cast<uint8_t>(i * 37 + 11);
    wire_ = serverIdentity()->publicWire();
    arrivals_.add(wire_);
    if (stage_ == 1) {
      finishPlain();
      return;
    }
    active_ = true;
  }

  // Reads what the client wrote so far and answers.
  void hear(const rdr::MemOutStream& client) {
    if (!active_) return;
    heard_.assign(client.data() + clientStart_, client.data() + client.length());
    if (clientKey_ == nullptr && !readClientKey()) return;
    if (!nonceSent_) {
      sendNonce();
      if (stage_ == 2) {
        finishPlain();
        return;
      }
    }
    if (!readClientNonce()) return;
    sendSealed();
  }

  // Whether the key hash went out and the fuzzer's part came sealed.
  bool honest() const { return honest_; }
  int stage() const { return stage_; }

 private:
  void finishPlain() {
    active_ = false;
    arrivals_.add(sealed_);
    arrivals_.add(rest_);
    arrivals_.close();
  }

  bool readClientKey() {
    if (!fuzz::readRa2ClientKey(heard_, &clientWire_, &clientKey_)) return false;
    read_ = clientWire_.size();
    return true;
  }

  void sendNonce() {
    arrivals_.add(fuzz::ra2NonceMessage(*clientKey_, nonce_));
    nonceSent_ = true;
  }

  // The client's nonce. A client that took a key of the fuzzer's from the
  // prelude encrypted it under that key: the exchange cannot go on
  // honestly, and the fuzzer's bytes follow as they are.
  bool readClientNonce() {
    if (heard_.size() < read_ + 2) return false;
    const size_t length = (size_t(heard_[read_]) << 8) | heard_[read_ + 1];
    if (length == serverIdentity()->size() && heard_.size() < read_ + 2 + length) return false;
    if (length != serverIdentity()->size() ||
        !serverIdentity()->decrypt(&heard_[read_ + 2], length, &clientNonce_) ||
        clientNonce_.size() != nonce_.size()) {
      finishPlain();
      return false;
    }
    return true;
  }

  void sendSealed() {
    active_ = false;
    honest_ = true;
    Bytes key = rfbserver::ra2::digest(keyBits_, clientNonce_, nonce_);
    key.resize(nonce_.size());
    rfbserver::MemoryTransport transport;
    rfbserver::SealedSink sink(
        &transport, key, maxPayload_ ? maxPayload_ : rfbserver::SealedSink::kDefaultMaxPayload);
    const Bytes hash = rfbserver::ra2::digest(keyBits_, wire_, clientWire_);
    sink.write(hash.data(), hash.size());
    sink.flush();
    sink.write(sealed_.data(), sealed_.size());
    const bool staysSealed = rfbserver::ra2::isEncrypted(type_);
    if (staysSealed) sink.write(rest_.data(), rest_.size());
    sink.flush();
    arrivals_.add(transport.takeOutput());
    if (!staysSealed) arrivals_.add(rest_);
    arrivals_.close();
  }

  const int stage_;
  const size_t maxPayload_;
  const Bytes sealed_;
  const Bytes rest_;
  fuzz::Arrivals& arrivals_;
  int type_ = 0;
  int keyBits_ = 0;
  size_t clientStart_ = 0;
  bool active_ = false;
  bool honest_ = false;
  Bytes nonce_;
  Bytes wire_;
  Bytes heard_;
  size_t read_ = 0;
  Bytes clientWire_;
  std::shared_ptr<const rfbserver::RsaKey> clientKey_;
  Bytes clientNonce_;
  bool nonceSent_ = false;
};

// The user's side: credentials, the identity verdict and the passphrase
// verdict, each at once or when answerLater() is called.
class User : public rfb::UserPasswdPrompt,
             public rfb::IdentityVerifier,
             public qov::CSecurityRA2Rev::RA2RevCallback {
 public:
  User(uint8_t flags, const Server& server) : flags_(flags), server_(server) {}

  void getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) override {
    FUZZ_CHECK(needUser || needPasswd);
    switch ((flags_ >> 2) & 3) {
      case 0:
        ready->userPasswdReady("fuzz", "secret");
        break;
      case 1:
        credentials_ = ready;
        break;
      case 2:
        throw rfb::AuthCancelledException();
      default:
        ready->userPasswdReady(nullptr, nullptr);
        break;
    }
  }

  int verify(int securityType, int keyLength, const uint8_t* keyBytes) override {
    FUZZ_CHECK(securityType == connectionType);
    if (isRa2Family(securityType)) {
      // Past a key hash only the honest server's identity can come.
      FUZZ_CHECK(server_.honest());
      FUZZ_CHECK(Bytes(keyBytes, keyBytes + keyLength) == serverIdentity()->publicWire());
    } else {
      FUZZ_CHECK(keyLength == 0);
    }
    if ((flags_ & 16) && !waited_) {
      waited_ = true;
      askAgain_ = true;
      return kPending;
    }
    return kAccepted;
  }

  bool isPassphraseRequired() override { return (flags_ & 32) != 0; }

  void validatePassphrase(qov::CSecurityRA2Rev* security, const char* passphrase) override {
    FUZZ_CHECK(passphrase != nullptr);
    const int verdict = flags_ >> 6;
    if (verdict == 0 || verdict == 2) {
      security->passphraseValidationResult(connection, verdict == 0);
      return;
    }
    passphrase_ = security;
  }

  // Gives one answer still owed; false when none is.
  bool answerLater() {
    if (askAgain_) {
      askAgain_ = false;
      return true;
    }
    if (credentials_) {
      rfb::UserPasswdReady* ready = credentials_;
      credentials_ = nullptr;
      ready->userPasswdReady("fuzz-later", "secret-later");
      return true;
    }
    if (passphrase_) {
      qov::CSecurityRA2Rev* security = passphrase_;
      passphrase_ = nullptr;
      security->passphraseValidationResult(connection, flags_ >> 6 == 1);
      return true;
    }
    return false;
  }

  rfb::CConnection* connection = nullptr;
  int connectionType = 0;

 private:
  const uint8_t flags_;
  const Server& server_;
  bool waited_ = false;
  bool askAgain_ = false;
  rfb::UserPasswdReady* credentials_ = nullptr;
  qov::CSecurityRA2Rev* passphrase_ = nullptr;
};

class Connection : public rfb::CConnection {
 public:
  Connection(uint8_t accepted, int format, User& user, Server& server,
             crypto::RsaPrivateKeyGetter& keys, rdr::MemOutStream& out)
      : accepted_(accepted),
        format_(format),
        user_(user),
        server_(server),
        keys_(keys),
        out_(out) {}

  rfb::CSecurity* createSecurity(int type) override {
    bool offered = false;
    for (int i = 0; i < 8; ++i) offered |= (accepted_ >> i & 1) && kTypes[i] == type;
    FUZZ_CHECK(offered);
    user_.connectionType = type;
    server_.start(type, static_cast<size_t>(out_.length()));
    if (type == 1) return new qov::CSecurityNone(type);
    if (type == 2) return new qov::CSecurityQovAuth(type, &user_);
    if (rfbserver::ra2::isRa2(type)) return new qov::CSecurityRA2(type, &user_, keys_);
    return new qov::CSecurityRA2Rev(type, &user_, keys_);
  }
  rfb::IdentityVerifier* getIdentityVerifier() override { return &user_; }

  void stateChanging(int newState) override {
    // An RA2 type gets to its result only through the honest exchange.
    if (newState == SecurityResult && isRa2Family(user_.connectionType))
      FUZZ_CHECK(server_.honest());
  }

  void serverInit() override {
    rfb::CConnection::serverInit();
    if (format_ < fuzz::kConnectionFormats) {
      const rfb::PixelFormat& pf = fuzz::connectionFormat(format_);
      getWriter()->writeSetPixelFormat(pf);
      setPixelFormat(pf);
    }
    getWriter()->writeSetEncodings(rfb::encodingZRLE);
    getWriter()->writeFramebufferUpdateRequest(plat::Rect(0, 0, cp.fbWidth, cp.fbHeight), false,
                                               false);
  }

  void setDesktopSize(int width, int height) override {
    rfb::CConnection::setDesktopSize(width, height);
    frame_.reset(cp, &colourMap);
  }
  void setPixelFormat(const rfb::PixelFormat& pf) override {
    rfb::CConnection::setPixelFormat(pf);
    frame_.reset(cp, &colourMap);
  }
  void serverCutText(const char* text, int length) override { frame_.cutText(text, length); }
  void setCursor(rfb::Cursor* cursor) override {
    std::unique_ptr<rfb::Cursor> owned(cursor);
    if (cursor) frame_.showCursor(*cursor);
  }
  void fillRect(const plat::Rect& r, uint32_t pixel) override { frame_.fillRect(r, pixel); }
  void imageRect(const plat::Rect& r, const void* pixels) override {
    frame_.imageRect(r, pixels, nullptr);
  }
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override {
    frame_.imageRect(r, pixels, pf);
  }
  void copyRect(const plat::Rect& r, int srcX, int srcY) override {
    frame_.copyRect(r, srcX, srcY);
  }

 private:
  const uint8_t accepted_;
  const int format_;
  User& user_;
  Server& server_;
  crypto::RsaPrivateKeyGetter& keys_;
  rdr::MemOutStream& out_;
  fuzz::CheckedFrame frame_;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  // The module's start-up: a log sink and the random source.
  static const bool ready = (fuzz::QuietLogger::install(), rdr::impl::Random::initialise(), true);
  (void)ready;
  static StoredKeyGetter keys;
  (void)serverIdentity();

  fuzz::FuzzInput input(data, size);
  fuzz::Arrivals arrivals(input);
  uint8_t accepted = input.u8();
  if (accepted == 0) accepted = 0xFF;
  const uint8_t flags = input.u8();
  const int stage = input.u8() % 4;
  const size_t maxPayload = input.u8();
  const int format = input.u8() % (fuzz::kConnectionFormats + 1);
  arrivals.add(input.counted());
  Bytes sealed = input.counted();
  Server server(stage, maxPayload, std::move(sealed), input.rest(), arrivals);
  User user(flags, server);

  rdr::MemOutStream out;
  Connection conn(accepted, format, user, server, keys, out);
  user.connection = &conn;
  conn.setStreams(&arrivals.stream(), &out);
  conn.setClientSecurityTypeOrder((flags & 1) != 0);
  conn.setShared((flags & 2) != 0);
  for (int i = 0; i < 8; ++i)
    if (accepted >> i & 1) conn.addSecurityType(kTypes[i]);
  conn.initialiseProtocol();

  try {
    arrivals.run([&] {
      for (;;) {
        const bool progressed = conn.processMsg();
        server.hear(out);
        if (!progressed && !user.answerLater()) return false;
      }
    });
  } catch (plat::Exception&) {
  }
  return 0;
}
