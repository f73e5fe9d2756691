// rfbclient::ClientConnection: the protocol client's connection as the
// rfb-client program uses it. It makes the security objects for the types
// the program has, answers their questions from the options (credentials
// from the environment or a file, the server's identity against the
// fingerprints the user accepted), and once ServerInit is in asks for the
// chosen pixel format and encodings and for updates, keeping the frame
// buffer, the last cursor and clipboard text, and counts of what arrived.
//
// The options outlive the connection. One thread makes every call.
#ifndef RFBCLIENT_CLIENTCONNECTION_H
#define RFBCLIENT_CLIENTCONNECTION_H

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "crypto/RsaPrivateKeyGetter.h"
#include "qov/CSecurityRA2Rev.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/pixels/ManagedPixelBuffer.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CSecurity.h"
#include "rfb/protocol/IdentityVerifier.h"
#include "rfbclient/ClientOptions.h"
#include "toolbase/RgbaImage.h"

namespace rfbclient {

using toolbase::RgbaImage;

class ClientConnection : public rfb::CConnection,
                         private rfb::IdentityVerifier,
                         private rfb::UserPasswdPrompt,
                         private crypto::RsaPrivateKeyGetter,
                         private qov::CSecurityRA2Rev::RA2RevCallback {
 public:
  // What has arrived since ServerInit.
  struct Counts {
    int64_t updates = 0;
    // Rectangles and pixels by encoding number, pseudo-encodings included.
    std::map<int, int64_t> rects;
    std::map<int, int64_t> pixels;
    int64_t colourMapEntries = 0;
    int64_t bells = 0;
    int64_t cutTexts = 0;
  };

  // The security types this build can make, in the default order of
  // preference.
  static std::vector<int> supportedSecurityTypes();

  // The encodings to announce for the options: the real ones (the options'
  // list, or every decodable one with the best compression first and
  // CopyRect second), then the pseudo-encodings. Throws UsageError for a named encoding this build
  // cannot decode.
  static std::vector<int> encodingsFor(const ClientOptions& options);

  explicit ClientConnection(const ClientOptions& options);
  ~ClientConnection() override;

  // Normal state reached and the asked-for number of updates in.
  bool updatesDone() const;
  // True once the first update after ServerInit has ended.
  bool hasFrame() const { return counts_.updates > 0; }

  // The frame buffer as 8-bit RGBA (opaque); an empty image before
  // ServerInit.
  RgbaImage frameImage() const;
  // The last cursor shape (straight, not premultiplied, alpha) and its
  // hotspot; false when the server sent none or hid the cursor.
  bool cursorImage(RgbaImage* image, plat::Point* hotspot) const;

  const Counts& counts() const { return counts_; }
  // Text of the last ServerCutText (UTF-8) and whether one came.
  const std::string& lastCutText() const { return cutText_; }
  const std::vector<int>& encodingsSent() const { return encodingsSent_; }
  // Fingerprint of the server's key ("sha256:..."), empty when the type has
  // none; and whether the verifier turned it down.
  const std::string& serverIdentity() const { return identity_; }
  bool identityRejected() const { return identityRejected_; }
  // Whether the server's passphrase (RA2Rev) was checked, and turned down.
  bool passphraseChecked() const { return passphraseChecked_; }
  bool passphraseRejected() const { return passphraseRejected_; }

  // rfb::CConnection
  rfb::CSecurity* createSecurity(int secType) override;
  rfb::IdentityVerifier* getIdentityVerifier() override { return this; }
  void serverInit() override;
  void setDesktopSize(int width, int height) override;
  void framebufferUpdateEnd() override;
  void beginRect(const plat::Rect& r, int encoding) override;
  void setColourMapEntries(int first, int count) override;
  void bell() override;
  void serverCutText(const char* text, int length) override;
  void setCursor(rfb::Cursor* cursor) override;
  void fillRect(const plat::Rect& r, uint32_t pixel) override;
  void imageRect(const plat::Rect& r, const void* pixels) override;
  void imageRect(const plat::Rect& r, const void* pixels, const rfb::PixelFormat* pf) override;
  void copyRect(const plat::Rect& r, int srcX, int srcY) override;
  // The frame is the connection's own: a draw is only its copy.
  bool drawsCheaply() const override { return true; }
  void stateChanging(int newState) override;

  // The state the connection was in when it failed (Invalid), else the
  // current one.
  int stateBeforeFailure() const {
    return getState() == Invalid ? failedIn_ : static_cast<int>(getState());
  }

 private:
  // rfb::IdentityVerifier
  int verify(int securityType, int keyLength, const uint8_t* keyBytes) override;
  // rfb::UserPasswdPrompt: answers at once from the options, or throws.
  void getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) override;
  // crypto::RsaPrivateKeyGetter: a fresh key for each connection.
  void getPrivateKey(crypto::RsaPrivateKey& key) override;
  // qov::CSecurityRA2Rev::RA2RevCallback: the server must show the
  // passphrase the options name, when they name one.
  bool isPassphraseRequired() override;
  void validatePassphrase(qov::CSecurityRA2Rev* security, const char* passphrase) override;

  void requestUpdate(bool incremental);
  void sendClipboard();
  // Clips r to the frame; false when nothing is left to draw.
  bool clip(plat::Rect* r) const;

  const ClientOptions& options_;
  std::unique_ptr<rfb::ManagedPixelBuffer> frame_;
  std::unique_ptr<rfb::Cursor> cursor_;
  std::string cutText_;
  std::vector<int> encodingsSent_;
  std::string identity_;
  bool identityRejected_ = false;
  bool passphraseChecked_ = false;
  bool passphraseRejected_ = false;
  bool nextRequestFull_ = false;
  int failedIn_ = Uninitialised;
  Counts counts_;
};

}  // namespace rfbclient

#endif  // RFBCLIENT_CLIENTCONNECTION_H
