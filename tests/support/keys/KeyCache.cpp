#include "support/keys/KeyCache.h"

#include <fcntl.h>
#include <openssl/bio.h>
#include <openssl/core_names.h>
#include <openssl/pem.h>
#include <openssl/rsa.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace support {

namespace {

void check(bool ok, const char* what) {
  if (!ok) throw std::runtime_error(what);
}

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  if (!in) return std::string();
  return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

std::string generatePem(int bits) {
  EVP_PKEY* key = EVP_RSA_gen(static_cast<unsigned int>(bits));
  check(key != nullptr, "EVP_RSA_gen");
  BIO* out = BIO_new(BIO_s_mem());
  const bool ok = out != nullptr &&
                  PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1;
  EVP_PKEY_free(key);
  std::string pem;
  if (ok) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    pem.assign(data, static_cast<size_t>(length));
  }
  BIO_free(out);
  check(ok, "PEM_write_bio_PrivateKey");
  return pem;
}

// Writes `pem` whole under a temporary name beside `path`, then renames it
// into place, so a process reading `path` never sees part of a key. False
// when the folder cannot be written.
bool store(const std::string& dir, const std::string& path, const std::string& pem) {
  if (mkdir(dir.c_str(), 0700) != 0 && errno != EEXIST) return false;
  std::string temporary = path + ".XXXXXX";
  const int fd = mkstemp(&temporary[0]);  // mode 0600
  if (fd < 0) return false;
  bool ok = true;
  for (size_t done = 0; ok && done < pem.size();) {
    const ssize_t n = write(fd, pem.data() + done, pem.size() - done);
    if (n < 0 && errno == EINTR) continue;
    ok = n > 0;
    if (ok) done += static_cast<size_t>(n);
  }
  ok = close(fd) == 0 && ok;
  ok = ok && rename(temporary.c_str(), path.c_str()) == 0;
  if (!ok) unlink(temporary.c_str());
  return ok;
}

void append(std::vector<uint8_t>& out, EVP_PKEY* key, const char* name, size_t width) {
  BIGNUM* n = nullptr;
  check(EVP_PKEY_get_bn_param(key, name, &n) == 1, name);
  const size_t at = out.size();
  out.resize(at + width);
  const bool ok = BN_bn2binpad(n, out.data() + at, static_cast<int>(width)) ==
                  static_cast<int>(width);
  BN_clear_free(n);
  check(ok, "BN_bn2binpad");
}

// A block encrypted with the public half comes back through the private
// one: a file changed by hand could parse and yet hold numbers that do not
// belong together. (OpenSSL's own pair check tests the primes, which costs
// more than the cache saves.)
bool halvesMatch(EVP_PKEY* key) {
  static const unsigned char kBlock[] = "test key check";
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_pkey(nullptr, key, nullptr);
  std::vector<unsigned char> encrypted(static_cast<size_t>(EVP_PKEY_get_size(key)));
  std::vector<unsigned char> decrypted(encrypted.size());
  size_t encryptedLength = encrypted.size();
  size_t decryptedLength = decrypted.size();
  const bool ok =
      ctx != nullptr && EVP_PKEY_encrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_encrypt(ctx, encrypted.data(), &encryptedLength, kBlock, sizeof kBlock) == 1 &&
      EVP_PKEY_decrypt_init(ctx) == 1 &&
      EVP_PKEY_CTX_set_rsa_padding(ctx, RSA_PKCS1_OAEP_PADDING) == 1 &&
      EVP_PKEY_decrypt(ctx, decrypted.data(), &decryptedLength, encrypted.data(),
                       encryptedLength) == 1 &&
      decryptedLength == sizeof kBlock &&
      std::equal(kBlock, kBlock + sizeof kBlock, decrypted.begin());
  EVP_PKEY_CTX_free(ctx);
  return ok;
}

}  // namespace

