// Every security type end to end: a real connection with the real security
// objects against the independent RFB test server on a loopback socket, in
// 3.8 and 4.1. The server records the raw bytes on the wire in both
// directions, so the test can see that after an encrypting type every byte
// is a whole sealed message, and it can flip a bit in one sealed message
// the way an attacker on the path would.
#include <gtest/gtest.h>
#include <unistd.h>

#include <cctype>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "SecurityRig.h"
#include "crypto/DesKeySchedule.h"
#include "qov/CSecurityNone.h"
#include "qov/CSecurityQovAuth.h"
#include "qov/CSecurityRA2.h"
#include "qov/CSecurityRA2Rev.h"
#include "rdr/InStream.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfbserver/Listener.h"
#include "rfbserver/Ra2Handshake.h"
#include "rfbserver/ServerSession4.h"
#include "support/net/SocketStreams.h"
#include "support/plat/CapturingLogger.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace security_interop_test {

namespace {

using secrig::Bytes;
using secrig::ScriptedPassphraseCheck;
using secrig::ScriptedPrompt;
using secrig::ScriptedVerifier;

// Runs each security type end to end over a loopback socket, with the real client security objects
// against a test RFB server thread. runSession builds the server configuration from a Session,
// starts the server behind a Tap that records every byte both ways and can flip one bit, then
// drives a Viewer until the server's clipboard text arrives or an error ends it. It gathers both
// sides' observations into a Result. The tests check success, wrong or late or cancelled answers,
// a changed server identity and flipped bits. They walk the recorded bytes as sealed messages, and
// they search every captured log line for passwords, keys and nonces. kKeySize, 256 bytes, sizes
// the key and nonce-block fields in the wire offsets below.
constexpr int kKeyBits = 2048;
constexpr size_t kKeySize = kKeyBits / 8;
const char kUser[] = "tester";
const char kPassword[] = "Correct-Horse-7";
const char kPassphrase[] = "tulip-orbit-42";
const char kFailureReason[] = "Wrong credentials for the test desktop";
const char kClientText[] = "ping from the client";
const char kServerText[] = "pong from the server";

// The type numbers this test treats as RA2 and, below, as RA2Rev. Together they are the types with
// sealed messages.
bool isRa2(int type) {
  return type == 5 || type == 6 || type == 129 || type == 130;
}
bool isRa2Rev(int type) {
  return type == 13 || type == 14;
}
bool isSealedType(int type) {
  return isRa2(type) || isRa2Rev(type);
}
// Sealed types with an odd number (5, 129, 13) stay sealed for the whole session. The even ones
// (6, 130, 14) are sealed only up to the end of the second phase, as Success checks.
bool staysSealed(int type) {
  return isSealedType(type) && type % 2 == 1;
}
// Types from 129 up use a 32-byte hash and 32-byte keys, the rest 20 and 16. hashLength sizes the
// first sealed message, and keyBytes sizes the nonces and the session keys.
size_t hashLength(int type) {
  return type >= 129 ? 32 : 20;
}
size_t keyBytes(int type) {
  return type >= 129 ? 32 : 16;
}

// A fixed nonce, byte i being (i * 37 + 11) mod 256: 11, 48, 85 and so on. SecretsInLogsTest can
// therefore rebuild it and the session keys derived from it.
Bytes serverNonce(int type) {
  Bytes nonce(keyBytes(type));
  for (size_t i = 0; i < nonce.size(); i++) nonce[i] = static_cast<uint8_t>(i * 37 + 11);
  return nonce;
}

enum class Scenario {
  kSuccess,
  kWrongPassword,
  kLateAnswer,
  kCancelled,
  kChangedIdentity,
  kTamperedSecondPhase,
  kTamperedAfterHandshake,
};

// The server's raw transport, recording both directions; it can flip one
// bit of what the server sends, at a chosen offset.
class Tap : public rfbserver::ByteSource, public rfbserver::ByteSink {
 public:
  Tap(rfbserver::FdTransport* inner, int64_t flipAt) : inner_(inner), flipAt_(flipAt) {}

