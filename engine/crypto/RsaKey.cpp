/*
 * Wraps the library's EVP_PKEY for the RSA wire forms. readNumbers takes the U32 bit count once
 * and keeps it in bits_. It then fills numbers_ one field per bigNumReadF call, so a call that
 * runs dry resumes at the first missing number. buildKey turns the first two or all eight numbers
 * into the library key and frees them. encrypt and decrypt frame one PKCS#1 v1.5 block as a U16
 * size plus the block, and decrypt resumes through reader_.
 */
#include "crypto/RsaKey.h"

#include <openssl/core_names.h>
#include <openssl/err.h>
#include <openssl/param_build.h>
#include <openssl/rand.h>
#include <openssl/rsa.h>

#include <memory>

#include "crypto/BigNum.h"
#include "rdr/RandomStream.h"

namespace crypto {

namespace {

constexpr size_t kSeedBytes = 2048;

// Library parameter names of the eight numbers, in the order of the forms.
const char* const kParamNames[] = {
    OSSL_PKEY_PARAM_RSA_N,         OSSL_PKEY_PARAM_RSA_E,
    OSSL_PKEY_PARAM_RSA_D,         OSSL_PKEY_PARAM_RSA_FACTOR1,
    OSSL_PKEY_PARAM_RSA_FACTOR2,   OSSL_PKEY_PARAM_RSA_EXPONENT1,
    OSSL_PKEY_PARAM_RSA_EXPONENT2, OSSL_PKEY_PARAM_RSA_COEFFICIENT1,
};

// Lets CtxPtr free a context on every exit path, thrown exceptions included.
struct CtxFree {
  void operator()(EVP_PKEY_CTX* ctx) const { EVP_PKEY_CTX_free(ctx); }
};
using CtxPtr = std::unique_ptr<EVP_PKEY_CTX, CtxFree>;

// The text of the library's latest error; the queue is emptied.
struct LibraryError {
  // ERR_get_error takes the oldest queued code; the rest are dropped so a later failure does not
  // report a stale one. Longer text is cut to fit.
  LibraryError() {
    ERR_error_string_n(ERR_get_error(), text, sizeof(text));
    ERR_clear_error();
  }
  char text[256];
};

CtxPtr newContext(EVP_PKEY* pkey) {
  CtxPtr ctx(EVP_PKEY_CTX_new_from_pkey(nullptr, pkey, nullptr));
  if (!ctx) throw plat::Exception("RSA: out of memory");
  return ctx;
}

}  // namespace

// Every constructor allocates reader_ and clear only replaces it, so it is never null.
RsaKey::RsaKey() : reader_(new rdr::ByteReader) {}

RsaKey::RsaKey(const RsaKey& other) : reader_(new rdr::ByteReader) {
  if (other.pkey_ != nullptr) {
    pkey_ = EVP_PKEY_dup(other.pkey_);
    if (pkey_ == nullptr) throw RsaException("RSA key copy error: %s", LibraryError().text);
  }
}

RsaKey::~RsaKey() {
  clear();
}

int RsaKey::getKeyLength() const {
  return pkey_ != nullptr ? EVP_PKEY_get_bits(pkey_) : 0;
}

int RsaKey::getKeySize() const {
  return pkey_ != nullptr ? EVP_PKEY_get_size(pkey_) : 0;
}

// BN_clear_free overwrites each number before freeing and ignores null slots, so all eight slots
// are swept whatever count was read.
void RsaKey::freeNumbers() {
  for (BIGNUM*& number : numbers_) {
    BN_clear_free(number);
    number = nullptr;
  }
  scratch_.clear();
}

void RsaKey::clear() {
  EVP_PKEY_free(pkey_);
  pkey_ = nullptr;
  bits_ = 0;
  freeNumbers();
  // A collector left busy by an abandoned read would refuse the next field.
  if (reader_->isBusy()) reader_.reset(new rdr::ByteReader);
}

void RsaKey::copyPublicKey(const RsaKey& from) {
  PLAT_ASSERT(from.pkey_ != nullptr);
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  // Both numbers are taken out before clear(), so a failure throws with this key unchanged.
  if (!EVP_PKEY_get_bn_param(from.pkey_, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(from.pkey_, OSSL_PKEY_PARAM_RSA_E, &e)) {
    BN_free(n);
    BN_free(e);
    throw RsaException("RSA key copy error: %s", LibraryError().text);
  }
  clear();
  numbers_[0] = n;
  numbers_[1] = e;
  buildKey(2);
}

// Count 2 selects a public key, any other count a key pair. The numbers are freed whether or not
// the build works, and on failure pkey_ is left as it was.
void RsaKey::buildKey(int count) {
  OSSL_PARAM_BLD* builder = OSSL_PARAM_BLD_new();
  bool ok = builder != nullptr;
  for (int i = 0; ok && i < count; ++i)
    ok = OSSL_PARAM_BLD_push_BN(builder, kParamNames[i], numbers_[i]) == 1;
  OSSL_PARAM* params = ok ? OSSL_PARAM_BLD_to_param(builder) : nullptr;
  OSSL_PARAM_BLD_free(builder);
  EVP_PKEY* pkey = nullptr;
  if (params != nullptr) {
    CtxPtr ctx(EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr));
    if (ctx && EVP_PKEY_fromdata_init(ctx.get()) == 1)
      EVP_PKEY_fromdata(ctx.get(), &pkey, count == 2 ? EVP_PKEY_PUBLIC_KEY : EVP_PKEY_KEYPAIR,
                        params);
    // Private numbers sit in the builder's secure block, which is wiped.
    OSSL_PARAM_free(params);
  }
  freeNumbers();
  if (pkey == nullptr) throw RsaException("RSA key error: %s", LibraryError().text);
  EVP_PKEY_free(pkey_);
  pkey_ = pkey;
}

void RsaKey::writePublicKey(rdr::OutStream& out) const {
  PLAT_ASSERT(pkey_ != nullptr);
  BIGNUM* n = nullptr;
  BIGNUM* e = nullptr;
  if (!EVP_PKEY_get_bn_param(pkey_, OSSL_PKEY_PARAM_RSA_N, &n) ||
      !EVP_PKEY_get_bn_param(pkey_, OSSL_PKEY_PARAM_RSA_E, &e)) {
    BN_free(n);
    BN_free(e);
    throw RsaException("RSA key error: %s", LibraryError().text);
  }
  std::unique_ptr<BIGNUM, void (*)(BIGNUM*)> nHolder(n, BN_free), eHolder(e, BN_free);
  const int bits = BN_num_bits(n);
  // Example: a 2048-bit modulus with exponent 65537 gives U32 2048, 256 modulus bytes and 256
  // exponent bytes (253 zeros, then 01 00 01), 516 bytes in all.
  const size_t len = (static_cast<size_t>(bits) + 7) / 8;
  out.writeU32(static_cast<uint32_t>(bits));
  bigNumWriteF(out, n, len);
  bigNumWriteF(out, e, len);
}

bool RsaKey::readNumbers(rdr::InStream& in, int count) {
  // bits_ doubles as the in-progress flag: zero means a new key starts here, so the old key and
  // any busy collector are dropped first.
  if (bits_ == 0) {
    clear();
    // Nothing buffered: ask without waiting. A header that has partly
    // arrived is read with waiting (a shortage rewinds it).
    if (in.avail() == 0 && !in.check(false, 1)) return false;
    const uint32_t announced = in.readU32();
    // Checked before any arithmetic or allocation: the length comes from
    // an unauthenticated peer.
    if (announced < kMinKeyBits || announced > kMaxKeyBits)
      throw RsaException("Unsupported RSA key length");
    bits_ = static_cast<int>(announced);
    in.setCheckpoint();
  }
  const size_t len = (static_cast<size_t>(bits_) + 7) / 8;
  // For 2048 bits, len is 256 (the modulus and both exponents) and halfLen is ((2048+1)/2+7)/8 =
  // 128 (the five CRT numbers).
  const size_t halfLen = ((static_cast<size_t>(bits_) + 1) / 2 + 7) / 8;
  for (int i = 0; i < count; ++i) {
    const bool secret = i >= 2;
    // Slots filled in an earlier call are skipped by bigNumReadF; returning false keeps bits_, so
    // the next call resumes without reading a header.
    if (!bigNumReadF(in, &numbers_[i], i < 3 ? len : halfLen, *reader_, &scratch_, secret))
      return false;
  }
  return true;
}

bool RsaKey::readPublicKey(rdr::InStream& in) {
  // Only a key this object finished reading counts as done; a key held with bits_ zero is cleared
  // and read afresh by readNumbers.
  if (bits_ != 0 && pkey_ != nullptr) return true;
  if (!readNumbers(in, 2)) return false;
  buildKey(2);
  return true;
}

bool RsaKey::tryReadPublicKey(rdr::InStream& in) {
  if (!readPublicKey(in)) return false;
  bits_ = 0;
  return true;
}

void RsaKey::seedRandom() {
  uint8_t bytes[kSeedBytes];
  try {
    rdr::RandomStream random;
    random.readBytesInto(bytes, sizeof(bytes));
  } catch (...) {
    OPENSSL_cleanse(bytes, sizeof(bytes));
    throw;
  }
  RAND_seed(bytes, sizeof(bytes));
  OPENSSL_cleanse(bytes, sizeof(bytes));
}

void RsaKey::encrypt(rdr::OutStream& out, const void* data, size_t length, Operation op) const {
  PLAT_ASSERT(pkey_ != nullptr);
  PLAT_ASSERT(op == Operation::kPublicEncrypt || op == Operation::kPrivateEncrypt);
  seedRandom();
  // PKCS#1 v1.5 leaves room for at most size - 11 data bytes, and longer input fails below. A
  // 2048-bit key writes U16 256, then 256 bytes.
  const size_t size = static_cast<size_t>(EVP_PKEY_get_size(pkey_));
  CtxPtr ctx = newContext(pkey_);
  WipedBytes block(size);
  size_t outLength = size;
  const uint8_t* in = static_cast<const uint8_t*>(data);
  int result;
  if (op == Operation::kPublicEncrypt) {
    result = EVP_PKEY_encrypt_init(ctx.get()) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
             EVP_PKEY_encrypt(ctx.get(), block.data(), &outLength, in, length) == 1;
  } else {
    // No digest: the data itself is padded (type 1) and raised to d.
    result = EVP_PKEY_sign_init(ctx.get()) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
             EVP_PKEY_sign(ctx.get(), block.data(), &outLength, in, length) == 1;
  }
  // Output shorter than the key size counts as a failure, since the written size must match what
  // the peer's decrypt checks.
  if (!result || outLength != size)
    throw RsaException("RSA encrypt/sign error: %s", LibraryError().text);
  out.writeU16(static_cast<uint16_t>(size));
  out.writeBytes(block.data(), size);
}

bool RsaKey::decrypt(rdr::InStream& in, WipedBytes& output, Operation op) {
  PLAT_ASSERT(pkey_ != nullptr);
  PLAT_ASSERT(op == Operation::kPublicDecrypt || op == Operation::kPrivateDecrypt);
  // A busy collector means a block is in progress: its header was already read and checked, so
  // only the rest is collected.
  if (!reader_->isBusy()) {
    const int length = in.readU16();
    const int size = getKeySize();
    // Example: a 2048-bit key accepts only 256; any other length throws before collection starts.
    if (length != size)
      throw RsaException("RSA decrypt/check error: bad length %d (should be %d)", length, size);
    in.setCheckpoint();
    reader_->init(in, length);
  }
  const size_t length = static_cast<size_t>(reader_->length());
  const uint8_t* block = reader_->read(in);
  if (block == nullptr) return false;

  // The plaintext cannot be longer than the block, so output is sized to it and trimmed to
  // outLength below.
  output.resize(length);
  size_t outLength = length;
  CtxPtr ctx = newContext(pkey_);
  int result;
  if (op == Operation::kPrivateDecrypt) {
    result = EVP_PKEY_decrypt_init(ctx.get()) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1;
#ifdef OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION
    // Bad padding must stay an error, as the protocol's failure reports
    // expect, rather than turn into a random plaintext.
    if (result) {
      unsigned int implicit = 0;
      OSSL_PARAM params[] = {
          OSSL_PARAM_construct_uint(OSSL_ASYM_CIPHER_PARAM_IMPLICIT_REJECTION, &implicit),
          OSSL_PARAM_construct_end()};
      result = EVP_PKEY_CTX_set_params(ctx.get(), params) == 1;
    }
#endif
    result = result && EVP_PKEY_decrypt(ctx.get(), output.data(), &outLength, block, length) == 1;
  } else {
    result = EVP_PKEY_verify_recover_init(ctx.get()) == 1 &&
             EVP_PKEY_CTX_set_rsa_padding(ctx.get(), RSA_PKCS1_PADDING) == 1 &&
             EVP_PKEY_verify_recover(ctx.get(), output.data(), &outLength, block, length) == 1;
  }
  // The block is used up either way; the collector must be idle for the
  // next one.
  reader_->reset(in);
  if (!result) {
    // No partial plaintext is left in output when the operation fails.
    output.clear();
    throw RsaException("RSA decrypt/check error: %s", LibraryError().text);
  }
  output.resize(outLength);
  in.setCheckpoint();
  return true;
}

}  // namespace crypto
