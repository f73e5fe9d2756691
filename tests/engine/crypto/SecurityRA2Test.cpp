// The RA2 key exchange against a loopback server written from the wire
// format with OpenSSL alone: the exchange completes with working session
// keys whatever way the server's bytes arrive, the verifier is asked as
// promised, and every hostile or broken answer ends it with a clean error.
#include "qov/SecurityRA2.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <ostream>
#include <string>
#include <vector>

#include "Ra2LoopbackServer.h"
#include "RsaTestKeys.h"
#include "crypto/RsaPrivateKey.h"
#include "rdr/MemOutStream.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "support/plat/CapturingLogger.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using cryptotest::Bytes;
using cryptotest::Ra2LoopbackServer;
using cryptotest::Ra2Script;

// The client's stored key is 1024 bits, so kClientKeySize is 128 bytes; expected wire lengths
// below are built from it.
constexpr int kClientBits = 1024;
constexpr int kClientKeySize = kClientBits / 8;

// Hands out the stored client key, as the embedding connection does.
class StoredKeyGetter : public crypto::RsaPrivateKeyGetter {
 public:
  // The key is generated once per getter and kept in stored form, so every getPrivateKey call
  // reads the same key into the caller's object and bumps calls.
  StoredKeyGetter() : form_(cryptotest::opensslPrivateForm(cryptotest::opensslKey(kClientBits))) {}
  void getPrivateKey(crypto::RsaPrivateKey& key) override {
    ++calls;
    key.readStoredKey(form_.data(), form_.size());
  }
  int calls = 0;

 private:
  const Bytes form_;
};

// Throws what an embedding application without keys would throw; KeyGetterFailurePassesThrough
// expects this exact message to reach the caller unchanged.
class ThrowingKeyGetter : public crypto::RsaPrivateKeyGetter {
 public:
  void getPrivateKey(crypto::RsaPrivateKey&) override {
    throw plat::Exception("The viewer application must supply RSA keys to connect to this server");
  }
};

// Answers from a script (the last answer repeats) and records the keys.
class ScriptedVerifier : public rfb::IdentityVerifier {
 public:
  explicit ScriptedVerifier(std::vector<int> answers = {kAccepted})
      : answers_(std::move(answers)) {}
  // Records the type and a copy of the key on every call, then picks the answer by call index
  // clamped to the last one; with {kPending, kPending, kAccepted} a fourth call gives index min(3,
  // 2) = 2 and accepts again.
  int verify(int securityType, int keyLength, const uint8_t* keyBytes) override {
    types.push_back(securityType);
    keys.emplace_back(keyBytes, keyBytes + keyLength);
    const size_t i = std::min(keys.size() - 1, answers_.size() - 1);
    return answers_[i];
  }
  std::vector<int> types;
  std::vector<Bytes> keys;

 private:
  const std::vector<int> answers_;
};

// One client and one server joined back to back.
struct Link {
  // The server is built from keyBits / 8 and the script; the client is told security type 5 for
  // AES-128 and 129 otherwise, which PendingVerdictIsAskedAgainOnEveryCall sees reported to the
  // verifier.
  Link(int keyBits, const Ra2Script& script, crypto::RsaPrivateKeyGetter& getter)
      : server(keyBits / 8, script), core(getter, keyBits, keyBits == 128 ? 5 : 129) {}