  size_t readSome(uint8_t* buffer, size_t max) override {
    const size_t n = inner_->readSome(buffer, max);
    received.insert(received.end(), buffer, buffer + n);
    return n;
  }
  void write(const uint8_t* data, size_t n) override {
    Bytes bytes(data, data + n);
    // `at` is the flip position counted from the start of this write. For example, with flipAt
    // 828, 800 bytes already sent and a 40-byte write, bytes[28] gets its top bit flipped. A
    // negative flipAt never flips anything.
    const int64_t at = flipAt_ - static_cast<int64_t>(sent.size());
    if (at >= 0 && at < static_cast<int64_t>(n)) bytes[static_cast<size_t>(at)] ^= 0x80;
    // `sent` keeps the bytes as they went out, flip included, so walks over it see what the client
    // saw.
    sent.insert(sent.end(), bytes.begin(), bytes.end());
    inner_->write(bytes.data(), n);
  }
  void flush() override { inner_->flush(); }
  void close() override { inner_->close(); }

  Bytes received;
  Bytes sent;

 private:
  rfbserver::FdTransport* const inner_;
  const int64_t flipAt_;
};

// What the server saw, copied out at the end of its session.
struct ServerView {
  std::string outcome;  // "ready", "refused", "auth failed" or "error: ..."
  rfbserver::HandshakeRecord record;
  rfbserver::Ra2Record ra2;
  // Message counts reported by the server's own sealed streams; Success compares them with a walk
  // over the recorded bytes.
  uint64_t sealedSent = 0;
  uint64_t sealedRead = 0;
  std::vector<std::string> clientTexts;
  Bytes sent;
  Bytes received;
};

// Asks for nothing but sends a clipboard text once ServerInit is in, and
// is done when the server's text comes back.
class Viewer : public rfb::CConnection {
 public:
  Viewer(ScriptedPrompt* prompt, ScriptedPassphraseCheck* check, rfb::IdentityVerifier* verifier,
         crypto::RsaPrivateKeyGetter* keys)
      : prompt_(prompt), check_(check), verifier_(verifier), keys_(keys) {}

  // Any type other than these yields null; the sealed types share the stored client key getter.
  rfb::CSecurity* createSecurity(int type) override {
    if (type == 1) return new qov::CSecurityNone(type);
    if (type == 2) return new qov::CSecurityQovAuth(type, prompt_);
    if (isRa2(type)) return new qov::CSecurityRA2(type, prompt_, *keys_);
    if (isRa2Rev(type)) return new qov::CSecurityRA2Rev(type, check_, *keys_);
    return nullptr;
  }
  rfb::IdentityVerifier* getIdentityVerifier() override { return verifier_; }
  void serverInit() override {
    // The base handling runs first; the clipboard text goes out only after ServerInit, which is
    // what the server's script waits for.
    rfb::CConnection::serverInit();
    // The length leaves out the terminating zero.
    getWriter()->clientCutText(kClientText, static_cast<int>(sizeof(kClientText) - 1));
  }
  void serverCutText(const char* text, int length) override {
    serverText.assign(text, static_cast<size_t>(length));
  }

  std::string serverText;

