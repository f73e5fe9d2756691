// The parameters of one "connect" request, as the request handler checked
// them. A default record has empty strings and zero numbers. The private
// key is a util::WipedString: wiped in every copy.
#ifndef NACL_APP_CONNECTPARAMS_H
#define NACL_APP_CONNECTPARAMS_H

#include <cstdint>
#include <string>

#include "util/WipedString.h"

namespace nacl {

class ConnectParams {
 public:
  ConnectParams();

  void setAddress(const std::string& address) { mAddress = address; }
  void setPort(uint16_t port) { mPort = port; }
  void setUsername(const std::string& username) { mUsername = username; }
  void setSignature(const std::string& signature) { mSignature = signature; }
  void setRsaKey(const util::WipedString& rsaKey) { mRsaKey = rsaKey; }
  void setQuality(int quality) { mQuality = quality; }

  std::string getAddress() const { return mAddress; }
  uint16_t getPort() const { return mPort; }
  std::string getUsername() const { return mUsername; }
  std::string getSignature() const { return mSignature; }
  util::WipedString getRsaKey() const { return mRsaKey; }
  // 0 to 3, a session quality.
  int getQuality() const { return mQuality; }

  bool operator==(const ConnectParams& other) const;

 private:
  std::string mAddress;
  uint16_t mPort;
  std::string mUsername;
  std::string mSignature;
  util::WipedString mRsaKey;
  int mQuality;
};

}  // namespace nacl

#endif  // NACL_APP_CONNECTPARAMS_H