  // Runs the client, lets the server answer, and delivers the server's
  // bytes in arrivals of the plan's sizes (an arrival is cut short while
  // the server has not said enough yet, and finished after it has).
  // Returns true when the exchange completed.
  bool run(const support::Plan& plan, rfb::IdentityVerifier* verifier) {
    // next indexes the plan, owed is what is left of the current arrival, and the member delivered
    // counts server bytes already handed to the client.
    size_t next = 0;
    size_t owed = 0;
    // The round limit only stops a client that keeps returning false while bytes keep flowing from
    // hanging the test.
    for (int rounds = 0; rounds < 100000; ++rounds) {
      const bool done = core.process(in, out, verifier);
      // The server hears the client's output before done is checked, so the client's last message
      // (its sealed hash) is seen even on the round that completes.
      server.hear(out.data(), static_cast<size_t>(out.length()));
      if (done) return true;
      // A new arrival starts only when the previous one is used up; a used-up plan means the
      // client wanted more than the plan gave.
      if (owed == 0) {
        if (next == plan.size()) return false;
        owed = plan[next++];
      }
      // An arrival is cut to what the server has said but not yet delivered: with 10 owed and 6
      // new bytes, 6 arrive now and 4 stay owed until the server speaks again; no new bytes means
      // the exchange is stuck.
      const size_t n = std::min(owed, server.said().size() - delivered);
      if (n == 0) return false;
      in.arrive(server.said().data() + delivered, n);
      delivered += n;
      owed -= n;
    }
    return false;
  }

  bool runWhole(rfb::IdentityVerifier* verifier) {
    // One arrival as large as the whole exchange, so every server byte is offered as soon as it
    // exists.
    return run({server.exchangeLength(kClientKeySize)}, verifier);
  }

  Ra2LoopbackServer server;
  support::ScriptedInStream in;
  rdr::MemOutStream out;
  qov::SecurityRA2 core;
  size_t delivered = 0;
};

// Equality is what expectSameForEverySplit compares across plans, and operator<< prints both
// outcomes when they differ.
struct Outcome {
  bool completed = false;
  bool clientHashGood = false;
  int clientNonces = 0;
  int64_t clientBytes = 0;
  size_t verifierCalls = 0;
  bool verifiedKeyIsServerKey = false;
  Bytes fromClient;
  Bytes toClient;

  bool operator==(const Outcome& o) const {
    return completed == o.completed && clientHashGood == o.clientHashGood &&
           clientNonces == o.clientNonces && clientBytes == o.clientBytes &&
           verifierCalls == o.verifierCalls && verifiedKeyIsServerKey == o.verifiedKeyIsServerKey &&
           fromClient == o.fromClient && toClient == o.toClient;
  }
};

std::ostream& operator<<(std::ostream& os, const Outcome& o) {
  return os << "{completed " << o.completed << ", hash " << o.clientHashGood << ", nonces "
            << o.clientNonces << ", client bytes " << o.clientBytes << ", verifier calls "
            << o.verifierCalls << ", key " << o.verifiedKeyIsServerKey << ", app "
            << std::string(o.fromClient.begin(), o.fromClient.end()) << "/"
            << std::string(o.toClient.begin(), o.toClient.end()) << "}";
}

// A whole exchange, then one message each way through the sealed streams.
Outcome exchange(int keyBits, const Ra2Script& script, const support::Plan& plan) {
  StoredKeyGetter getter;
  ScriptedVerifier verifier;
  Link link(keyBits, script, getter);
  Outcome o;
  // The fields below are filled even when run fails, so a failing split is still compared in full.
  o.completed = link.run(plan, &verifier);
  o.clientHashGood = link.server.clientHashGood();
  o.clientNonces = link.server.clientNonces();
  o.clientBytes = link.out.length();
  o.verifierCalls = verifier.keys.size();
  // Compares the first key the verifier saw with the bytes the server sent as its public key.
  o.verifiedKeyIsServerKey =
      !verifier.keys.empty() && verifier.keys[0] == link.server.keyBytesSent();
  // The ping/pong round trip is only tried after the exchange completes.
  if (!o.completed) return o;

  const Bytes ping{'p', 'i', 'n', 'g'};
  link.core.getOutStream()->writeBytes(ping.data(), ping.size());
  // The flush moves the sealed ping into link.out, which the server then hears and opens with its
  // side of the session keys.
  link.core.getOutStream()->flush();
  link.server.hear(link.out.data(), static_cast<size_t>(link.out.length()));
  o.fromClient = link.server.openFromClient();

  // The server seals pong for the client; reading 4 bytes through the client's in stream must open
  // it with the client's keys.
  link.in.arrive(link.server.sealToClient({'p', 'o', 'n', 'g'}));
  o.toClient.resize(4);
  link.core.getInStream()->readBytesInto(o.toClient.data(), 4);
  return o;
}