 private:
  ScriptedPrompt* const prompt_;
  ScriptedPassphraseCheck* const check_;
  rfb::IdentityVerifier* const verifier_;
  crypto::RsaPrivateKeyGetter* const keys_;
};

struct Session {
  int type = 1;
  int major = 3, minor = 8;
  Scenario scenario = Scenario::kSuccess;
};

struct Result {
  std::string clientError;
  bool finished = false;  // the server's text came back
  std::vector<std::string> questions;
  std::vector<std::string> passphrases;
  // Rounds in which the client was idle and a deferred prompt or passphrase decision was given.
  int lateAnswers = 0;
  int verifierCalls = 0;
  ServerView server;
};

// Offsets in what the server sends: version, the one-type list, its key,
// the nonce block, then sealed messages.
constexpr size_t kServerSealedFrom = 12 + 2 + (4 + 2 * kKeySize) + (2 + kKeySize);
// And in what the client sends: version, its choice, its key, its nonce.
constexpr size_t kClientSealedFrom = 12 + 1 + (4 + 2 * kKeySize) + (2 + kKeySize);
// Each sealed message is a 2-byte length, the payload, and 16 more bytes, so n payload bytes take
// n + 18. With 2048-bit keys the server's sealed part starts at 12 + 2 + 516 + 258 = 788, and the
// client's at 787.
constexpr size_t kSealOverhead = 2 + 16;

// For type 5: the second phase starts at 788 + 18 + 20 = 826, and the flip lands at 828, the first
// byte after its length field. After the handshake it lands at 826 + 18 + 1 + 2 = 847. Other
// scenarios return -1, so nothing is flipped.
int64_t flipOffset(const Session& s) {
  const size_t secondPhase = kServerSealedFrom + kSealOverhead + hashLength(s.type);
  switch (s.scenario) {
    case Scenario::kTamperedSecondPhase:
      return static_cast<int64_t>(secondPhase + 2);
    case Scenario::kTamperedAfterHandshake: {
      // The request byte, or the passphrase with its length.
      const size_t payload = isRa2(s.type) ? 1 : 1 + sizeof(kPassphrase) - 1;
      return static_cast<int64_t>(secondPhase + kSealOverhead + payload + 2);
    }
    default:
      return -1;
  }
}

// Server and client run in one process: the server on its own thread per connection, and the
// client on this thread until the server's text arrives, an exception, or the 20-second deadline.
Result runSession(const Session& s) {
  rfbserver::ServerConfig config;
  config.versionMajor = s.major;
  config.versionMinor = s.minor;
  // Type 2 gets a password, RA2 types user and password, and every other type none; RA2Rev's
  // passphrase comes from the dialect settings instead.
  const rfbserver::AuthKind kind =
      s.type == 2 ? rfbserver::AuthKind::Password
                  : (isRa2(s.type) ? rfbserver::AuthKind::UserPassword : rfbserver::AuthKind::None);
  config.security = {{static_cast<uint8_t>(s.type), kind}};
  config.password = rfbserver::Secret(kPassword);
  config.userName = kUser;
  config.result.reason = kFailureReason;
  // Type 1 asks for no credential, so a wrong password there is played by having the server reject
  // the session.
  if (s.scenario == Scenario::kWrongPassword && s.type == 1)
    config.result.mode = rfbserver::SecurityResultConfig::Mode::Reject;
  config.width = 32;
  config.height = 16;
  rfbserver::Dialect4Config dialect;
  dialect.ra2.identity =
      secrig::serverIdentity(s.scenario == Scenario::kChangedIdentity ? 1 : 0, kKeyBits);
  // The fixed nonce is set only for sealed types.
  if (isSealedType(s.type)) dialect.ra2.serverNonce = serverNonce(s.type);
  dialect.ra2.passphrase = rfbserver::Secret(kPassphrase);
  const int64_t flipAt = flipOffset(s);

  Result result;
  std::mutex mutex;
  // The listener exists before either side starts, so the client can ask it for its port.
  rfbserver::Listener listener(0);
  std::thread server([&] {
    listener.serve([&](int fd) {
      rfbserver::FdTransport transport(fd, false);
      Tap tap(&transport, flipAt);
      rfbserver::MessageLog log;
      rfbserver::ServerSession4 session(config, dialect, &tap, &tap, &log);
      ServerView view;
      try {
        // Refused and failed handshakes are outcomes; any exception becomes "error: " and its
        // message.
        const rfbserver::HandshakeOutcome outcome = session.handshake();
        view.outcome = outcome == rfbserver::HandshakeOutcome::Ready     ? "ready"
                       : outcome == rfbserver::HandshakeOutcome::Refused ? "refused"
                                                                         : "auth failed";
        // Once ready, the server waits for a message of type 6 (the client's clipboard text, the
        // same type read from the log below), answers with its own text and drains the rest.
        if (outcome == rfbserver::HandshakeOutcome::Ready)
          session.run(rfbserver::Script{rfbserver::step::AwaitMessage{6},
                                        rfbserver::step::CutText{kServerText},
                                        rfbserver::step::Drain{}});
      } catch (const std::exception& e) {
        view.outcome = std::string("error: ") + e.what();
      }
      // The records are copied whether or not the handshake succeeded, so failure tests can
      // inspect them.
      view.record = session.handshakeRecord();
      if (rfbserver::Ra2Handshake* ra2 = session.ra2()) {
        view.ra2 = ra2->record();
        view.sealedSent = ra2->sealedOut().messagesSent();
        view.sealedRead = ra2->sealedIn().messagesRead();
      }
      for (const rfbserver::ClientMessage& m : log.ofType(6)) view.clientTexts.push_back(m.text);
      view.sent = tap.sent;
      view.received = tap.received;
      // The view is built first and then stored in one step under the lock.
      std::lock_guard<std::mutex> lock(mutex);
      result.server = view;
    });
  });

  const bool late = s.scenario == Scenario::kLateAnswer;
  const bool cancel = s.scenario == Scenario::kCancelled;
  const bool wrong = s.scenario == Scenario::kWrongPassword;
  // kLater and kCancel hold back or refuse the answer. kWrongPassword supplies wrong credentials
  // for both the prompt and the passphrase check.
  ScriptedPrompt prompt(late     ? ScriptedPrompt::Mode::kLater
                        : cancel ? ScriptedPrompt::Mode::kCancel
                                 : ScriptedPrompt::Mode::kAtOnce,
                        kUser, wrong ? "not-the-password" : kPassword);
  ScriptedPassphraseCheck check(late     ? ScriptedPassphraseCheck::Mode::kLater
                                : cancel ? ScriptedPassphraseCheck::Mode::kCancel
                                         : ScriptedPassphraseCheck::Mode::kAtOnce,
                                true, wrong ? "another-phrase" : kPassphrase);
  ScriptedVerifier verifier;
  // Pinning identity 0 makes the server's identity 1 fail verification.
  if (s.scenario == Scenario::kChangedIdentity)
    verifier.pin(secrig::serverIdentity(0, kKeyBits)->publicWire());
  secrig::StoredKeyGetter keys(secrig::clientKeyForm(kKeyBits));
  Viewer viewer(&prompt, &check, &verifier, &keys);
  // Set after the viewer exists, because the viewer is constructed with the check.
  check.connection = &viewer;
  {
    const int fd = support::connectLoopback(listener.port());
    support::SocketInStream in(fd);
    support::SocketOutStream out(fd);
    viewer.setStreams(&in, &out);
    viewer.addSecurityType(s.type);
    viewer.initialiseProtocol();
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
    try {
      while (viewer.serverText.empty() && std::chrono::steady_clock::now() < deadline) {
        // Waits up to 20 for data, then handles every message that can be processed.
        const bool idle = !support::waitReadable(fd, 20);
        while (viewer.processMsg()) {
        }
        // Deferred answers are given only in idle rounds; check.decide() runs only when
        // prompt.answer() gave nothing.
        if (idle && (prompt.answer() || check.decide())) result.lateAnswers++;
      }
      result.finished = !viewer.serverText.empty();
      if (result.finished) {
        EXPECT_EQ(viewer.serverText, kServerText);
      }
      viewer.close("done");
    } catch (plat::Exception& e) {
      result.clientError = e.what();
    }
    close(fd);
  }
  // stop comes before join, since the server thread is the one inside serve.
  listener.stop();
  server.join();
  // Copied after the join, when neither side is still running.
  result.questions = prompt.questions;
  result.passphrases = check.seen;
  result.verifierCalls = static_cast<int>(verifier.keys.size());
  return result;
}

// Walks whole sealed messages from `from`; returns where the walk ended.
// At most `limit` messages are taken.
size_t walkSealed(const Bytes& wire, size_t from, uint64_t limit, uint64_t* count) {
  *count = 0;
  size_t at = from;
  while (*count < limit && at + 2 <= wire.size()) {
    // A two-byte big-endian length: bytes 0x00 0x14 mean 20, and the walk advances 38. A message
    // cut short by the end of the recording stops the walk at its start.
    const size_t n = (static_cast<size_t>(wire[at]) << 8) | wire[at + 1];
    if (at + kSealOverhead + n > wire.size()) break;
    at += kSealOverhead + n;
    ++*count;
  }
  return at;
}

class SecurityInteropTest : public ::testing::TestWithParam<std::tuple<int, int>> {
 protected:
  // A version parameter of 41 means RFB 4.1, and anything else means 3.8.
  Session session(Scenario scenario) const {
    Session s;
    s.type = std::get<0>(GetParam());
    s.major = std::get<1>(GetParam()) == 41 ? 4 : 3;
    s.minor = std::get<1>(GetParam()) == 41 ? 1 : 8;
    s.scenario = scenario;
    return s;
  }
  int type() const { return std::get<0>(GetParam()); }
};

TEST_P(SecurityInteropTest, Success) {
  const Result r = runSession(session(Scenario::kSuccess));
  ASSERT_EQ(r.clientError, "");
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.server.outcome, "ready");
  EXPECT_EQ(r.server.record.chosenType, type());
  EXPECT_EQ(r.server.clientTexts, std::vector<std::string>{kClientText});
  // The identity verifier is asked exactly once, for every type, 1 and 2 included.
  EXPECT_EQ(r.verifierCalls, 1);
  if (type() == 2 || isRa2(type())) {
    EXPECT_TRUE(r.server.record.credentialsAccepted);
    EXPECT_EQ(r.questions.size(), 1u);
  }
  if (isRa2(type())) {
    EXPECT_EQ(r.server.record.userName, kUser);
  }
  if (isRa2Rev(type())) {
    EXPECT_EQ(r.passphrases, std::vector<std::string>{kPassphrase});
    EXPECT_EQ(r.server.ra2.verdict, 'C');
  }
  // Only sealed types have sealed messages to walk.
  if (!isSealedType(type())) return;

