// RA2, RA2ne, RA2Rev and RA2Revne on canned client bytes. The client side is
// computed here from the wire layout with the library's RSA and digests
// directly; the server's identity and nonce are fixed so that every byte
// the client sends can be prepared in advance. Each server message is then
// taken apart field by field.
#include <gtest/gtest.h>

#include "Ra2Client.h"
#include "support/keys/KeyCache.h"

namespace rfbserver {
namespace {

using namespace rfbtest;

TEST(Ra2Test, SessionKeysMatchHandComputedValues) {
  // H(client nonce, server nonce) is the server-to-client key and
  // H(server nonce, client nonce) the client-to-server key, cut to the
  // nonce length.
  EXPECT_EQ("a5 3c 84 1c 05 0d 07 75 10 69 c7 59 a1 60 36 0c ",
            dump(cut(sha(128, Bytes(16, 0x11), Bytes(16, 0x22)), 16)));
  EXPECT_EQ("a3 7a 9f 4c bb b7 37 1a 9d 1c 34 6f 8f c1 48 44 ",
            dump(cut(sha(128, Bytes(16, 0x22), Bytes(16, 0x11)), 16)));
  EXPECT_EQ(dump(hex("5189c77d29fe5d546a045ec46986852785fea5c13ac7da9c115ff5fb6edf817c")),
            dump(sha(256, Bytes(32, 0x11), Bytes(32, 0x22))));
  // And the server's digest agrees.
  EXPECT_EQ(sha(256, B()("ab"), B()("c")), ra2::digest(256, B()("ab"), B()("c")));
  EXPECT_EQ(sha(128, B()("ab"), B()("c")), ra2::digest(128, B()("ab"), B()("c")));
}

TEST(Ra2Test, TypeRules) {
  for (int t : {5, 13, 129}) EXPECT_TRUE(ra2::isEncrypted(t)) << t;
  for (int t : {6, 14, 130, 1, 2, 192}) EXPECT_FALSE(ra2::isEncrypted(t)) << t;
  for (int t : {5, 6, 13, 14}) EXPECT_EQ(128, ra2::keyBits(t)) << t;
  for (int t : {129, 130}) EXPECT_EQ(256, ra2::keyBits(t)) << t;
  EXPECT_EQ(0, ra2::keyBits(2));
}

TEST(Ra2Test, EveryTypeAndDialectFieldByField) {
  const Pkey clientKey = loadPem(rfbtest::kClientKeyPem);
  for (int type : {5, 6, 129, 130, 13, 14}) {
    for (int major : {3, 4}) {
      const Client c{type, major, major == 4 ? 1 : 8};
      SCOPED_TRACE("type " + std::to_string(type) + " major " + std::to_string(major));
      const Keys k(type);
      MemoryTransport t(clientBytes(c), 7);
      ServerSession4 s(serverConfig(c), dialect(type), &t, &t);
      ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());

      Reader r(t.output());
      r.take(12);
      EXPECT_EQ(dump(B()({1, type})), dump(r.take(2)));
      // Key: U32 bits, modulus, exponent.
      EXPECT_EQ(dump(B()({0, 0, 2, 0})), dump(r.take(4)));
      EXPECT_EQ(dump(hex(rfbtest::kServerModulusHex)), dump(r.take(64)));
      EXPECT_EQ(dump(B()(Bytes(61, 0))({1, 0, 1})), dump(r.take(64)));
      // Nonce: U16 client key size, block; decrypts to the server nonce.
      EXPECT_EQ(64u, r.u16());
      EXPECT_EQ(dump(k.sn), dump(rsa(clientKey.get(), r.take(64), false)));
      // Sealed from here: the key hash, whole.
      uint64_t counter = 0;
      EXPECT_EQ(dump(sha(k.bits, k.serverWire, k.clientWire)), dump(r.open(k.s2c, counter++)));
      if (ra2::isRa2(type)) {
        EXPECT_EQ(dump(B()({1})), dump(r.open(k.s2c, counter++)));  // request: both
      } else {
        EXPECT_EQ(dump(B()({9})("passfrase")), dump(r.open(k.s2c, counter++)));
      }
      const Bytes ok = {0, 0, 0, 0};
      const Bytes init = major == 4 ? framed(B()({0, 16, 0, 2, 0, 3})(kPixelFormat)({1})("t"))
                                    : B()({0, 2, 0, 3})(kPixelFormat)({0, 0, 0, 1})("t").v;
      if (ra2::isEncrypted(type)) {
        EXPECT_EQ(dump(ok), dump(r.open(k.s2c, counter++)));
        EXPECT_EQ(dump(init), dump(r.open(k.s2c, counter++)));
      } else {
        EXPECT_EQ(dump(ok), dump(r.take(4)));
        EXPECT_EQ(dump(init), dump(r.take(init.size())));
      }
      EXPECT_TRUE(r.done());

      ASSERT_NE(nullptr, s.ra2());
      EXPECT_EQ(k.clientWire, s.ra2()->record().clientKey);
      EXPECT_TRUE(s.ra2()->record().clientHashMatched);
      EXPECT_TRUE(s.handshakeRecord().credentialsAccepted);
      EXPECT_TRUE(s.handshakeRecord().shared);
      EXPECT_EQ(major == 4, s.framed());
      if (ra2::isRa2(type)) {
        EXPECT_EQ("user", s.handshakeRecord().userName);
      }
      if (ra2::isRa2Rev(type)) {
        EXPECT_TRUE(s.ra2()->record().passphraseRequested);
        EXPECT_EQ('C', s.ra2()->record().verdict);
      }
    }
  }
}

TEST(Ra2Test, PassphraseNotAskedOrRejected) {
  {
    Client c{13};
    c.askPassphrase = false;
    MemoryTransport t(clientBytes(c));
    ServerSession4 s(serverConfig(c), dialect(13), &t, &t);
    ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
    EXPECT_FALSE(s.ra2()->record().passphraseRequested);
  }
  {
    Client c{14};
    c.verdict = 'F';
    MemoryTransport t(clientBytes(c));
    ServerSession4 s(serverConfig(c), dialect(14), &t, &t);
    EXPECT_EQ(HandshakeOutcome::AuthFailed, s.handshake());
    EXPECT_EQ('F', s.ra2()->record().verdict);
  }
}

TEST(Ra2Test, WrongCredentialsFailTheSealedResult) {
  Client c{5};
  ServerConfig config = serverConfig(c);
  config.password = Secret("other");
  MemoryTransport t(clientBytes(c));
  ServerSession4 s(config, dialect(5), &t, &t);
  EXPECT_EQ(HandshakeOutcome::AuthFailed, s.handshake());
  EXPECT_FALSE(s.handshakeRecord().credentialsAccepted);
  // The failure and its reason travel sealed: 4 + 16 + 4 + 21 + 16 bytes.
  const Keys k(5);
  Reader r(t.output());
  r.take(12 + 2 + 132 + 2 + 64);
  r.open(k.s2c, 0);
  r.open(k.s2c, 1);
  EXPECT_EQ(dump(B()({0, 0, 0, 1, 0, 0, 0, 21})("Authentication failed")), dump(r.open(k.s2c, 2)));
}

TEST(Ra2Test, ClientFaultsAreRefused) {
  struct Case {
    const char* name;
    Bytes client;
  };
  const Keys k(5);
  const Pkey server = loadPem(rfbtest::kServerKeyPem);
  const Bytes hello = B()("RFB 003.008\n")({5});
  Client wrongHash{5};
  wrongHash.rightHash = false;
  const Case cases[] = {
      {"key_of_511_bits", B()(hello)({0, 0, 1, 0xFF})(Bytes(128, 1))},
      {"key_above_16384_bits", B()(hello)({0, 0, 0x40, 0x01})},
      {"bits_not_exact", B()(hello)({0, 0, 2, 8})({0})(k.clientWire)},
      {"nonce_block_one_short", B()(hello)(k.clientWire)({0, 63})(Bytes(63, 1))},
      {"nonce_block_garbage", B()(hello)(k.clientWire)({0, 64})(Bytes(64, 1))},
      {"nonce_of_15_bytes",
       B()(hello)(k.clientWire)({0, 64})(rsa(server.get(), Bytes(15, 0x11), true))},
      {"wrong_key_hash", clientBytes(wrongHash)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTransport t(c.client);
    ServerSession4 s(serverConfig(Client{5}), dialect(5), &t, &t);
    EXPECT_THROW(s.handshake(), Ra2Error);
  }
}

TEST(Ra2Test, WrongKeyHashIsAnsweredBeforeTheServerGivesUp) {
  Client c{5};
  c.rightHash = false;
  MemoryTransport t(clientBytes(c));
  ServerSession4 s(serverConfig(c), dialect(5), &t, &t);
  EXPECT_THROW(s.handshake(), Ra2Error);
  const Keys k(5);
  Reader r(t.output());
  r.take(12 + 2 + 132 + 2 + 64);
  EXPECT_EQ(dump(sha(128, k.serverWire, k.clientWire)), dump(r.open(k.s2c, 0)));
  EXPECT_FALSE(s.ra2()->record().clientHashMatched);
}

TEST(Ra2Test, InjectedServerFaults) {
  const Pkey clientKey = loadPem(rfbtest::kClientKeyPem);
  const Keys k(5);
  const size_t prefix = 12 + 2;
  struct Case {
    const char* name;
    std::function<void(Ra2Options&)> set;
    std::function<void(Reader&)> check;
  };
  const Case cases[] = {
      {"announced_bits_520", [](Ra2Options& o) { o.announcedBits = 520; },
       [&](Reader& r) {
         EXPECT_EQ(dump(B()({0, 0, 2, 8})({0})(hex(rfbtest::kServerModulusHex))), dump(r.take(69)));
         EXPECT_EQ(dump(B()(Bytes(62, 0))({1, 0, 1})), dump(r.take(65)));
       }},
      {"nonce_block_one_short", [](Ra2Options& o) { o.nonceLengthDelta = -1; },
       [&](Reader& r) {
         r.take(132);
         EXPECT_EQ(63u, r.u16());
         r.take(63);
       }},
      {"nonce_of_15_bytes", [](Ra2Options& o) { o.nonceSize = 15; },
       [&](Reader& r) {
         r.take(132);
         EXPECT_EQ(64u, r.u16());
         EXPECT_EQ(15u, rsa(clientKey.get(), r.take(64), false).size());
       }},
      {"tampered_key_hash", [](Ra2Options& o) { o.tamperKeyHash = true; },
       [&](Reader& r) {
         r.take(132 + 2 + 64);
         EXPECT_NE(dump(sha(128, k.serverWire, k.clientWire)), dump(r.open(k.s2c, 0)));
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    MemoryTransport t(clientBytes(Client{5}));
    Dialect4Config d = dialect(5);
    c.set(d.ra2);
    ServerSession4 s(serverConfig(Client{5}), d, &t, &t);
    try {
      s.handshake();
    } catch (const std::exception&) {
      // A broken exchange need not complete; what was sent is checked.
    }
    Reader r(t.output());
    r.take(prefix);
    c.check(r);
  }
}

TEST(Ra2Test, HashCanLeaveWithTheNonceInOneWrite) {
  MemoryTransport t(clientBytes(Client{5}));
  Dialect4Config d = dialect(5);
  d.ra2.hashWithNonce = true;
  ServerSession4 s(serverConfig(Client{5}), d, &t, &t);
  ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
  // version, types, key, then nonce block and sealed 20-byte hash together.
  ASSERT_LE(4u, t.writeSizes().size());
  EXPECT_EQ(2u + 64 + 2 + 20 + 16, t.writeSizes()[3]);
}

TEST(Ra2Test, SealedStreamFaultsAndSplitsAfterTheHandshake) {
  Client c{5, 4, 1};
  MemoryTransport t(clientBytes(c));
  ServerSession4 s(serverConfig(c), dialect(5), &t, &t);
  ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
  const size_t before = t.output().size();
  s.run(Script4{step4::BreakSeal{SealFault::FlipTag}, Step{step::Bell{}}, step4::WireSplit{{5}},
                Step{step::Bell{}}, step4::WireSplit{{}}, step4::SealedMessage{Bytes(16801, 0)}});
  const Keys k(5);
  Reader r(Bytes(t.output().begin() + static_cast<std::ptrdiff_t>(before), t.output().end()));
  EXPECT_THROW(r.open(k.s2c, 4), std::runtime_error);
  EXPECT_EQ(dump(framed(B()({0, 2}))), dump(r.open(k.s2c, 5)));
  EXPECT_EQ(16801u, r.open(k.s2c, 6).size());
  EXPECT_TRUE(r.done());
  // The second bell's 22 sealed bytes went out in pieces of 5.
  const auto& sizes = t.writeSizes();
  EXPECT_EQ((std::vector<size_t>{5, 5, 5, 5, 2}),
            std::vector<size_t>(sizes.end() - 6, sizes.end() - 1));
}

TEST(Ra2Test, IdentityCanBeChanged) {
  Client c{5};
  Dialect4Config d = dialect(5);
  d.ra2.identity = RsaKey::fromPem(support::cachedRsaPem("rfbserver-other-identity", 1024));
  MemoryTransport t(clientBytes(c));
  ServerSession4 s(serverConfig(c), d, &t, &t);
  // The canned client encrypted its nonce for the fixed key: refused.
  EXPECT_THROW(s.handshake(), Ra2Error);
  Reader r(t.output());
  r.take(14);
  const Bytes wire = d.ra2.identity->publicWire();
  EXPECT_EQ(dump(wire), dump(r.take(4 + 128 + 128)));
  EXPECT_EQ(dump(B()({0, 0, 4, 0})), dump(Bytes(wire.begin(), wire.begin() + 4)));
}

}  // namespace
}  // namespace rfbserver

namespace rfbserver {
namespace {

TEST(Ra2Test, FramedMessagesTravelInsideSealedOnesBothWays) {
  const Client c{129, 4, 1};
  const Keys k(129);
  // After ClientInit (sealed message 2): SetEncodings Raw and a full update
  // request, each a framed message in a sealed message of its own.
  const Bytes more = B()(seal(k.c2s, 3, framed(B()({0, 2, 0, 0, 1, 0, 0, 0, 0}))))(
      seal(k.c2s, 4, framed(B()({0, 3, 0, 0, 0, 0, 0, 2, 0, 3, 0, 0}))));
  MemoryTransport t(B()(clientBytes(c))(more), 3);
  ServerSession4 s(serverConfig(c), dialect(129), &t, &t);
  ASSERT_EQ(HandshakeOutcome::Ready, s.handshake());
  const size_t before = t.output().size();
  s.serveLive([](Image&) { return false; });
  EXPECT_EQ((std::vector<int32_t>{0}), s.clientEncodings());
  EXPECT_EQ(1u, s.log4().ofType(clientmsg::kFramebufferUpdateRequest).size());

  Reader r(Bytes(t.output().begin() + static_cast<std::ptrdiff_t>(before), t.output().end()));
  EXPECT_EQ(dump(framed(B()({0, 4}))), dump(r.open(k.s2c, 4)));
  const Bytes rect = r.open(k.s2c, 5);
  ASSERT_EQ(2u + 10 + 2 * 3 * 4, rect.size());
  EXPECT_EQ(dump(B()({0x80, 34, 0x80, 0, 0, 0, 0, 0, 0, 2, 0, 3})), dump(cut(rect, 12)));
  EXPECT_EQ(dump(framed(B()({0, 5}))), dump(r.open(k.s2c, 6)));
  EXPECT_TRUE(r.done());
}

}  // namespace
}  // namespace rfbserver