struct Variant {
  int keyBits;
  bool earlyNonce;
};

void PrintTo(const Variant& v, std::ostream* os) {
  *os << "AES-" << v.keyBits << (v.earlyNonce ? ", early nonce" : ", nonce with hash");
}

// For example {256, true} gives the test name suffix AES256EarlyNonce.
std::string variantName(const ::testing::TestParamInfo<Variant>& info) {
  return "AES" + std::to_string(info.param.keyBits) +
         (info.param.earlyNonce ? "EarlyNonce" : "NonceWithHash");
}

class Ra2Exchange : public ::testing::TestWithParam<Variant> {};

TEST_P(Ra2Exchange, CompletesWithWorkingSessionKeys) {
  Ra2Script script;
  script.earlyNonce = GetParam().earlyNonce;
  const int keyBits = GetParam().keyBits;
  // The expected length of the client's hash: 20 bytes for AES-128 and 32 for AES-256.
  const size_t hashLength = keyBits == 128 ? 20 : 32;

  // Logging is captured for this test only; just the SecurityRA2 lines are compared, in order.
  support::CapturingLogger logger;
  support::ScopedDefaultLogger scoped(&logger);
  const Outcome o = exchange(keyBits, script, {1 << 20});
  EXPECT_TRUE(o.completed);
  EXPECT_TRUE(o.clientHashGood) << "the client's hash covers both keys, client's first";
  EXPECT_EQ(1, o.clientNonces);
  // Key, encrypted nonce and one sealed message carrying the whole hash.
  EXPECT_EQ(int64_t(4 + 2 * kClientKeySize + 2 + 128 + 2 + hashLength + 16), o.clientBytes);
  EXPECT_EQ(1u, o.verifierCalls);
  EXPECT_TRUE(o.verifiedKeyIsServerKey);
  EXPECT_EQ((Bytes{'p', 'i', 'n', 'g'}), o.fromClient);
  EXPECT_EQ((Bytes{'p', 'o', 'n', 'g'}), o.toClient);

  std::vector<std::string> lines;
  for (const support::LogLine& line : logger.lines())
    if (line.source == "SecurityRA2") lines.push_back(line.text);
  EXPECT_EQ((std::vector<std::string>{"Local private key has 1024 bits",
                                      "Remote public key has 1024 bits",
                                      "using AES-" + std::to_string(keyBits)}),
            lines);
}

TEST_P(Ra2Exchange, GivesTheSameOutcomeForEverySplitOfTheServersBytes) {
  Ra2Script script;
  script.earlyNonce = GetParam().earlyNonce;
  const int keyBits = GetParam().keyBits;
  // A throwaway server only to learn how many bytes the whole exchange sends, which everySplit
  // divides in every way.
  const size_t length = Ra2LoopbackServer(keyBits / 8, script).exchangeLength(kClientKeySize);
  support::expectSameForEverySplit(support::everySplit(length), [&](const support::Plan& plan) {
    return exchange(keyBits, script, plan);
  });
}

TEST_P(Ra2Exchange, Accepts512BitServerKey) {
  Ra2Script script;
  script.earlyNonce = GetParam().earlyNonce;
  // Only the server's key changes size; the client key stays 1024 bits.
  script.serverBits = 512;
  const Outcome o = exchange(GetParam().keyBits, script, {1 << 20});
  EXPECT_TRUE(o.completed);
  EXPECT_TRUE(o.clientHashGood);
  EXPECT_EQ((Bytes{'p', 'o', 'n', 'g'}), o.toClient);
}

INSTANTIATE_TEST_SUITE_P(Variants, Ra2Exchange,
                         ::testing::Values(Variant{128, false}, Variant{128, true},
                                           Variant{256, false}, Variant{256, true}),
                         variantName);

