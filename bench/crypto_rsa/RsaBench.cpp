// RSA-2048 key generation, and the RSA work of one RA2 handshake on the
// client side, each beside the same work done directly through OpenSSL in
// the same run: the wrappers' own cost is the difference.
//   BM_HandshakeRsa          the client's public key copied out of its key
//                            pair and written in the wire form, the server's
//                            key read from its wire form, the pool seeded
//                            with 2048 bytes from the platform source, the
//                            client nonce encrypted to the server key and
//                            written, the server nonce block read and
//                            decrypted with the client key.
//   BM_HandshakeRsa_OpenSsl  the same steps with EVP keys, BIGNUMs and
//                            getrandom: the numbers taken out of the key and
//                            built into a public key, written as bits and
//                            two fixed-width numbers, read back into a key,
//                            RAND_seed, encrypt and decrypt.
// Seeding the pool from the platform source is also measured on its own.
#include <benchmark/benchmark.h>
#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>
#include <sys/random.h>

#include <cstring>
#include <vector>

#include "crypto/RsaPrivateKey.h"
#include "crypto/RsaPublicKey.h"
#include "rdr/MemInStream.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"

namespace {

constexpr int kBits = 2048;

void initialiseRandom() {
  static const bool done = (rdr::impl::Random::initialise(), true);
  (void)done;
}

const crypto::RsaPrivateKey& key(int which) {
  static crypto::RsaPrivateKey* keys[2] = {};
  if (keys[which] == nullptr) {
    initialiseRandom();
    keys[which] = new crypto::RsaPrivateKey;
    keys[which]->generate(kBits);
  }
  return *keys[which];
}

void BM_Generate2048(benchmark::State& state) {
  initialiseRandom();
  for (auto _ : state) {
    crypto::RsaPrivateKey k;
    k.generate(kBits);
    benchmark::DoNotOptimize(k.getKeyLength());
  }
}
BENCHMARK(BM_Generate2048)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_Generate2048_OpenSsl(benchmark::State& state) {
  for (auto _ : state) {
    EVP_PKEY* k = EVP_RSA_gen(kBits);
    benchmark::DoNotOptimize(k);
    EVP_PKEY_free(k);
  }
}
BENCHMARK(BM_Generate2048_OpenSsl)->Unit(benchmark::kMillisecond)->MinTime(2.0);

void BM_HandshakeRsa(benchmark::State& state) {
  const crypto::RsaPrivateKey& client = key(0);
  crypto::RsaPublicKey serverPublic;
  serverPublic.copyPublicKey(key(1));
  // The server's nonce block under the client key, as it would arrive.
  rdr::MemOutStream serverNonce;
  {
    crypto::RsaPublicKey clientPublic;
    clientPublic.copyPublicKey(client);
    const uint8_t nonce[16] = {1, 2, 3};
    clientPublic.encrypt(serverNonce, nonce, sizeof(nonce));
  }
  rdr::MemOutStream serverKeyBytes;
  serverPublic.writePublicKey(serverKeyBytes);
  crypto::RsaPrivateKey local(client);
  crypto::WipedBytes clientNonce(16);
  for (auto _ : state) {
    crypto::RsaPublicKey localPublic;
    localPublic.copyPublicKey(local);
    rdr::MemOutStream out;
    localPublic.writePublicKey(out);
    rdr::MemInStream keyIn(serverKeyBytes.data(), static_cast<size_t>(serverKeyBytes.length()));
    crypto::RsaPublicKey remote;
    remote.tryReadPublicKey(keyIn);
    remote.encrypt(out, clientNonce.data(), clientNonce.length());
    rdr::MemInStream nonceIn(serverNonce.data(), static_cast<size_t>(serverNonce.length()));
    crypto::WipedBytes plain;
    local.decrypt(nonceIn, plain);
    benchmark::DoNotOptimize(plain.length());
  }
}
BENCHMARK(BM_HandshakeRsa)->Unit(benchmark::kMicrosecond);

// A public key from its two numbers, as the wrapper builds one.
EVP_PKEY* publicKeyFrom(const BIGNUM* n, const BIGNUM* e) {
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_N, n);
  OSSL_PARAM_BLD_push_BN(builder, OSSL_PKEY_PARAM_RSA_E, e);
  OSSL_PARAM* params = OSSL_PARAM_BLD_to_param(builder);
  OSSL_PARAM_BLD_free(builder);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_PUBLIC_KEY, params);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(params);
  return key;
}

