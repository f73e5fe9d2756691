// A canned RA2 client for the test-server tests: every byte the client
// sends is computed in advance from the wire layout, with the library's RSA
// and digests called directly, against a server whose identity (the
// fixture key) and nonce are fixed; Reader takes the server's answer apart.
#ifndef TESTS_TOOLS_RFBSERVER_RA2CLIENT_H
#define TESTS_TOOLS_RFBSERVER_RA2CLIENT_H

#include <openssl/evp.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <openssl/sha.h>

#include <cstdio>
#include <memory>
#include <stdexcept>
#include <string>

#include "Ra2Fixtures.h"
#include "TestBytes.h"
#include "rfbserver/Eax.h"
#include "rfbserver/ServerSession4.h"

namespace rfbtest {

using rfbserver::AuthKind;
using rfbserver::Dialect4Config;
using rfbserver::Eax;
using rfbserver::MessageCounter;
using rfbserver::RsaKey;
using rfbserver::Secret;
using rfbserver::ServerConfig;
namespace ra2 = rfbserver::ra2;

struct PkeyFree {
  void operator()(EVP_PKEY* k) const { EVP_PKEY_free(k); }
};
using Pkey = std::unique_ptr<EVP_PKEY, PkeyFree>;

inline Pkey loadPem(const char* pem) {
  BIO* bio = BIO_new_mem_buf(pem, -1);
  Pkey key(PEM_read_bio_PrivateKey(bio, nullptr, nullptr, nullptr));
  BIO_free(bio);
  return key;
}

inline Bytes rsa(EVP_PKEY* key, const Bytes& in, bool encrypt) {
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new(key, nullptr);
  size_t n = 0;
  Bytes out;
  if ((encrypt ? EVP_PKEY_encrypt_init(ctx) : EVP_PKEY_decrypt_init(ctx)) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING) == 1) {
    auto run = [&](uint8_t* o) {
      return encrypt ? EVP_PKEY_encrypt(ctx, o, &n, in.data(), in.size())
                     : EVP_PKEY_decrypt(ctx, o, &n, in.data(), in.size());
    };
    if (run(nullptr) == 1) {
      out.resize(n);
      if (run(out.data()) == 1)
        out.resize(n);
      else
        out.clear();
    }
  }
  EVP_PKEY_CTX_free(ctx);
  return out;
}

inline Bytes sha(int bits, const Bytes& a, const Bytes& b) {
  Bytes in = a;
  in.insert(in.end(), b.begin(), b.end());
  Bytes out(bits == 256 ? 32 : 20);
  if (bits == 256)
    SHA256(in.data(), in.size(), out.data());
  else
    SHA1(in.data(), in.size(), out.data());
  return out;
}

inline Bytes cut(Bytes b, size_t n) {
  b.resize(n);
  return b;
}

// The public key wire form: U32 512, modulus, exponent 65537 in 64 bytes.
inline Bytes keyWire(const char* modulusHex) {
  return B()({0, 0, 2, 0})(hex(modulusHex))(Bytes(61, 0))({1, 0, 1});
}

inline MessageCounter counterOf(uint64_t n) {
  MessageCounter c{};
  for (int i = 0; i < 8; ++i) c[static_cast<size_t>(i)] = static_cast<uint8_t>(n >> (8 * i));
  return c;
}

inline Bytes seal(const Bytes& key, uint64_t counter, const Bytes& payload) {
  const Eax eax(key);
  const MessageCounter nonce = counterOf(counter);
  Bytes wire = {static_cast<uint8_t>(payload.size() >> 8), static_cast<uint8_t>(payload.size())};
  wire.insert(wire.end(), payload.begin(), payload.end());
  wire.resize(wire.size() + 16);
  eax.seal(nonce.data(), nonce.size(), wire.data(), 2, wire.data() + 2, payload.size(),
           wire.data() + 2 + payload.size());
  return wire;
}