  // On the wire, as the server saw it: after the key exchange, whole sealed
  // messages; for the encrypting types to the very last byte in both
  // directions, for the others only up to the end of the second phase.
  uint64_t sent = 0, read = 0;
  const size_t sentEnd = walkSealed(r.server.sent, kServerSealedFrom, UINT64_MAX, &sent);
  const size_t readEnd = walkSealed(r.server.received, kClientSealedFrom, UINT64_MAX, &read);
  // For types that stay sealed, the walks must consume both recordings to the last byte, and count
  // exactly what the server's streams report.
  if (staysSealed(type())) {
    EXPECT_EQ(sentEnd, r.server.sent.size());
    EXPECT_EQ(readEnd, r.server.received.size());
    EXPECT_EQ(sent, r.server.sealedSent);
    EXPECT_EQ(read, r.server.sealedRead);
    // Key hash, second phase, then the session itself.
    EXPECT_GT(sent, 3u);
    EXPECT_GT(read, 3u);
  } else {
    // For the other sealed types, the walk takes only as many messages as the server sealed; the
    // four bytes right after them must be zeros.
    const size_t plainFrom =
        walkSealed(r.server.sent, kServerSealedFrom, r.server.sealedSent, &sent);
    EXPECT_EQ(sent, r.server.sealedSent);
    ASSERT_GT(r.server.sent.size(), plainFrom + 4);
    EXPECT_EQ(Bytes(r.server.sent.begin() + plainFrom, r.server.sent.begin() + plainFrom + 4),
              (Bytes{0, 0, 0, 0}));
    const size_t clientPlainFrom =
        walkSealed(r.server.received, kClientSealedFrom, r.server.sealedRead, &read);
    EXPECT_EQ(read, r.server.sealedRead);
    // The client must also have sent plain bytes after its last sealed message.
    EXPECT_GT(r.server.received.size(), clientPlainFrom);
  }
}