std::string testKeyDir() {
  const char* dir = std::getenv("QV_TEST_KEY_DIR");
  if (dir != nullptr && *dir != '\0') return dir;
  return QV_TEST_KEY_DIR;
}

EVP_PKEY* rsaKeyFromPem(const std::string& pem, int bits) {
  if (pem.empty()) return nullptr;
  BIO* in = BIO_new_mem_buf(pem.data(), static_cast<int>(pem.size()));
  if (in == nullptr) return nullptr;
  EVP_PKEY* key = PEM_read_bio_PrivateKey(in, nullptr, nullptr, nullptr);
  BIO_free(in);
  if (key == nullptr) return nullptr;
  if (!EVP_PKEY_is_a(key, "RSA") || EVP_PKEY_get_bits(key) != bits || !halvesMatch(key)) {
    EVP_PKEY_free(key);
    return nullptr;
  }
  return key;
}

namespace {

// The key's PEM text from the folder, or a new key stored there; `key`, when
// given, receives the key pair (checked once, whichever way it came).
std::string loadOrMake(const std::string& dir, const std::string& name, int bits, EVP_PKEY** key) {
  const std::string path = dir + "/" + name + "-" + std::to_string(bits) + ".pem";
  std::string pem = readFile(path);
  if (EVP_PKEY* found = rsaKeyFromPem(pem, bits)) {
    if (key != nullptr) *key = found; else EVP_PKEY_free(found);
    return pem;
  }
  pem = generatePem(bits);
  // Two processes may both generate the key: the last rename wins, and each
  // uses the key it made, whole and valid either way.
  store(dir, path, pem);
  if (key != nullptr) *key = rsaKeyFromPem(pem, bits);
  return pem;
}

}  // namespace

std::string cachedRsaPem(const std::string& dir, const std::string& name, int bits) {
  return loadOrMake(dir, name, bits, nullptr);
}

std::string cachedRsaPem(const std::string& name, int bits) {
  return cachedRsaPem(testKeyDir(), name, bits);
}

EVP_PKEY* cachedRsaKey(const std::string& name, int bits) {
  EVP_PKEY* key = nullptr;
  loadOrMake(testKeyDir(), name, bits, &key);
  check(key != nullptr, "cached RSA key");
  return key;
}

std::vector<uint8_t> rsaPublicForm(EVP_PKEY* key, uint32_t announcedBits) {
  const uint32_t bits =
      announcedBits != 0 ? announcedBits : static_cast<uint32_t>(EVP_PKEY_get_bits(key));
  const size_t width = (bits + 7) / 8;
  std::vector<uint8_t> out;
  for (int shift = 24; shift >= 0; shift -= 8) out.push_back(static_cast<uint8_t>(bits >> shift));
  append(out, key, OSSL_PKEY_PARAM_RSA_N, width);
  append(out, key, OSSL_PKEY_PARAM_RSA_E, width);
  return out;
}

std::vector<uint8_t> rsaPrivateForm(EVP_PKEY* key) {
  const size_t bits = static_cast<size_t>(EVP_PKEY_get_bits(key));
  const size_t width = (bits + 7) / 8;
  const size_t half = ((bits + 1) / 2 + 7) / 8;
  std::vector<uint8_t> out = rsaPublicForm(key);
  append(out, key, OSSL_PKEY_PARAM_RSA_D, width);
  append(out, key, OSSL_PKEY_PARAM_RSA_FACTOR1, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_FACTOR2, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_EXPONENT1, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_EXPONENT2, half);
  append(out, key, OSSL_PKEY_PARAM_RSA_COEFFICIENT1, half);
  return out;
}

std::vector<uint8_t> cachedRsaPrivateForm(const std::string& name, int bits) {
  EVP_PKEY* key = cachedRsaKey(name, bits);
  std::vector<uint8_t> form = rsaPrivateForm(key);
  EVP_PKEY_free(key);
  return form;
}

}  // namespace support
