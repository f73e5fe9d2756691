/*
 * Wraps an EVP_PKEY in an RsaKey that owns it and frees it in the destructor; generate, fromPem,
 * fromPemFile and fromPublic are the only ways to make one, and each hands the key out as a
 * shared_ptr to const. modulus and exponent read the key's numbers back as minimal big-endian
 * bytes through number(), and publicWire pads them with fitBigEndian into the fixed-width wire
 * form. encrypt and decrypt build a fresh context from the key on each call and use PKCS#1 v1.5
 * padding. Library failures go through libraryFailure, which adds the library's oldest queued
 * error text to a runtime_error.
 */
#include "rfbserver/RsaKey.h"

#include <openssl/bn.h>
#include <openssl/core_names.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>

#include <fstream>
#include <sstream>
#include <stdexcept>

namespace rfbserver {

namespace {

// Takes the oldest error from the library's queue; ERR_error_string_n cuts its text to fit the
// 256-byte buffer, terminator included.
[[noreturn]] void libraryFailure(const std::string& what) {
  char text[256];
  ERR_error_string_n(ERR_get_error(), text, sizeof text);
  throw std::runtime_error("RSA: " + what + ": " + text);
}

// The free function is a template argument, so the unique_ptr types below carry no state and the
// matching library free runs on every way out, throws included.
template <typename T, void (*Free)(T*)>
struct Deleter {
  void operator()(T* p) const { Free(p); }
};
using BnPtr = std::unique_ptr<BIGNUM, Deleter<BIGNUM, BN_free>>;
using BioPtr = std::unique_ptr<BIO, Deleter<BIO, BIO_free_all>>;
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, Deleter<EVP_PKEY_CTX, EVP_PKEY_CTX_free>>;
using BldPtr = std::unique_ptr<OSSL_PARAM_BLD, Deleter<OSSL_PARAM_BLD, OSSL_PARAM_BLD_free>>;
using ParamPtr = std::unique_ptr<OSSL_PARAM, Deleter<OSSL_PARAM, OSSL_PARAM_free>>;

// The caller still holds the key as a raw pointer, so it is freed here before the throw; on
// success it stays with the caller.
void requireRsa(EVP_PKEY* key) {
  if (EVP_PKEY_is_a(key, "RSA") != 1) {
    EVP_PKEY_free(key);
    throw std::runtime_error("RSA: the key is not an RSA key");
  }
}

}  // namespace

// Leading zero bytes are dropped before the width check, so a number padded with extra zeros still
// fits. Example: {00, 01, 02} with width 4 gives skip 1, significant 2, and {00, 00, 01, 02}; with
// width 1 it throws. An empty or all-zero number gives width zero bytes.
std::vector<uint8_t> fitBigEndian(const std::vector<uint8_t>& number, size_t width) {
  size_t skip = 0;
  while (skip < number.size() && number[skip] == 0) ++skip;
  const size_t significant = number.size() - skip;
  if (significant > width) throw std::invalid_argument("number wider than its field");
  std::vector<uint8_t> out(width - significant, 0);
  out.insert(out.end(), number.begin() + static_cast<std::ptrdiff_t>(skip), number.end());
  return out;
}

std::shared_ptr<const RsaKey> RsaKey::generate(unsigned bits) {
  // Bounds are checked before the library is asked to generate anything.
  if (bits < kMinBits || bits > kMaxBits)
    throw std::invalid_argument("RSA key length out of range");
  EVP_PKEY* key = EVP_RSA_gen(bits);
  if (key == nullptr) libraryFailure("generating a key");
  return std::shared_ptr<const RsaKey>(new RsaKey(key, true));
}

std::shared_ptr<const RsaKey> RsaKey::fromPem(const std::string& pem) {
  // The BIO reads the string's bytes in place, and it is freed at return while pem is still alive.
  BioPtr bio(BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size())));
  if (!bio) libraryFailure("reading PEM text");
  EVP_PKEY* key = PEM_read_bio_PrivateKey(bio.get(), nullptr, nullptr, nullptr);
  if (key == nullptr) libraryFailure("reading a private key");
  // A PEM key of another type is freed and refused here, not kept as an RsaKey.
  requireRsa(key);
  return std::shared_ptr<const RsaKey>(new RsaKey(key, true));
}

std::shared_ptr<const RsaKey> RsaKey::fromPemFile(const std::string& path) {
  std::ifstream in(path);
  if (!in) throw std::runtime_error("cannot read the key file " + path);
  std::stringstream text;
  text << in.rdbuf();
  std::string pem = text.str();
  auto key = fromPem(pem);
  // The local copy of the key text is wiped once it has been parsed.
  OPENSSL_cleanse(&pem[0], pem.size());
  return key;
}

