// Test doubles for the security types: a bare connection that only lends
// its streams and verifier, scripted answers for the three callbacks, the
// local key, and the server identities the test server uses. Keys are
// made once per test binary (generation is slow). Linking this file also
// initialises the platform random source before any test runs.
#ifndef TESTS_ENGINE_QOV_SECURITYRIG_H
#define TESTS_ENGINE_QOV_SECURITYRIG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "crypto/RsaPrivateKeyGetter.h"
#include "qov/CSecurityRA2Rev.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CSecurity.h"
#include "rfb/protocol/IdentityVerifier.h"
#include "rfbserver/RsaKey.h"

namespace secrig {

using Bytes = std::vector<uint8_t>;

// A connection that is never run: a security object is driven by hand over
// whatever streams the test sets.
class BareConnection : public rfb::CConnection {
 public:
  rfb::CSecurity* createSecurity(int) override { return nullptr; }
  rfb::IdentityVerifier* getIdentityVerifier() override { return verifier; }

  rfb::IdentityVerifier* verifier = nullptr;
};

// Answers from a script (the last answer repeats); with a pinned key it
// accepts exactly that key and rejects everything else, the empty identity
// included. Records every question.
class ScriptedVerifier : public rfb::IdentityVerifier {
 public:
  explicit ScriptedVerifier(std::vector<int> answers = {kAccepted})
      : answers_(std::move(answers)) {}

  void pin(const Bytes& key) {
    pinned_ = key;
    pinning_ = true;
  }
  int verify(int securityType, int keyLength, const uint8_t* keyBytes) override;

  std::vector<int> types;
  std::vector<Bytes> keys;

 private:
  const std::vector<int> answers_;
  Bytes pinned_;
  bool pinning_ = false;
};

// The user's side of a credentials prompt.
class ScriptedPrompt : public rfb::UserPasswdPrompt {
 public:
  enum class Mode {
    kAtOnce,  // answers inside getUserPasswd
    kLater,   // keeps the question until answer() is called
    kCancel,  // throws rfb::AuthCancelledException
  };

  ScriptedPrompt(Mode mode, std::string user, std::string password)
      : mode_(mode), user_(std::move(user)), password_(std::move(password)) {}

  void getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) override;
  // Answers the open question; false when there is none.
  bool answer();
  bool waiting() const { return pending_ != nullptr; }

  // "user+password", "password", ... one entry per question.
  std::vector<std::string> questions;
  // Answer null for the items instead of the texts.
  bool answerNull = false;

 private:
  const Mode mode_;
  const std::string user_;
  const std::string password_;
  rfb::UserPasswdReady* pending_ = nullptr;
};

// The application's side of RA2Rev: whether it wants a passphrase, and a
// verdict that compares it with the one expected.
class ScriptedPassphraseCheck : public qov::CSecurityRA2Rev::RA2RevCallback {
 public:
  enum class Mode {
    kAtOnce,  // the verdict from inside validatePassphrase
    kLater,   // the verdict when decide() is called
    kCancel,  // validatePassphrase throws rfb::AuthCancelledException
  };

  ScriptedPassphraseCheck(Mode mode, bool required, std::string expected)
      : mode_(mode), required_(required), expected_(std::move(expected)) {}

  bool isPassphraseRequired() override { return required_; }
  void validatePassphrase(qov::CSecurityRA2Rev* security, const char* passphrase) override;
  // Gives the open verdict; false when none is open.
  bool decide();
  bool waiting() const { return pending_ != nullptr; }

  // The connection the verdicts are given on.
  rfb::CConnection* connection = nullptr;
  std::vector<std::string> seen;

 private:
  const Mode mode_;
  const bool required_;
  const std::string expected_;
  qov::CSecurityRA2Rev* pending_ = nullptr;
  bool verdict_ = false;
};

// Hands out a stored private key form, as the embedding connection does.
class StoredKeyGetter : public crypto::RsaPrivateKeyGetter {
 public:
  explicit StoredKeyGetter(const Bytes& form) : form_(form) {}
  void getPrivateKey(crypto::RsaPrivateKey& key) override;
  int calls = 0;

 private:
  const Bytes form_;
};

// The client's private key form of `bits` bits, made once.
const Bytes& clientKeyForm(int bits);
// Where the secret numbers of a private key form start (after its public
// form).
size_t privatePartOffset(int bits);
// Server identities: index 0 and 1 are two different keys of `bits` bits.
std::shared_ptr<const rfbserver::RsaKey> serverIdentity(int index, int bits);

}  // namespace secrig

#endif  // TESTS_ENGINE_QOV_SECURITYRIG_H
