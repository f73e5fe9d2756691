// The built-in security-type table: each entry agrees with the protocol's
// names and encryption rule, makes a handshake of its own number, and a
// number not built in is not found.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <set>

#include "qov/SecurityTypes.h"
#include "rfb/EncodingNames.h"

namespace {

class NoKey : public crypto::RsaPrivateKeyGetter {
 public:
  void getPrivateKey(crypto::RsaPrivateKey&) override {}
};

class NoPassphrase : public qov::CSecurityRA2Rev::RA2RevCallback {
 public:
  bool isPassphraseRequired() override { return false; }
  void validatePassphrase(qov::CSecurityRA2Rev*, const char*) override {}
};

TEST(SecurityTypes, EveryEntryAgreesWithTheProtocolAndMakesItsOwnType) {
  NoKey key;
  NoPassphrase passphrase;
  const qov::SecurityHost host{nullptr, &passphrase, &key};
  size_t count = 0;
  const qov::SecurityType* types = qov::securityTypes(&count);
  std::set<int32_t> seen;
  for (size_t i = 0; i < count; i++) {
    const qov::SecurityType& type = types[i];
    SCOPED_TRACE(type.name);
    EXPECT_TRUE(seen.insert(type.number).second) << "listed twice";
    EXPECT_STREQ(rfb::secTypeName(type.number), type.name);
    EXPECT_EQ(rfb::secTypeIsEncrypted(type.number), type.encrypting);
    EXPECT_EQ(qov::findSecurityType(type.number), &type);
    std::unique_ptr<rfb::CSecurity> security(type.create(type.number, host));
    ASSERT_NE(security, nullptr);
    EXPECT_EQ(security->getType(), type.number);
  }
}

TEST(SecurityTypes, ANumberNotBuiltInIsNotFound) {
  for (int32_t number : {0, 3, 7, 15, 131, 255, -1})
    EXPECT_EQ(qov::findSecurityType(number), nullptr) << number;
}

}  // namespace
