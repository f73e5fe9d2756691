/*
 * Implements the scripted session manager: every operation goes through record, which counts the
 * call, appends a text description only while recording is on, and then lets afterCall throw the
 * failure set in throwNext. The description is built by a lambda, so with recording off no string
 * is formatted. Getters record first and return their public field afterwards, so a scripted throw
 * means the caller never receives the field's value.
 */
#include "support/plugin/FakeSessionManager.h"

#include <algorithm>
#include <climits>
#include <new>
#include <stdexcept>

#include "util/Assertion.h"
#include "util/Exception.h"

namespace support {

namespace {

// The text is wrapped without escaping, so a quote inside it appears as-is in the recorded call.
std::string quoted(const std::string& text) {
  return "\"" + text + "\"";
}
std::string flag(bool value) {
  return value ? "true" : "false";
}
// Takes long so every int argument widens without loss.
std::string number(long value) {
  return std::to_string(value);
}

}  // namespace

void FakeSessionManager::afterCall() {
  // throwNext is copied and reset before anything is thrown, so the failure fires for exactly one
  // call and the following call succeeds even though this function exits by exception.
  const Throw what = throwNext;
  throwNext = Throw::kNothing;
  switch (what) {
    case Throw::kNothing:
      break;
    case Throw::kUtilException:
      UTIL_THROW(util::Exception);
    case Throw::kUtilAssertion:
      throw util::Assertion(__FILE__, __LINE__, __func__);
    case Throw::kBadAlloc:
      throw std::bad_alloc();
    case Throw::kRuntimeError:
      // The message exists so tests can check that standard exception text is kept out of the log.
      throw std::runtime_error("text that must not reach the log");
  }
}

void FakeSessionManager::start() {
  record([] { return std::string("start()"); });
}
void FakeSessionManager::disconnect() {
  record([] { return std::string("disconnect()"); });
}
int FakeSessionManager::getError() {
  // Capturing by reference is harmless here: the lambda runs inside record, before this function
  // returns.
  record([&] { return std::string("getError()"); });
  return error;
}
int FakeSessionManager::getBearerError() {
  record([&] { return std::string("getBearerError()"); });
  return bearerError;
}
void FakeSessionManager::setAcceptServer(bool accept) {
  record([&] { return std::string("setAcceptServer(" + flag(accept) + ")"); });
}
void FakeSessionManager::setAcceptSecurity(bool accept) {
  record([&] { return std::string("setAcceptSecurity(" + flag(accept) + ")"); });
}
void FakeSessionManager::setCredentials(const std::string& name,
                                        const util::WipedString& password) {
  // The password is copied into a plain std::string by data and size, so the recorded call holds
  // it in clear text for tests to compare.
  record([&] {
    return std::string("setCredentials(" + quoted(name) + "," +
                       quoted(std::string(password.data(), password.size())) + ")");
  });
}
void FakeSessionManager::sendMouseEvent(int x, int y, int buttonMask) {
  record([&] {
    return std::string("sendMouseEvent(" + number(x) + "," + number(y) + "," + number(buttonMask) +
                       ")");
  });
}
void FakeSessionManager::sendKeyEvent(int action, int keyCode, int modifiers) {
  record([&] {
    return std::string("sendKeyEvent(" + number(action) + "," + number(keyCode) + "," +
                       number(modifiers) + ")");
  });
}
void FakeSessionManager::sendCharacter(int action, int character) {
  record([&] {
    return std::string("sendCharacter(" + number(action) + "," + number(character) + ")");
  });
}
void FakeSessionManager::sendClipboardText(const std::string& text) {
  record([&] { return std::string("sendClipboardText(" + quoted(text) + ")"); });
}
int FakeSessionManager::getQuality() {
  record([&] { return std::string("getQuality()"); });
  return quality;
}
void FakeSessionManager::setQuality(int level) {
  record([&] { return std::string("setQuality(" + number(level) + ")"); });
}
std::string FakeSessionManager::getUsername() {
  record([&] { return std::string("getUsername()"); });
  return username;
}
bool FakeSessionManager::getRequiresUsername() {
  record([&] { return std::string("getRequiresUsername()"); });
  return requiresUsername;
}
bool FakeSessionManager::getRequiresPassword() {
  record([&] { return std::string("getRequiresPassword()"); });
  return requiresPassword;
}
unsigned int FakeSessionManager::getEncryptionBits() {
  record([&] { return std::string("getEncryptionBits()"); });
  return encryptionBits;
}
int FakeSessionManager::getProperty(int key) {
  record([&] { return std::string("getProperty(" + number(key) + ")"); });
  // Ten times the key, held to int's range: the page may ask for any key.
  const long long tenfold = static_cast<long long>(key) * 10;
  // Example: key 300000000 gives 3000000000, which is clamped to INT_MAX (2147483647); key -5
  // gives -50; key 0 gives 0.
  return static_cast<int>(std::clamp<long long>(tenfold, INT_MIN, INT_MAX));
}
std::string FakeSessionManager::getPropertyString(int key) {
  record([&] { return std::string("getPropertyString(" + number(key) + ")"); });
  // For example, key 4 answers "property 4", so a test can tie each string answer to the key it
  // asked for.
  return "property " + number(key);
}
void FakeSessionManager::setParameter(const std::string& name, const std::string& value) {
  record([&] { return std::string("setParameter(" + quoted(name) + "," + quoted(value) + ")"); });
}
void FakeSessionManager::enableDisplayUpdates(bool enable) {
  record([&] { return std::string("enableDisplayUpdates(" + flag(enable) + ")"); });
}
Json::Value FakeSessionManager::getPixelFormat() {
  record([&] { return std::string("getPixelFormat()"); });
  // Returned by value, so tests may change pixelFormat between calls without touching an earlier
  // answer.
  return pixelFormat;
}

}  // namespace support