TEST_P(SecurityInteropTest, WrongPasswordReasonReachesTheCaller) {
  const Result r = runSession(session(Scenario::kWrongPassword));
  EXPECT_FALSE(r.finished);
  // For RA2Rev the server's passphrase is the one judged wrong, so the failure is raised by the
  // client, with its own message and an 'F' verdict recorded.
  if (isRa2Rev(type())) {
    // The client judges the server's passphrase and rejects it.
    EXPECT_EQ(r.clientError, "Authentication failure");
    EXPECT_EQ(r.server.ra2.verdict, 'F');
    return;
  }
  EXPECT_EQ(r.clientError, kFailureReason);
  EXPECT_EQ(r.server.outcome, "auth failed");
}

TEST_P(SecurityInteropTest, LateAnswer) {
  // Type 1 asks nothing, so there is nothing to answer late.
  if (type() == 1) GTEST_SKIP() << "nothing is asked";
  const Result r = runSession(session(Scenario::kLateAnswer));
  ASSERT_EQ(r.clientError, "");
  EXPECT_TRUE(r.finished);
  EXPECT_EQ(r.lateAnswers, 1);
  EXPECT_EQ(r.server.outcome, "ready");
  if (isRa2Rev(type())) {
    EXPECT_EQ(r.server.ra2.verdict, 'C');
  } else {
    EXPECT_TRUE(r.server.record.credentialsAccepted);
  }
}