std::shared_ptr<const RsaKey> RsaKey::fromPublic(const std::vector<uint8_t>& modulus,
                                                 const std::vector<uint8_t>& exponent) {
  // BN_bin2bn reads the bytes as an unsigned big-endian number. The BIGNUMs, builder, params and
  // context are all held by unique_ptrs, so each exit path frees them.
  BnPtr n(BN_bin2bn(modulus.data(), static_cast<int>(modulus.size()), nullptr));
  BnPtr e(BN_bin2bn(exponent.data(), static_cast<int>(exponent.size()), nullptr));
  if (!n || !e) libraryFailure("reading key numbers");
  BldPtr bld(OSSL_PARAM_BLD_new());
  if (!bld || OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_N, n.get()) != 1 ||
      OSSL_PARAM_BLD_push_BN(bld.get(), OSSL_PKEY_PARAM_RSA_E, e.get()) != 1)
    libraryFailure("building key parameters");
  ParamPtr params(OSSL_PARAM_BLD_to_param(bld.get()));
  CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
  EVP_PKEY* key = nullptr;
  if (!params || !ctx || EVP_PKEY_fromdata_init(ctx.get()) != 1 ||
      EVP_PKEY_fromdata(ctx.get(), &key, EVP_PKEY_PUBLIC_KEY, params.get()) != 1)
    libraryFailure("making a public key");
  // Public only: privatePem and decrypt on this key throw logic_error.
  return std::shared_ptr<const RsaKey>(new RsaKey(key, false));
}

RsaKey::~RsaKey() {
  EVP_PKEY_free(key_);
}

int RsaKey::bits() const {
  return EVP_PKEY_get_bits(key_);
}

size_t RsaKey::size() const {
  return static_cast<size_t>(EVP_PKEY_get_size(key_));
}

// The BIGNUM the library returns belongs to the caller and is freed by BnPtr. BN_num_bytes gives
// the minimal length, so there are no leading zero bytes, and a zero value gives an empty vector.
std::vector<uint8_t> RsaKey::number(const char* name) const {
  BIGNUM* raw = nullptr;
  if (EVP_PKEY_get_bn_param(key_, name, &raw) != 1) libraryFailure("reading a key number");
  BnPtr bn(raw);
  std::vector<uint8_t> out(static_cast<size_t>(BN_num_bytes(bn.get())));
  BN_bn2bin(bn.get(), out.data());
  return out;
}

std::vector<uint8_t> RsaKey::modulus() const {
  return number(OSSL_PKEY_PARAM_RSA_N);
}

std::vector<uint8_t> RsaKey::exponent() const {
  return number(OSSL_PKEY_PARAM_RSA_E);
}

// bits() gives the modulus's exact bit count, and width rounds it up to whole bytes. Example: a
// 2048-bit key gives the header 00 00 08 00 and width 256, so 4 + 256 + 256 bytes, with the 3-byte
// exponent 65537 left-filled to 256. A 2047-bit modulus announces 2047 but still uses 256 bytes.
std::vector<uint8_t> RsaKey::publicWire() const {
  const uint32_t n = static_cast<uint32_t>(bits());
  const size_t width = (n + 7) / 8;
  std::vector<uint8_t> out = {static_cast<uint8_t>(n >> 24), static_cast<uint8_t>(n >> 16),
                              static_cast<uint8_t>(n >> 8), static_cast<uint8_t>(n)};
  for (const auto& part : {fitBigEndian(modulus(), width), fitBigEndian(exponent(), width)})
    out.insert(out.end(), part.begin(), part.end());
  return out;
}

std::string RsaKey::privatePem() const {
  // The key is written with no cipher. The string copies the memory BIO's bytes before the BIO is
  // freed.
  if (!private_) throw std::logic_error("no private key");
  BioPtr bio(BIO_new(BIO_s_mem()));
  if (!bio || PEM_write_bio_PrivateKey(bio.get(), key_, nullptr, nullptr, 0, nullptr, nullptr) != 1)
    libraryFailure("writing PEM");
  char* data = nullptr;
  long n = BIO_get_mem_data(bio.get(), &data);
  return std::string(data, static_cast<size_t>(n));
}

std::vector<uint8_t> RsaKey::encrypt(const uint8_t* data, size_t n) const {
  CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
  size_t outLength = 0;
  // Two calls: the first, with no output buffer, asks for the largest output length, and the
  // second writes the data and sets the real length.
  if (!ctx || EVP_PKEY_encrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_encrypt(ctx.get(), nullptr, &outLength, data, n) != 1)
    libraryFailure("encrypt set-up");
  std::vector<uint8_t> out(outLength);
  if (EVP_PKEY_encrypt(ctx.get(), out.data(), &outLength, data, n) != 1) libraryFailure("encrypt");
  out.resize(outLength);
  return out;
}

bool RsaKey::decrypt(const uint8_t* block, size_t n, std::vector<uint8_t>* out) const {
  if (!private_) throw std::logic_error("no private key");
  CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, key_, nullptr));
  size_t outLength = 0;
  // Set-up failures throw, but a block that fails to decrypt returns false. The error queue is
  // cleared first so that a later libraryFailure does not report this stale error, and the scratch
  // buffer is wiped.
  if (!ctx || EVP_PKEY_decrypt_init(ctx.get()) != 1 ||
      EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) != 1 ||
      EVP_PKEY_decrypt(ctx.get(), nullptr, &outLength, block, n) != 1)
    libraryFailure("decrypt set-up");
  std::vector<uint8_t> plain(outLength);
  if (EVP_PKEY_decrypt(ctx.get(), plain.data(), &outLength, block, n) != 1) {
    ERR_clear_error();
    OPENSSL_cleanse(plain.data(), plain.size());
    return false;
  }
  // The bytes past the real plaintext are wiped before the resize, since resize leaves them in the
  // buffer's capacity; the swap then hands the buffer over without copying it.
  OPENSSL_cleanse(plain.data() + outLength, plain.size() - outLength);
  plain.resize(outLength);
  out->swap(plain);
  return true;
}

}  // namespace rfbserver
