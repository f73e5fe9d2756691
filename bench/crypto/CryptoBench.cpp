// Sealing and opening 1 MB with our AES-EAX (each AES path) beside OpenSSL's
// AES-128-CTR followed by its CMAC over the same data: the same two passes
// of AES that EAX makes. SHA-256 beside OpenSSL's.
#include <benchmark/benchmark.h>
#include <openssl/core_names.h>
#include <openssl/evp.h>
#include <openssl/params.h>

#include <vector>

#include "crypto/AesEaxCipher.h"
#include "crypto/Sha.h"
#include "crypto/WipedBytes.h"

namespace {

// One mebibyte per iteration, and every bench here reports exactly this many bytes per iteration
// to SetBytesProcessed.
constexpr size_t kMessage = 1 << 20;

// Fills bytes from i*131+7 truncated to 8 bits (i=2 gives 269, stored as 13), so message, key and
// buffers are the same on every run.
std::vector<uint8_t> data(size_t n) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; i++) v[i] = static_cast<uint8_t>(i * 131 + 7);
  return v;
}

// Skips the run when setAesPath refuses the requested path, so a CPU without AES instructions
// reports a skip instead of timing the other path.
bool choosePath(benchmark::State& state) {
  const auto path = static_cast<crypto::AesPath>(state.range(0));
  if (!crypto::setAesPath(path)) {
    state.SkipWithError("no AES instructions on this CPU");
    return false;
  }
  state.SetLabel(path == crypto::AesPath::kHardware ? "hardware" : "portable");
  return true;
}

// One body for sealing and opening; the key is set once outside the timed loop, so only
// per-message work is measured.
void eax(benchmark::State& state, bool sealing) {
  if (!choosePath(state)) return;
  const int keyBytes = static_cast<int>(state.range(1));
  // The key buffer is always 32 bytes, and setKey takes its first keyBytes (16 or 32) of them.
  std::vector<uint8_t> buffer = data(kMessage), key = data(32), nonce(16, 0);
  crypto::AesEaxCipher cipher;
  crypto::AesEaxCipher::setKey(key.data(), keyBytes, &cipher);
  uint8_t header[2] = {0x19, 0xc8}, tag[16];
  for (auto _ : state) {
    crypto::AesEaxCipher::startMessage(nonce.data(), 16, &cipher);
    crypto::AesEaxCipher::addHeader(header, 2, &cipher);
    // Encrypts or decrypts in place, so each iteration works on the previous iteration's output;
    // the cost does not depend on the contents.
    if (sealing)
      crypto::AesEaxCipher::encrypt(buffer.data(), buffer.size(), &cipher);
    else
      crypto::AesEaxCipher::decrypt(buffer.data(), buffer.size(), &cipher);
    crypto::AesEaxCipher::finishTag(tag, 16, &cipher);
    benchmark::DoNotOptimize(tag);
    // Changes the nonce between messages, wrapping after 256 iterations.
    nonce[0]++;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
  crypto::AesEaxCipher::erase(&cipher);
}

void BM_EaxSeal(benchmark::State& state) {
  eax(state, true);
}
void BM_EaxOpen(benchmark::State& state) {
  eax(state, false);
}

// Registers four runs per bench: each of the two path values with each of the two key sizes.
void pathsAndKeys(benchmark::internal::Benchmark* b) {
  for (int path : {0, 1})
    for (int key : {16, 32}) b->Args({path, key});
  b->ArgNames({"hw", "key"});
}
BENCHMARK(BM_EaxSeal)->Apply(pathsAndKeys);
BENCHMARK(BM_EaxOpen)->Apply(pathsAndKeys);

// OpenSSL's counter mode and CMAC over the same 1 MB, the two halves of EAX.
void BM_OpenSslCtrThenCmac(benchmark::State& state) {
  const int keyBytes = static_cast<int>(state.range(0));
  std::vector<uint8_t> buffer = data(kMessage), key = data(32), iv(16, 0);
  EVP_CIPHER_CTX* ctr = EVP_CIPHER_CTX_new();
  EVP_MAC* mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
  EVP_MAC_CTX* cmac = EVP_MAC_CTX_new(mac);
  // Mutable arrays because OSSL_PARAM_construct_utf8_string takes a non-const char pointer; a
  // length of 0 lets OpenSSL measure the string.
  char cbc128[] = "AES-128-CBC", cbc256[] = "AES-256-CBC";
  OSSL_PARAM params[] = {
      OSSL_PARAM_construct_utf8_string(OSSL_MAC_PARAM_CIPHER, keyBytes == 16 ? cbc128 : cbc256, 0),
      OSSL_PARAM_construct_end()};
  const EVP_CIPHER* mode = keyBytes == 16 ? EVP_aes_128_ctr() : EVP_aes_256_ctr();
  uint8_t tag[16];
  size_t tagLength = 0;
  for (auto _ : state) {
    int n = 0;
    // Re-initialised every iteration, with the IV bumped below, to match the per-message start in
    // eax.
    EVP_EncryptInit_ex(ctr, mode, nullptr, key.data(), iv.data());
    EVP_EncryptUpdate(ctr, buffer.data(), &n, buffer.data(), static_cast<int>(buffer.size()));
    // CMAC is re-keyed each iteration with the same cipher parameters, mirroring EAX's second pass
    // over the ciphertext.
    EVP_MAC_init(cmac, key.data(), static_cast<size_t>(keyBytes), params);
    EVP_MAC_update(cmac, buffer.data(), buffer.size());
    EVP_MAC_final(cmac, tag, &tagLength, sizeof(tag));
    benchmark::DoNotOptimize(tag);
    iv[0]++;
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
  EVP_MAC_CTX_free(cmac);
  EVP_MAC_free(mac);
  EVP_CIPHER_CTX_free(ctr);
}
BENCHMARK(BM_OpenSslCtrThenCmac)->Arg(16)->Arg(32)->ArgName("key");

void BM_Sha256(benchmark::State& state) {
  std::vector<uint8_t> buffer = data(kMessage);
  crypto::Sha sha(256);
  crypto::WipedBytes out;
  for (auto _ : state) {
    sha.update(buffer.data(), buffer.size());
    sha.final(out);
    benchmark::DoNotOptimize(out.data());
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
}
BENCHMARK(BM_Sha256);

void BM_OpenSslSha256(benchmark::State& state) {
  std::vector<uint8_t> buffer = data(kMessage);
  // The digest is fetched once outside the loop, so the lookup is not timed; EVP_Digest below
  // still sets up a context on every call.
  EVP_MD* md = EVP_MD_fetch(nullptr, "SHA256", nullptr);
  uint8_t out[32];
  unsigned int n = 0;
  for (auto _ : state) {
    EVP_Digest(buffer.data(), buffer.size(), out, &n, md, nullptr);
    benchmark::DoNotOptimize(out);
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations() * kMessage));
  EVP_MD_free(md);
}
BENCHMARK(BM_OpenSslSha256);

}  // namespace
