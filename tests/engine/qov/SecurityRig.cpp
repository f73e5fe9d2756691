/*
 * Implements the test doubles and shared keys declared in SecurityRig.h. The scripted verifier,
 * prompt and passphrase check record what they are asked. Each then answers inside the callback,
 * holds the callback target until answer() or decide() is called, or throws a cancellation. The
 * key helpers build each key form or identity once per size, keep it in a static map and guard
 * both maps with one mutex. A gtest global environment initialises the random source before any
 * test runs.
 */
#include "SecurityRig.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <string>

#include "crypto/RsaPrivateKey.h"
#include "rdr/Random.h"
#include "rfb/Exceptions.h"
#include "support/keys/KeyCache.h"

namespace secrig {

namespace {

class RandomSourceEnvironment : public ::testing::Environment {
 public:
  void SetUp() override { rdr::impl::Random::initialise(); }
};

// gtest takes ownership of the environment. The pointer is kept only so that registration happens
// during static initialisation.
[[maybe_unused]] ::testing::Environment* const kRandomEnvironment =
    ::testing::AddGlobalTestEnvironment(new RandomSourceEnvironment);

// A function-local static, so the mutex exists before either cache first needs it. clientKeyForm
// and serverIdentity share it, so their key generations never run at the same time.
std::mutex& keyMutex() {
  static std::mutex mutex;
  return mutex;
}

}  // namespace

int ScriptedVerifier::verify(int securityType, int keyLength, const uint8_t* keyBytes) {
  types.push_back(securityType);
  keys.emplace_back(keyBytes, keyBytes + keyLength);
  // In pinning mode the script is ignored. An empty pin never matches, and any mismatch returns 1,
  // which is not kAccepted.
  if (pinning_) return keys.back() == pinned_ && !pinned_.empty() ? kAccepted : 1;
  // The call count is clamped to the last answer. With answers {A, B}, calls 1, 2 and 3 get A, B
  // and B.
  const size_t i = std::min(keys.size(), answers_.size()) - 1;
  return answers_[i];
}

void ScriptedPrompt::getUserPasswd(bool needUser, bool needPasswd, rfb::UserPasswdReady* ready) {
  // Gives "user+password", "user" or "password", or an empty string when nothing is needed. It is
  // recorded before a cancel, so a cancelled question still counts.
  std::string question = needUser ? "user" : "";
  if (needPasswd) question += question.empty() ? "password" : "+password";
  questions.push_back(question);
  if (mode_ == Mode::kCancel) throw rfb::AuthCancelledException();
  // Stored before answering at once, so answer() finds it in kAtOnce mode as well.
  pending_ = ready;
  if (mode_ == Mode::kAtOnce) answer();
}

bool ScriptedPrompt::answer() {
  rfb::UserPasswdReady* ready = pending_;
  if (ready == nullptr) return false;
  // Cleared before the callback, so a second answer() returns false and a callback that asks again
  // can leave a new pending question.
  pending_ = nullptr;
  if (answerNull)
    ready->userPasswdReady(nullptr, nullptr);
  else
    ready->userPasswdReady(user_.c_str(), password_.c_str());
  return true;
}

void ScriptedPassphraseCheck::validatePassphrase(qov::CSecurityRA2Rev* security,
                                                 const char* passphrase) {
  seen.emplace_back(passphrase);
  if (mode_ == Mode::kCancel) throw rfb::AuthCancelledException();
  // Computed now, so a kLater verdict given by decide() uses the passphrase seen in this call.
  verdict_ = expected_ == passphrase;
  if (mode_ == Mode::kAtOnce) {
    security->passphraseValidationResult(connection, verdict_);
    return;
  }
  pending_ = security;
}

bool ScriptedPassphraseCheck::decide() {
  qov::CSecurityRA2Rev* security = pending_;
  if (security == nullptr) return false;
  // Cleared before giving the verdict, for the same reason as in answer().
  pending_ = nullptr;
  security->passphraseValidationResult(connection, verdict_);
  return true;
}

void StoredKeyGetter::getPrivateKey(crypto::RsaPrivateKey& key) {
  ++calls;
  key.readStoredKey(form_.data(), form_.size());
}

// The lock is held across generation, so concurrent callers wait for one form. The returned
// reference stays valid because std::map never moves its nodes.
const Bytes& clientKeyForm(int bits) {
  std::lock_guard<std::mutex> lock(keyMutex());
  static std::map<int, Bytes> forms;
  Bytes& form = forms[bits];
  if (form.empty()) form = support::cachedRsaPrivateForm("qov-client", bits);
  return form;
}

size_t privatePartOffset(int bits) {
  // Bits are rounded up to whole bytes. For example, 1024 bits gives 4 + 2·128 = 260, and 1025
  // bits gives 4 + 2·129 = 262.
  return 4 + 2 * ((static_cast<size_t>(bits) + 7) / 8);
}

std::shared_ptr<const rfbserver::RsaKey> serverIdentity(int index, int bits) {
  std::lock_guard<std::mutex> lock(keyMutex());
  static std::map<std::pair<int, int>, std::shared_ptr<const rfbserver::RsaKey>> keys;
  std::shared_ptr<const rfbserver::RsaKey>& key = keys[{index, bits}];
  // The cache name includes the index, so index 0 and 1 of the same size are generated under
  // different names.
  if (!key) key = rfbserver::RsaKey::fromPem(
                support::cachedRsaPem("qov-server-" + std::to_string(index), bits));
  return key;
}

}  // namespace secrig