// Takes apart what the server wrote.
class Reader {
 public:
  explicit Reader(Bytes b) : b_(std::move(b)) {}
  Bytes take(size_t n) {
    if (b_.size() - at_ < n) throw std::runtime_error("server output too short");
    Bytes out(b_.begin() + static_cast<std::ptrdiff_t>(at_),
              b_.begin() + static_cast<std::ptrdiff_t>(at_ + n));
    at_ += n;
    return out;
  }
  size_t u16() {
    const Bytes b = take(2);
    return (static_cast<size_t>(b[0]) << 8) | b[1];
  }
  // Opens one sealed message under key at counter; throws when forged.
  Bytes open(const Bytes& key, uint64_t counter) {
    const Bytes header = take(2);
    const size_t n = (static_cast<size_t>(header[0]) << 8) | header[1];
    Bytes data = take(n);
    const Bytes tag = take(16);
    const MessageCounter nonce = counterOf(counter);
    if (!Eax(key).open(nonce.data(), nonce.size(), header.data(), 2, data.data(), n, tag.data()))
      throw std::runtime_error("sealed message does not open");
    return data;
  }
  bool done() const { return at_ == b_.size(); }

 private:
  const Bytes b_;
  size_t at_ = 0;
};

inline const Bytes kPixelFormat = B()({0x20, 0x18, 0x00, 0x01, 0x00, 0xFF, 0x00, 0xFF, 0x00, 0xFF})(
    {0x10, 0x08, 0x00, 0x00, 0x00, 0x00});

struct Client {
  int type;
  int major = 3, minor = 8;
  char verdict = 'C';
  bool askPassphrase = true;
  bool rightHash = true;
};

struct Keys {
  explicit Keys(int type)
      : bits(ra2::keyBits(type)),
        kb(static_cast<size_t>(bits / 8)),
        cn(kb, 0x11),
        sn(kb, 0x22),
        clientWire(keyWire(kClientModulusHex)),
        serverWire(keyWire(kServerModulusHex)),
        c2s(cut(sha(bits, sn, cn), kb)),
        s2c(cut(sha(bits, cn, sn), kb)) {}
  const int bits;
  const size_t kb;
  const Bytes cn, sn, clientWire, serverWire, c2s, s2c;
};

inline Bytes framed(const Bytes& body) {
  return B()({static_cast<int>(0x80 | (body.size() >> 8)), static_cast<int>(body.size() & 0xFF)})(
      body);
}

// Everything the client sends, up to ClientInit.
inline Bytes clientBytes(const Client& c) {
  const Keys k(c.type);
  const Pkey server = loadPem(kServerKeyPem);
  char version[13];
  std::snprintf(version, sizeof version, "RFB %03d.%03d\n", c.major, c.minor);
  uint64_t counter = 0;
  B out;
  out(std::string(version))({c.type})(k.clientWire)({0, 64})(rsa(server.get(), k.cn, true));
  Bytes hash = sha(k.bits, k.clientWire, k.serverWire);
  if (!c.rightHash) hash[3] ^= 0x10;
  out(seal(k.c2s, counter++, hash));
  if (ra2::isRa2(c.type)) {
    out(seal(k.c2s, counter++, B()({4})("user")({8})("password")));
  } else {
    if (c.askPassphrase) out(seal(k.c2s, counter++, B()("P")));
    out(seal(k.c2s, counter++, Bytes{static_cast<uint8_t>(c.verdict)}));
  }
  const Bytes init = c.major == 4 ? framed(B()({0, 16, 1})) : B()({1}).v;
  out(ra2::isEncrypted(c.type) ? seal(k.c2s, counter++, init) : init);
  return out;
}

inline ServerConfig serverConfig(const Client& c) {
  ServerConfig s;
  s.versionMajor = c.major;
  s.versionMinor = c.minor;
  s.security = {{static_cast<uint8_t>(c.type), AuthKind::UserPassword}};
  s.userName = "user";
  s.password = Secret("password");
  s.width = 2;
  s.height = 3;
  s.name = "t";
  return s;
}

inline Dialect4Config dialect(int type) {
  Dialect4Config d;
  d.announce = {};
  d.ra2.identity = RsaKey::fromPem(kServerKeyPem);
  d.ra2.serverNonce = Bytes(static_cast<size_t>(ra2::keyBits(type) / 8), 0x22);
  d.ra2.passphrase = Secret("passfrase");
  return d;
}

}  // namespace rfbtest

#endif  // TESTS_TOOLS_RFBSERVER_RA2CLIENT_H