TEST_P(SecurityInteropTest, CancelledAnswer) {
  if (type() == 1) GTEST_SKIP() << "nothing is asked";
  const Result r = runSession(session(Scenario::kCancelled));
  EXPECT_EQ(r.clientError, "Authentication cancelled");
  EXPECT_FALSE(r.finished);
  // With no answer the handshake cannot reach "ready"; the test accepts any other server outcome.
  EXPECT_NE(r.server.outcome, "ready");
}

TEST_P(SecurityInteropTest, ChangedServerIdentityIsRefused) {
  const Result r = runSession(session(Scenario::kChangedIdentity));
  EXPECT_EQ(r.clientError,
            type() == 2 ? "Server signature mismatch" : "Identity verification failed");
  EXPECT_FALSE(r.finished);
  EXPECT_EQ(r.verifierCalls, 1);
  // Nothing secret was asked for or sent.
  EXPECT_TRUE(r.questions.empty());
  EXPECT_TRUE(r.passphrases.empty());
  EXPECT_NE(r.server.outcome, "ready");
}

TEST_P(SecurityInteropTest, TamperedSealedMessageEndsTheConnection) {
  if (!isSealedType(type())) GTEST_SKIP() << "no sealed messages";
  for (Scenario scenario : {Scenario::kTamperedSecondPhase, Scenario::kTamperedAfterHandshake}) {
    // Types that drop sealing after the second phase have no sealed message after the handshake to
    // flip, so only the second-phase case runs for them.
    if (scenario == Scenario::kTamperedAfterHandshake && !staysSealed(type())) continue;
    SCOPED_TRACE(scenario == Scenario::kTamperedSecondPhase ? "second phase" : "after handshake");
    const Result r = runSession(session(scenario));
    EXPECT_EQ(r.clientError, "AES authentication failure");
    EXPECT_FALSE(r.finished);
    EXPECT_TRUE(r.server.clientTexts.empty());
    // A flip in the second phase ends the connection before the client asks for any password or
    // passphrase.
    if (scenario == Scenario::kTamperedSecondPhase) {
      EXPECT_TRUE(r.questions.empty());
      EXPECT_TRUE(r.passphrases.empty());
    }
  }
}

// Eight types in both versions give 16 instances, named like Type5_V41.
INSTANTIATE_TEST_SUITE_P(TypesAndVersions, SecurityInteropTest,
                         ::testing::Combine(::testing::Values(1, 2, 5, 6, 129, 130, 13, 14),
                                            ::testing::Values(38, 41)),
                         [](const ::testing::TestParamInfo<std::tuple<int, int>>& info) {
                           return "Type" + std::to_string(std::get<0>(info.param)) + "_V" +
                                  std::to_string(std::get<1>(info.param));
                         });

