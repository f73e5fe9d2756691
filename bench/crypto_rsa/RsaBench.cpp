// RSA-2048 key generation, and the RSA work of one RA2 handshake on the
// client side (its key written, the server key read, the client nonce
// encrypted, the server nonce decrypted), each beside the same operations
// made directly through OpenSSL: the wrappers' own cost is the difference.
// Seeding the pool from the platform source is measured on its own.
#include <benchmark/benchmark.h>
#include <openssl/evp.h>
#include <openssl/rsa.h>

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

void BM_HandshakeRsa_OpenSsl(benchmark::State& state) {
  EVP_PKEY* client = EVP_RSA_gen(kBits);
  EVP_PKEY* server = EVP_RSA_gen(kBits);
  std::vector<uint8_t> nonce(16, 7), block(256), plain(256);
  size_t length = block.size();
  {
    EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, client, nullptr);
    EVP_PKEY_encrypt_init(ctx);
    EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_PADDING);
    EVP_PKEY_encrypt(ctx, block.data(), &length, nonce.data(), nonce.size());
    EVP_PKEY_CTX_free(ctx);
  }
  const std::vector<uint8_t> serverBlock = block;
  for (auto _ : state) {
    EVP_PKEY_CTX* enc = EVP_PKEY_CTX_new_from_pkey(nullptr, server, nullptr);
    EVP_PKEY_encrypt_init(enc);
    EVP_PKEY_CTX_set_rsa_padding(enc, RSA_PKCS1_PADDING);
    size_t outLength = block.size();
    EVP_PKEY_encrypt(enc, block.data(), &outLength, nonce.data(), nonce.size());
    EVP_PKEY_CTX_free(enc);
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