// The wire form: bits as a big-endian U32, then n and e in ceil(bits / 8)
// bytes each.
std::vector<uint8_t> writeKey(const EVP_PKEY* key) {
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_N, &n);
  EVP_PKEY_get_bn_param(key, OSSL_PKEY_PARAM_RSA_E, &e);
  const int bits = BN_num_bits(n);
  const size_t length = (size_t(bits) + 7) / 8;
  std::vector<uint8_t> out(4 + 2 * length);
  for (int i = 0; i < 4; i++) out[size_t(i)] = static_cast<uint8_t>(bits >> (24 - 8 * i));
  BN_bn2binpad(n, out.data() + 4, int(length));
  BN_bn2binpad(e, out.data() + 4 + length, int(length));
  BN_free(n);
  BN_free(e);
  return out;
}

EVP_PKEY* readKey(const std::vector<uint8_t>& in) {
  const uint32_t bits =
      uint32_t(in[0]) << 24 | uint32_t(in[1]) << 16 | uint32_t(in[2]) << 8 | in[3];
  const int length = int((bits + 7) / 8);
  BIGNUM* n = BN_bin2bn(in.data() + 4, length, nullptr);
  BIGNUM* e = BN_bin2bn(in.data() + 4 + length, length, nullptr);
  EVP_PKEY* key = publicKeyFrom(n, e);
  BN_free(n);
  BN_free(e);
  return key;
}

void BM_HandshakeRsa_OpenSsl(benchmark::State& state) {
  EVP_PKEY* client = EVP_RSA_gen(kBits);
  EVP_PKEY* server = EVP_RSA_gen(kBits);
  std::vector<uint8_t> nonce(16, 7), block(256), plain(256), seed(2048);
  size_t length = block.size();
  {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, client, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_encrypt(ctx, block.data(), &length, nonce.data(), nonce.size());
    EVP_PKEY_CTX_free(ctx);
  }
  const std::vector<uint8_t> serverBlock = block;
  const std::vector<uint8_t> serverKeyBytes = writeKey(server);
  for (auto _ : state) {
    // The client's public key out of its key pair, in the wire form.
    BIGNUM* n = nullptr;
    BIGNUM* e = nullptr;
    EVP_PKEY_get_bn_param(client, OSSL_PKEY_PARAM_RSA_N, &n);
    EVP_PKEY_get_bn_param(client, OSSL_PKEY_PARAM_RSA_E, &e);
    EVP_PKEY* localPublic = publicKeyFrom(n, e);
    BN_free(n);
    BN_free(e);
    benchmark::DoNotOptimize(writeKey(localPublic).data());
    EVP_PKEY_free(localPublic);
    // The server's key from its wire form; the pool seeded; the nonce
    // encrypted to that key.
    EVP_PKEY* remote = readKey(serverKeyBytes);
    for (size_t got = 0; got < seed.size();) {
      const ssize_t r = getrandom(seed.data() + got, seed.size() - got, 0);
      if (r > 0) got += size_t(r);
    }
    RAND_seed(seed.data(), int(seed.size()));
    EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new_from_pkey(nullptr, remote, nullptr);
    EVP_PKEY_encrypt_init(enc);
    EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING);
    size_t outLength = block.size();
    EVP_PKEY_encrypt(enc, block.data(), &outLength, nonce.data(), nonce.size());
    EVP_PKEY_CTX_free(enc);
    EVP_PKEY_free(remote);
    // The server's nonce decrypted with the client's key.
    EVP_PKEY_CTX* dec = EVP_PKEY_CTX_new_from_pkey(nullptr, client, nullptr);
    EVP_PKEY_decrypt_init(dec);
    EVP_PKEY_CTX_set_rsa_padding(dec, RSA_PKCS1_PADDING);
    size_t plainLength = plain.size();
    EVP_PKEY_decrypt(dec, plain.data(), &plainLength, serverBlock.data(), serverBlock.size());
    EVP_PKEY_CTX_free(dec);
    benchmark::DoNotOptimize(plainLength);
  }
  EVP_PKEY_free(client);
  EVP_PKEY_free(server);
}
BENCHMARK(BM_HandshakeRsa_OpenSsl)->Unit(benchmark::kMicrosecond);

void BM_SeedRandom(benchmark::State& state) {
  initialiseRandom();
  for (auto _ : state) crypto::RsaKey::seedRandom();
}
BENCHMARK(BM_SeedRandom)->Unit(benchmark::kMicrosecond);

}  // namespace