// --- No secret in any log line ---

std::string toHex(const uint8_t* data, size_t length) {
  // Two lower-case digits per byte, the same form squeeze leaves in a log line.
  static const char digits[] = "0123456789abcdef";
  std::string out;
  for (size_t i = 0; i < length; i++) {
    out += digits[data[i] >> 4];
    out += digits[data[i] & 15];
  }
  return out;
}

std::string toBase64(const uint8_t* data, size_t length) {
  static const char alphabet[] = "ABCDEFGHIJKLMNOPQRSTUVWXYZabcdefghijklmnopqrstuvwxyz0123456789+/";
  std::string out;
  // Only whole three-byte groups are encoded, with no padding; the six bytes findSecret passes
  // give eight characters.
  for (size_t i = 0; i + 3 <= length; i += 3) {
    const uint32_t v = (uint32_t(data[i]) << 16) | (uint32_t(data[i + 1]) << 8) | data[i + 2];
    for (int k = 3; k >= 0; k--) out += alphabet[(v >> (6 * k)) & 63];
  }
  return out;
}

// Lower-case letters and digits only: hex with any separators or case.
std::string squeeze(const std::string& text) {
  std::string out;
  for (char c : text)
    if (isalnum(static_cast<unsigned char>(c))) out += static_cast<char>(tolower(c));
  return out;
}

// Where a secret shows in the log, in text, hex or Base64 (at any of the
// three alignments), looked for in windows of 8 bytes so that a part of a
// long secret is found too. Empty when it does not show.
std::string findSecret(const std::string& name, const Bytes& secret,
                       const std::vector<support::LogLine>& lines) {
  // Windows of 8 bytes step by 4, so a secret is tested at offsets 0, 4, 8 and so on; a secret
  // shorter than 8 bytes is tested whole.
  const size_t window = std::min<size_t>(8, secret.size());
  for (const support::LogLine& line : lines) {
    const std::string squeezed = squeeze(line.text);
    // A window of one byte would give a step of zero, so the step falls back to 1.
    for (size_t at = 0; at + window <= secret.size(); at += window / 2 ? window / 2 : 1) {
      const uint8_t* w = secret.data() + at;
      const std::string text(reinterpret_cast<const char*>(w), window);
      if (line.text.find(text) != std::string::npos) return name + " as text in: " + line.text;
      if (squeezed.find(toHex(w, window)) != std::string::npos)
        return name + " as hex in: " + line.text;
      // Base64 is tried from each of the first three bytes of the window, since encoded text lines
      // up only at multiples of three; each try needs 6 bytes, so short windows skip it.
      for (size_t shift = 0; shift < 3 && shift + 6 <= window; shift++)
        if (line.text.find(toBase64(w + shift, 6)) != std::string::npos)
          return name + " as Base64 in: " + line.text;
    }
  }
  return "";
}

Bytes textBytes(const char* text) {
  return Bytes(text, text + strlen(text));
}

TEST(FindSecretTest, FindsTextHexAndBase64AtAnyAlignment) {
  const Bytes secret = textBytes("0123456789abcdefghij");
  const struct {
    const char* line;
    bool found;
  } cases[] = {
      {"key 456789abcd in clear", true},       {"hex 34:35:36:37:38:39:61:62", true},
      {"HEX 3435363738396162636465", true},    {"b64 MTIzNDU2Nzg5YWJjZGVm", true},  // from byte 1
      {"b64 MjM0NTY3ODlhYmNkZWZn", true},                                           // from byte 2
      {"b64 MzQ1Njc4OWFiY2RlZmdo", true},                                           // from byte 3
      {"nothing here: 01234 abc 3435", false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.line);
    // A single captured line per case.
    const std::vector<support::LogLine> lines = {{30, "Test", c.line}};
    EXPECT_EQ(findSecret("secret", secret, lines).empty(), !c.found);
  }
}

class SecretsInLogsTest : public ::testing::TestWithParam<int> {};

