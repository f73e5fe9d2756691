// A scripted nacl::ISessionManager: records each call as text
// ("sendMouseEvent(1,2,3)", strings quoted, the password too so tests can
// check it arrived), answers getters from its public fields, and throws
// from the next operation when told to. With `recording` off it only
// counts calls (for benches).
#ifndef SUPPORT_PLUGIN_FAKESESSIONMANAGER_H
#define SUPPORT_PLUGIN_FAKESESSIONMANAGER_H

#include <string>
#include <vector>

#include "requests/ISessionManager.h"

namespace support {

class FakeSessionManager : public nacl::ISessionManager {
 public:
  enum class Throw { kNothing, kUtilException, kUtilAssertion, kBadAlloc, kRuntimeError };

  void start() override;
  void disconnect() override;
  int getError() override;
  int getBearerError() override;
  void setAcceptServer(bool accept) override;
  void setAcceptSecurity(bool accept) override;
  void setCredentials(const std::string& username, const util::WipedString& password) override;
  void sendMouseEvent(int x, int y, int buttonMask) override;
  void sendKeyEvent(int action, int keyCode, int modifiers) override;
  void sendCharacter(int action, int character) override;
  void sendClipboardText(const std::string& text) override;
  int getQuality() override;
  void setQuality(int quality) override;
  std::string getUsername() override;
  bool getRequiresUsername() override;
  bool getRequiresPassword() override;
  unsigned int getEncryptionBits() override;
  int getProperty(int key) override;
  std::string getPropertyString(int key) override;
  void setParameter(const std::string& name, const std::string& value) override;
  void enableDisplayUpdates(bool enable) override;
  Json::Value getPixelFormat() override;

  bool recording = true;
  long callCount = 0;
  std::vector<std::string> calls;
  Throw throwNext = Throw::kNothing;

  int error = 7;
  int bearerError = -3;
  int quality = 2;
  std::string username = "ann";
  bool requiresUsername = true;
  bool requiresPassword = false;
  unsigned int encryptionBits = 4000000000u;
  Json::Value pixelFormat;

 private:
  template <typename Describe>
  void record(Describe describe) {
    ++callCount;
    if (recording) calls.push_back(describe());
    afterCall();
  }
  // Throws what throwNext says, once.
  void afterCall();
};

}  // namespace support

#endif  // SUPPORT_PLUGIN_FAKESESSIONMANAGER_H
