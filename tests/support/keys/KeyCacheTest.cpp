/*
 * Checks the key cache against a fresh temporary folder per test. It covers a key being made once
 * and then read back, files that hold no usable key being replaced, folders that cannot be written
 * still yielding a key, and the folder being named through the environment. mismatchedPem builds
 * the one bad file that parses as a key of the right size, so only the cache's check that the two
 * halves belong together can reject it.
 */
#include "support/keys/KeyCache.h"

#include <gtest/gtest.h>
#include <openssl/core_names.h>
#include <openssl/params.h>
#include <openssl/pem.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>

#include "support/files/TempFolder.h"

namespace {

// PEM text of a key whose public half is `from`'s and whose private
// numbers are `numbers`': it parses, and its halves do not belong together.
std::string mismatchedPem(const std::string& from, const std::string& numbers, int bits) {
  // Both texts come from the cache and so parse as keys of `bits` bits.
  EVP_PKEY* a = support::rsaKeyFromPem(from, bits);
  EVP_PKEY* b = support::rsaKeyFromPem(numbers, bits);
  OSSL_PARAM* publicHalf = nullptr;
  OSSL_PARAM* pair = nullptr;
  EVP_PKEY_todata(a, EVP_PKEY_PUBLIC_KEY, &publicHalf);
  EVP_PKEY_todata(b, EVP_PKEY_KEYPAIR, &pair);
  // Where both lists name a parameter, the merge takes the second list's value. The modulus and
  // public exponent therefore come from `from`, while the private exponent, primes and CRT values
  // stay those of `numbers`.
  OSSL_PARAM* mixed = OSSL_PARAM_merge(pair, publicHalf);
  EVP_PKEY_CTX* ctx = EVP_PKEY_CTX_new_from_name(nullptr, "RSA", nullptr);
  EVP_PKEY* key = nullptr;
  EVP_PKEY_fromdata_init(ctx);
  // If no key comes out, `pem` stays empty, and the caller asserts against that.
  EVP_PKEY_fromdata(ctx, &key, EVP_PKEY_KEYPAIR, mixed);
  std::string pem;
  BIO* out = BIO_new(BIO_s_mem());
  if (key != nullptr &&
      PEM_write_bio_PrivateKey(out, key, nullptr, nullptr, 0, nullptr, nullptr) == 1) {
    char* data = nullptr;
    const long length = BIO_get_mem_data(out, &data);
    pem.assign(data, static_cast<size_t>(length));
  }
  BIO_free(out);
  EVP_PKEY_free(key);
  EVP_PKEY_CTX_free(ctx);
  OSSL_PARAM_free(mixed);
  OSSL_PARAM_free(pair);
  OSSL_PARAM_free(publicHalf);
  EVP_PKEY_free(b);
  EVP_PKEY_free(a);
  return pem;
}

// A fresh folder under the system's temporary folder, removed with its
// files at the end.
class KeyCacheTest : public ::testing::Test {
 protected:
  // An empty path leaves no folder to work in, so the test stops before writing anywhere.
  void SetUp() override { ASSERT_FALSE(dir_.empty()); }

  std::string file(const std::string& name) const { return dir_ + "/" + name; }
  static std::string read(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
  }
  static void write(const std::string& path, const std::string& text) {
    // The temporary stream is flushed and closed at the end of the statement, so the file is
    // complete before the cache reads it.
    std::ofstream(path, std::ios::binary) << text;
  }
  static int bitsOf(const std::string& pem, int bits) {
    EVP_PKEY* key = support::rsaKeyFromPem(pem, bits);
    // Zero marks text that rsaKeyFromPem rejects, including keys of another size.
    const int result = key != nullptr ? EVP_PKEY_get_bits(key) : 0;
    EVP_PKEY_free(key);
    return result;
  }

  support::TempFolder folder_{"keycache"};
  // `folder_` is declared first so that it exists before this reference binds to its path.
  const std::string& dir_ = folder_.path();
};

TEST_F(KeyCacheTest, AKeyIsMadeOnceThenReadBack) {
  const std::string first = support::cachedRsaPem(dir_, "one", 512);
  EXPECT_EQ(512, bitsOf(first, 512));
  EXPECT_EQ(first, read(file("one-512.pem")));
  struct stat info {};
  ASSERT_EQ(0, stat(file("one-512.pem").c_str(), &info));
  // The cache writes through mkstemp, which creates the file with mode 0600, and the rename keeps
  // that mode.
  EXPECT_EQ(0600u, info.st_mode & 0777u);

  // The second call reads the stored file instead of generating a key, so it returns the same
  // text.
  EXPECT_EQ(first, support::cachedRsaPem(dir_, "one", 512));
  EXPECT_NE(first, support::cachedRsaPem(dir_, "two", 512)) << "another name, another key";
  EXPECT_NE(first, support::cachedRsaPem(dir_, "one", 1024)) << "another size, another key";
}

TEST_F(KeyCacheTest, AFileThatHoldsNoUsableKeyOfTheSizeIsReplaced) {
  const std::string other = support::cachedRsaPem(dir_, "other", 1024);
  const std::string whole = support::cachedRsaPem(dir_, "whole", 512);
  const std::string mismatched =
      mismatchedPem(whole, support::cachedRsaPem(dir_, "numbers", 512), 512);
  ASSERT_FALSE(mismatched.empty());
  struct Case {
    const char* what;
    std::string text;
  };
  // The 1024-bit key fails only the size check, and the mixed halves fail only the
  // encrypt-then-decrypt check.
  const Case cases[] = {
      {"empty", ""},
      {"not a key", "not a key\n"},
      {"cut short", whole.substr(0, whole.size() / 2)},
      {"another size", other},
      {"halves of two keys", mismatched},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    write(file("key-512.pem"), c.text);
    const std::string pem = support::cachedRsaPem(dir_, "key", 512);
    // Each rejected file is replaced by newly generated text, which is written back over it.
    EXPECT_NE(c.text, pem);
    EXPECT_EQ(512, bitsOf(pem, 512));
    EXPECT_EQ(pem, read(file("key-512.pem")));
  }
}

TEST_F(KeyCacheTest, AnUnusableFolderStillGivesAKey) {
  write(file("plain-file"), "x");
  // For the plain file, mkdir fails with EEXIST and is let through, but mkstemp under it fails.
  // For "missing/deeper", mkdir fails because the parent is missing.
  const std::string unusable[] = {file("plain-file"), file("missing/deeper")};
  for (const std::string& dir : unusable) {
    SCOPED_TRACE(dir);
    // The cache ignores the failed store and still returns the key it generated.
    EXPECT_EQ(512, bitsOf(support::cachedRsaPem(dir, "key", 512), 512));
  }
}

TEST_F(KeyCacheTest, TheFolderCanBeNamedInTheEnvironment) {
  // The variable wins only while it is set and nonempty.
  ASSERT_EQ(0, setenv("QV_TEST_KEY_DIR", dir_.c_str(), 1));
  EXPECT_EQ(dir_, support::testKeyDir());
  const std::string pem = support::cachedRsaPem("named", 512);
  EXPECT_EQ(pem, read(file("named-512.pem")));
  ASSERT_EQ(0, unsetenv("QV_TEST_KEY_DIR"));
  // Once the variable is removed, testKeyDir falls back to the compiled-in folder, so later tests
  // in this process see the default again.
  EXPECT_NE(dir_, support::testKeyDir());
}

}  // namespace