TEST_P(SecretsInLogsTest, NoSecretInAnyLogLineOfAWholeSession) {
  const int type = GetParam();
  support::CapturingLogger logger;
  Result r;
  {
    // Logging is captured only while the session runs, which is then run with the default success
    // scenario on version 4.1.
    support::ScopedDefaultLogger scope(&logger);
    Session s;
    s.type = type;
    s.major = 4;
    s.minor = 1;
    r = runSession(s);
  }
  ASSERT_EQ(r.clientError, "");
  ASSERT_TRUE(r.finished);
  const std::vector<support::LogLine> lines = logger.lines();
  // Every level was captured, the most verbose included.
  bool verbose = false, success = false;
  // Both flags guard against a capture that missed levels or missed the session: at least one
  // verbose line and the success message must appear.
  for (const support::LogLine& line : lines) {
    verbose = verbose || line.level == plat::LogSource::kVerbose;
    success = success || line.text == "Authentication successful";
  }
  EXPECT_TRUE(verbose);
  EXPECT_TRUE(success);

  std::vector<std::pair<std::string, Bytes>> secrets = {
      {"password", textBytes(kPassword)},
      {"passphrase", textBytes(kPassphrase)},
  };
  if (type == 2) {
    // The DES key made from the password, as the server's DES code needs it.
    uint8_t key[8] = {};
    // The first 8 bytes of the password. Bits 0 to 6 of each byte move to bits 7 to 1, and bit 7
    // is dropped, so 'C' (0x43) becomes 0xC2.
    memcpy(key, kPassword, 8);
    Bytes mirrored(8);
    for (int i = 0; i < 8; i++)
      for (int b = 0; b < 7; b++)
        if (key[i] & (1u << b)) mirrored[i] |= static_cast<uint8_t>(1u << (7 - b));
    secrets.push_back({"DES key", mirrored});
  }
  if (isSealedType(type)) {
    const Bytes& form = secrig::clientKeyForm(kKeyBits);
    // Only the private part of the stored client key, from its offset to the end.
    secrets.push_back(
        {"private key", Bytes(form.begin() + secrig::privatePartOffset(kKeyBits), form.end())});
    // The client's nonce, decrypted from the wire with the server's key,
    // and the server's; the session keys follow from them.
    const Bytes& wire = r.server.received;
    // The client's encrypted nonce occupies the kKeySize bytes just before its sealed part: 787 -
    // 256 = 531.
    const size_t blockAt = kClientSealedFrom - kKeySize;
    ASSERT_GE(wire.size(), kClientSealedFrom);
    std::vector<uint8_t> clientNonce;
    ASSERT_TRUE(secrig::serverIdentity(0, kKeyBits)
                    ->decrypt(wire.data() + blockAt, kKeySize, &clientNonce));
    const Bytes sn = serverNonce(type);
    const int bits = static_cast<int>(keyBytes(type)) * 8;
    // The two directions use the nonces in opposite orders; each digest is cut to the type's key
    // length.
    Bytes toClient = rfbserver::ra2::digest(bits, clientNonce, sn);
    Bytes toServer = rfbserver::ra2::digest(bits, sn, clientNonce);
    toClient.resize(keyBytes(type));
    toServer.resize(keyBytes(type));
    secrets.push_back({"client nonce", clientNonce});
    secrets.push_back({"server nonce", sn});
    secrets.push_back({"session key to the client", toClient});
    secrets.push_back({"session key to the server", toServer});
  }
  // Each secret is reported by name, with the line it was found in.
  for (const auto& secret : secrets) EXPECT_EQ(findSecret(secret.first, secret.second, lines), "");
}

// Every type but 1 is run, each on version 4.1.
INSTANTIATE_TEST_SUITE_P(Types, SecretsInLogsTest, ::testing::Values(2, 5, 6, 129, 130, 13, 14),
                         [](const ::testing::TestParamInfo<int>& info) {
                           return "Type" + std::to_string(info.param);
                         });

}  // namespace

}  // namespace security_interop_test
