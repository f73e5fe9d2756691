// The handshake bytes the server sends, per version and security type, byte
// for byte against the published protocol; the client side of each exchange
// is canned, so no thread or socket is needed.
#include <gtest/gtest.h>

#include "TestBytes.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {
namespace {

using rfbtest::B;
using rfbtest::Bytes;
using rfbtest::dump;
using rfbtest::hex;

// ServerInit for a 2 x 3 desktop in 32-bit little-endian true colour named "t".
const Bytes kServerInit =
    B()({0x00, 0x02, 0x00, 0x03})({0x20, 0x18, 0x00, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF})(
        {0x10, 0x08, 0x00, 0x00, 0x00, 0x00})({0, 0, 0, 1})("t");
const Bytes kChallenge = hex("000102030405060708090a0b0c0d0e0f");
// DES of kChallenge under "password" with each key byte bit-reversed.
const Bytes kPasswordResponse = hex("b866924125c8eebb9debc1db61c538e2");
// The same under the empty password (all-zero key).
const Bytes kEmptyPasswordResponse = hex("491e890de9ace932838a49792f2213f3");

const SecurityOffer kNone{1, AuthKind::None};
const SecurityOffer kPassword{2, AuthKind::Password};
const SecurityOffer kUserPassword{19, AuthKind::UserPassword};

ServerConfig config(int minor, std::vector<SecurityOffer> security) {
  ServerConfig c;
  c.versionMinor = minor;
  c.security = std::move(security);
  c.width = 2;
  c.height = 3;
  c.name = "t";
  c.password = Secret("password");
  c.userName = "user";
  Challenge ch;
  std::copy(kChallenge.begin(), kChallenge.end(), ch.begin());
  c.challenge = ch;
  return c;
}

struct HandshakeCase {
  const char* name;
  ServerConfig config;
  Bytes client;    // everything the client sends
  Bytes expected;  // everything the server must send
  HandshakeOutcome outcome;
  int chosenType;
};

std::vector<HandshakeCase> handshakeCases() {
  std::vector<HandshakeCase> v;
  v.push_back({"v38_none", config(8, {kNone}), B()("RFB 003.008\n")({1})({1}),
               B()("RFB 003.008\n")({1, 1})({0, 0, 0, 0})(kServerInit), HandshakeOutcome::Ready,
               1});
  v.push_back({"v37_none_has_no_result", config(7, {kNone}), B()("RFB 003.007\n")({1})({0}),
               B()("RFB 003.007\n")({1, 1})(kServerInit), HandshakeOutcome::Ready, 1});
  v.push_back({"v33_server_decides_type", config(3, {kNone}), B()("RFB 003.003\n")({1}),
               B()("RFB 003.003\n")({0, 0, 0, 1})(kServerInit), HandshakeOutcome::Ready, 1});
  for (int minor : {6, 888, 889}) {
    char version[13];
    std::snprintf(version, sizeof version, "RFB 003.%03d\n", minor);
    v.push_back({"variant_answered_with_33", config(minor, {kNone}), B()("RFB 003.003\n")({1}),
                 B()(std::string(version))({0, 0, 0, 1})(kServerInit), HandshakeOutcome::Ready, 1});
  }
  v.push_back(
      {"v38_client_picks_from_two", config(8, {kPassword, kNone}), B()("RFB 003.008\n")({1})({1}),
       B()("RFB 003.008\n")({2, 2, 1})({0, 0, 0, 0})(kServerInit), HandshakeOutcome::Ready, 1});
  v.push_back({"v38_password_ok", config(8, {kPassword}),
               B()("RFB 003.008\n")({2})(kPasswordResponse)({1}),
               B()("RFB 003.008\n")({1, 2})(kChallenge)({0, 0, 0, 0})(kServerInit),
               HandshakeOutcome::Ready, 2});
  {
    ServerConfig c = config(8, {kPassword});
    c.password = Secret("");
    v.push_back({"v38_empty_password", c, B()("RFB 003.008\n")({2})(kEmptyPasswordResponse)({1}),
                 B()("RFB 003.008\n")({1, 2})(kChallenge)({0, 0, 0, 0})(kServerInit),
                 HandshakeOutcome::Ready, 2});
  }
  {
    ServerConfig c = config(8, {kPassword});
    c.password = Secret("password-longer-than-eight");  // only 8 bytes count
    v.push_back({"v38_password_cut_to_8", c, B()("RFB 003.008\n")({2})(kPasswordResponse)({1}),
                 B()("RFB 003.008\n")({1, 2})(kChallenge)({0, 0, 0, 0})(kServerInit),
                 HandshakeOutcome::Ready, 2});
  }
  v.push_back({"v38_password_wrong_has_reason", config(8, {kPassword}),
               B()("RFB 003.008\n")({2})(kEmptyPasswordResponse),
               B()("RFB 003.008\n")({1, 2})(kChallenge)({0, 0, 0, 1})({0, 0, 0, 21})(
                   "Authentication failed"),
               HandshakeOutcome::AuthFailed, 2});
  v.push_back({"v37_password_wrong_no_reason", config(7, {kPassword}),
               B()("RFB 003.007\n")({2})(kEmptyPasswordResponse),
               B()("RFB 003.007\n")({1, 2})(kChallenge)({0, 0, 0, 1}), HandshakeOutcome::AuthFailed,
               2});
  v.push_back({"v33_password_ok", config(3, {kPassword}),
               B()("RFB 003.003\n")(kPasswordResponse)({0}),
               B()("RFB 003.003\n")({0, 0, 0, 2})(kChallenge)({0, 0, 0, 0})(kServerInit),
               HandshakeOutcome::Ready, 2});
  {
    ServerConfig c = config(8, {kPassword});
    c.result.mode = SecurityResultConfig::Mode::Reject;
    c.result.failureCode = 2;
    c.result.reason = "too many";
    v.push_back({"v38_too_many_tries", c, B()("RFB 003.008\n")({2})(kPasswordResponse),
                 B()("RFB 003.008\n")({1, 2})(kChallenge)({0, 0, 0, 2})({0, 0, 0, 8})("too many"),
                 HandshakeOutcome::AuthFailed, 2});
  }
  {
    ServerConfig c = config(8, {kNone});
    c.result.mode = SecurityResultConfig::Mode::Reject;
    c.result.failureCode = 7;
    c.result.sendReason = false;
    v.push_back({"v38_unknown_result_value", c, B()("RFB 003.008\n")({1}),
                 B()("RFB 003.008\n")({1, 1})({0, 0, 0, 7}), HandshakeOutcome::AuthFailed, 1});
  }
  {
    ServerConfig c = config(8, {kNone});
    c.refuse = true;
    c.refuseReason = "busy";
    v.push_back({"v38_refused", c, B()("RFB 003.008\n"),
                 B()("RFB 003.008\n")({0})({0, 0, 0, 4})("busy"), HandshakeOutcome::Refused, -1});
    c.versionMinor = 3;
    v.push_back({"v33_refused", c, B()("RFB 003.003\n"),
                 B()("RFB 003.003\n")({0, 0, 0, 0})({0, 0, 0, 4})("busy"),
                 HandshakeOutcome::Refused, -1});
  }
  v.push_back({"v38_user_and_password", config(8, {kUserPassword}),
               B()("RFB 003.008\n")({19})({4})("user")({8})("password")({1}),
               B()("RFB 003.008\n")({1, 19})({1})({0, 0, 0, 0})(kServerInit),
               HandshakeOutcome::Ready, 19});
  {
    ServerConfig c = config(8, {kUserPassword});
    c.userPasswordRequest = 2;
    v.push_back({"v38_password_only_request", c,
                 B()("RFB 003.008\n")({19})({0})({8})("password")({1}),
                 B()("RFB 003.008\n")({1, 19})({2})({0, 0, 0, 0})(kServerInit),
                 HandshakeOutcome::Ready, 19});
    c.userPasswordRequest = 3;
    v.push_back({"v38_user_only_request", c, B()("RFB 003.008\n")({19})({4})("user")({0})({1}),
                 B()("RFB 003.008\n")({1, 19})({3})({0, 0, 0, 0})(kServerInit),
                 HandshakeOutcome::Ready, 19});
    c.userPasswordRequest = 0;
    v.push_back({"v38_nothing_requested", c, B()("RFB 003.008\n")({19})({1}),
                 B()("RFB 003.008\n")({1, 19})({0})({0, 0, 0, 0})(kServerInit),
                 HandshakeOutcome::Ready, 19});
  }
  v.push_back(
      {"v38_wrong_user", config(8, {kUserPassword}),
       B()("RFB 003.008\n")({19})({4})("resu")({8})("password"),
       B()("RFB 003.008\n")({1, 19})({1})({0, 0, 0, 1})({0, 0, 0, 21})("Authentication failed"),
       HandshakeOutcome::AuthFailed, 19});
  return v;
}

TEST(HandshakeTest, ServerBytesMatchTheProtocolForEveryVersionAndSecurityType) {
  for (HandshakeCase& c : handshakeCases()) {
    SCOPED_TRACE(c.name);
    // One byte at a time: the server must not depend on how input is split.
    MemoryTransport t(c.client, 1);
    ServerSession s(c.config, &t, &t);
    EXPECT_EQ(s.handshake(), c.outcome);
    EXPECT_EQ(dump(t.output()), dump(c.expected));
    EXPECT_EQ(t.inputLeft(), 0u);
    EXPECT_EQ(s.handshakeRecord().chosenType, c.chosenType);
    EXPECT_EQ(t.closed(), c.outcome != HandshakeOutcome::Ready);
  }
}

TEST(HandshakeTest, RecordsWhatTheClientSent) {
  ServerConfig c = config(8, {kUserPassword});
  MemoryTransport t(B()("RFB 003.008\n")({19})({4})("user")({8})("password")({0}));
  ServerSession s(c, &t, &t);
  ASSERT_EQ(s.handshake(), HandshakeOutcome::Ready);
  const HandshakeRecord& r = s.handshakeRecord();
  EXPECT_EQ(r.clientMajor, 3);
  EXPECT_EQ(r.clientMinor, 8);
  EXPECT_EQ(r.spokenMinor, 8);
  EXPECT_TRUE(r.credentialsAccepted);
  EXPECT_EQ(r.userName, "user");
  EXPECT_FALSE(r.shared);
}

TEST(HandshakeTest, VersionStringCanBeReplacedByGarbage) {
  ServerConfig c = config(8, {kNone});
  c.versionBytes = B()("HTTP/1.1 200");
  MemoryTransport t(B()("RFB 003.008\n")({1})({1}));
  ServerSession s(c, &t, &t);
  EXPECT_EQ(s.handshake(), HandshakeOutcome::Ready);
  EXPECT_EQ(Bytes(t.output().begin(), t.output().begin() + 12), Bytes(B()("HTTP/1.1 200")));
}

TEST(HandshakeTest, BadClientAnswersAreProtocolErrors) {
  struct Bad {
    const char* name;
    int minor;
    Bytes client;
  };
  const Bad bad[] = {
      {"not a version", 8, B()("RFB 003.00x\n")},         {"no line feed", 8, B()("RFB 003.008 ")},
      {"above the offer", 3, B()("RFB 003.008\n")},       {"other major", 8, B()("RFB 004.000\n")},
      {"type not offered", 8, B()("RFB 003.008\n")({2})},
  };
  for (const Bad& b : bad) {
    SCOPED_TRACE(b.name);
    MemoryTransport t(b.client);
    ServerSession s(config(b.minor, {kNone}), &t, &t);
    EXPECT_THROW(s.handshake(), ProtocolError);
  }
}

TEST(HandshakeTest, ClientLeavingMidHandshakeIsConnectionClosed) {
  MemoryTransport t(B()("RFB 003.0"));
  ServerSession s(config(8, {kNone}), &t, &t);
  EXPECT_THROW(s.handshake(), ConnectionClosed);
}

}  // namespace
}  // namespace rfbserver