TEST(Ra2Verifier, PendingVerdictIsAskedAgainOnEveryCall) {
  StoredKeyGetter getter;
  ScriptedVerifier verifier({rfb::IdentityVerifier::kPending, rfb::IdentityVerifier::kPending,
                             rfb::IdentityVerifier::kAccepted});
  Link link(128, Ra2Script(), getter);
  // The first pending answer leaves the exchange unfinished, and each further process call asks
  // again with the same key.
  EXPECT_FALSE(link.runWhole(&verifier));
  EXPECT_EQ(1u, verifier.keys.size());
  EXPECT_FALSE(link.core.process(link.in, link.out, &verifier));
  EXPECT_EQ(2u, verifier.keys.size());
  EXPECT_TRUE(link.core.process(link.in, link.out, &verifier));
  EXPECT_EQ(3u, verifier.keys.size());
  EXPECT_TRUE(link.server.clientHashGood());
  // Once complete, process returns true without asking the verifier again.
  EXPECT_TRUE(link.core.process(link.in, link.out, &verifier)) << "stays complete";
  EXPECT_EQ(3u, verifier.keys.size());
  EXPECT_EQ(verifier.types, std::vector<int>(3, 5)) << "the verifier learns the type asking";
}

TEST(Ra2Verifier, RejectionAndAMissingVerifierRefuseTheServer) {
  StoredKeyGetter getter;
  // An answer of 1 is neither pending nor accepted here, and the client throws instead of
  // completing.
  ScriptedVerifier rejecting({1});
  Link rejected(128, Ra2Script(), getter);
  try {
    rejected.runWhole(&rejecting);
    FAIL() << "accepted";
  } catch (rfb::IdentityVerificationFailedException& e) {
    EXPECT_STREQ("Identity verification failed", e.what());
  }
  Link unverified(128, Ra2Script(), getter);
  // A null verifier is refused the same way as a rejecting one.
  EXPECT_THROW(unverified.runWhole(nullptr), rfb::IdentityVerificationFailedException);
}

// What a failing exchange throws, with its bytes delivered whole.
std::string failureOf(const Ra2Script& script, int keyBits = 128) {
  // The verifier accepts, so any throw comes from the exchange itself, before the key hash is
  // checked.
  StoredKeyGetter getter;
  ScriptedVerifier verifier;
  Link link(keyBits, script, getter);
  try {
    link.runWhole(&verifier);
  } catch (plat::Exception& e) {
    EXPECT_TRUE(verifier.keys.empty()) << "the verifier is asked only after the key hash";
    return e.what();
  }
  // This text matches no expected message prefix, so a case that completes fails.
  return "(completed)";
}

// The bit count as four big-endian bytes: header(1024) gives 00 00 04 00.
Bytes header(uint32_t bits) {
  return {uint8_t(bits >> 24), uint8_t(bits >> 16), uint8_t(bits >> 8), uint8_t(bits)};
}

TEST(Ra2Failures, HostileOrBrokenServersFailCleanly) {
  struct Case {
    const char* name;
    Ra2Script script;
    // Each entry is a prefix, and the case passes if the thrown message starts with any of them.
    std::vector<std::string> messages;  // any of these
  };
  std::vector<Case> cases;
  {
    Ra2Script s;
    s.tamperHash = true;
    cases.push_back({"tampered key hash", s, {"Session key mismatch"}});
  }
  {
    Ra2Script s;
    s.tamperTag = true;
    cases.push_back({"tampered tag", s, {"AES authentication failure"}});
  }
  {
    Ra2Script s;
    s.swapSessionKeys = true;
    cases.push_back({"session keys the wrong way round", s, {"AES authentication failure"}});
  }
  {
    Ra2Script s;
    s.nonceUnderWrongKey = true;
    // A library with implicit rejection would hand back a random nonce.
    cases.push_back(
        {"nonce under the wrong key",
         s,
         {"RSA decrypt/check error: ", "Remote nonce size mismatch", "Session key mismatch"}});
  }
  {
    Ra2Script s;
    s.nonceLength = 15;
    cases.push_back({"15-byte nonce", s, {"Remote nonce size mismatch"}});
  }
  {
    Ra2Script s;
    s.blockLengthDelta = -1;
    // The server's nonce block is one byte shorter than its 128-byte key size.
    cases.push_back({"nonce block length one short",
                     s,
                     {"RSA decrypt/check error: bad length 127 (should be 128)"}});
  }
  {
    Ra2Script s;
    s.serverBits = 512;
    s.announcedBits = 511;
    cases.push_back({"511-bit server key", s, {"Unsupported RSA key length"}});
  }
  {
    Ra2Script s;
    s.announcedBits = 1032;
    // The announced count differs from the 1024-bit key actually sent; the client reads it without
    // complaint and only the key hash disagrees.
    cases.push_back({"inexact bits field", s, {"Session key mismatch"}});
  }
  {
    // A key the library cannot use: zero modulus, or zero exponent.
    Ra2Script s;
    // The header is followed by 256 zero bytes, two all-zero 128-byte fields for a 1024-bit key.
    s.keyOverride = header(1024);
    s.keyOverride.resize(4 + 256, 0);
    cases.push_back({"zero modulus", s, {"RSA "}});
    Ra2Script t;
    t.keyOverride = cryptotest::opensslPublicForm(cryptotest::opensslKey(1024));
    // Everything after the header and the first 128-byte field is zeroed, leaving a real modulus
    // with a zero exponent.
    std::fill(t.keyOverride.begin() + 4 + 128, t.keyOverride.end(), 0);
    // The library encrypts under it, so the nonce is lost and the
    // server's sealed hash cannot be opened.
    cases.push_back({"zero exponent", t, {"RSA ", "AES authentication failure"}});
  }
  // Bit counts from 16385 up to the largest 32-bit values are refused as soon as the header is
  // read.
  for (uint32_t bits : {16385u, 0x7fffffffu, 0xffffffffu}) {
    Ra2Script s;
    s.keyOverride = header(bits);
    cases.push_back({"oversized key length", s, {"Unsupported RSA key length"}});
  }
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::string message = failureOf(c.script);
    bool matched = false;
    for (const std::string& m : c.messages)
      matched = matched || message.compare(0, m.size(), m) == 0;
    EXPECT_TRUE(matched) << message;
  }
}

TEST(Ra2Failures, OversizedKeyLengthIsRefusedBeforeTheNonceIsSent) {
  StoredKeyGetter getter;
  ScriptedVerifier verifier;
  Ra2Script script;
  script.keyOverride = header(0xffffffff);
  Link link(256, script, getter);
  EXPECT_THROW(link.runWhole(&verifier), crypto::RsaException);
  // 4 + 2 * 128 = 260 bytes: the client's key message goes out, then the bad header throws before
  // any nonce.
  EXPECT_EQ(int64_t(4 + 2 * kClientKeySize), link.out.length()) << "only the client's key went out";
  EXPECT_EQ(0, link.server.clientNonces());
}

TEST(Ra2Failures, KeyGetterFailurePassesThrough) {
  ThrowingKeyGetter getter;
  ScriptedVerifier verifier;
  Link link(128, Ra2Script(), getter);
  try {
    link.runWhole(&verifier);
    FAIL() << "completed";
  } catch (plat::Exception& e) {
    EXPECT_STREQ("The viewer application must supply RSA keys to connect to this server", e.what());
  }
  // The getter fails before the client writes anything.
  EXPECT_EQ(0, link.out.length());
}

TEST(Ra2Core, KeyBitsOtherThan128Or256StopTheModule) {
  StoredKeyGetter getter;
  // Only 128 and 256 are accepted; any other size fails the constructor's assertion and ends the
  // process.
  EXPECT_DEATH(qov::SecurityRA2(getter, 192), "keyBits == 128 \\|\\| keyBits == 256");
}

}  // namespace
