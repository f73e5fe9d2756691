/*
 * Collects command-string fields in members, checking each as it is set, and joins them in
 * toString: fixed fields in a set order, then custom fields from a map sorted by unsigned bytes.
 * Every check that throws runs before any member is written, so a refused call leaves the builder
 * unchanged.
 */
#include "commandstring/QovCommandStringBuilder.h"

#include <algorithm>
#include <cstring>

#include "commandstring/Base64Url.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace viewer {

namespace {

// Names a custom field may not take, so setCustomField cannot shadow or repeat a fixed field.
const char* const kFixedFields[] = {"v", "t", "a", "ae", "p", "password", "id", "s"};

bool holds(const char* text, std::size_t length, char c) {
  return std::memchr(text, c, length) != nullptr;
}

// A value with the field separator would add fields of its own.
void refuseSeparator(const char* text, std::size_t length, const char* setter) {
  if (holds(text, length, ';')) throw util::Exception(__FILE__, __LINE__, setter);
}

void refuseSeparator(const std::string& value, const char* setter) {
  refuseSeparator(value.data(), value.size(), setter);
}

void refuseCustomName(const std::string& name) {
  // "=" would end the key early, and ";" would start a new field.
  bool bad = holds(name.data(), name.size(), '=') || holds(name.data(), name.size(), ';');
  for (const char* fixed : kFixedFields) bad = bad || name == fixed;
  if (bad) throw util::Exception(__FILE__, __LINE__, "setCustomField");
}

void appendField(std::string& out, const char* key, const char* value, std::size_t length) {
  out += key;
  out += '=';
  out.append(value, length);
  out += ';';
}

void appendField(std::string& out, const char* key, const std::string& value) {
  // An empty text is left out, so text fields never set write nothing.
  if (!value.empty()) appendField(out, key, value.data(), value.size());
}

}  // namespace

bool QovCommandStringBuilder::ByteOrder::operator()(const std::string& a,
                                                    const std::string& b) const {
  // Comparing as unsigned char gives the same order whether plain char is signed or not, so bytes
  // of 0x80 and above sort after ASCII.
  return std::lexicographical_compare(a.begin(), a.end(), b.begin(), b.end(), [](char x, char y) {
    return static_cast<unsigned char>(x) < static_cast<unsigned char>(y);
  });
}

void QovCommandStringBuilder::setVersion(int aVersion) {
  mVersionSet = true;
  mVersion = aVersion;
}

void QovCommandStringBuilder::setType(const std::string& aType) {
  refuseSeparator(aType, "setType");
  mType = aType;
}

void QovCommandStringBuilder::setAddress(const std::string& aAddress, Encoding aEncoding) {
  // Checked before either branch, so any other value, such as a cast 2, stops the module instead
  // of silently writing nothing.
  UTIL_FATAL_CHECK((aEncoding == Plain) || (aEncoding == Base64));
  if (aEncoding == Plain) {
    refuseSeparator(aAddress, "setAddress");
    mAddress = aAddress;
    mAddressEncoding = "plain";
  } else {
    // No separator check here: the base64url alphabet holds no ";".
    mAddress = base64UrlEncode(aAddress.data(), aAddress.size());
    mAddressEncoding = "base64";
  }
}

void QovCommandStringBuilder::setPort(int aPort) {
  mPortSet = true;
  mPort = aPort;
}

void QovCommandStringBuilder::setPassword(const util::WipedString& aPassword) {
  refuseSeparator(aPassword.c_str(), aPassword.size(), "setPassword");
  mPassword = aPassword;
}

void QovCommandStringBuilder::setId(const std::string& aId) {
  refuseSeparator(aId, "setId");
  mId = aId;
}

void QovCommandStringBuilder::setS(const std::string& aS) {
  refuseSeparator(aS, "setS");
  mS = aS;
}

void QovCommandStringBuilder::setCustomField(const std::string& aName, const std::string& aValue) {
  UTIL_FATAL_CHECK(!aName.empty());
  UTIL_FATAL_CHECK(!aValue.empty());
  refuseCustomName(aName);
  refuseSeparator(aValue, "setCustomField");
  addCustomField(aName, aValue);
}

void QovCommandStringBuilder::setCustomField(const std::string& aName,
                                             const std::vector<uint8_t>& aValue) {
  UTIL_FATAL_CHECK(!aName.empty());
  UTIL_FATAL_CHECK(!aValue.empty());
  refuseCustomName(aName);
  // The encoded value needs no separator check, unlike the text overload.
  addCustomField(aName, base64UrlEncode(aValue.data(), aValue.size()));
}

void QovCommandStringBuilder::addCustomField(const std::string& aName, const std::string& aValue) {
  mCustomFields.emplace(aName, aValue);  // an existing name keeps its value
}

std::string QovCommandStringBuilder::toString() const {
  std::string out = "qovcmd:";
  // Numbers go in only once set, so a version or port explicitly set to 0 is still written.
  if (mVersionSet) appendField(out, "v", std::to_string(mVersion));
  appendField(out, "t", mType);
  appendField(out, "a", mAddress);
  appendField(out, "ae", mAddressEncoding);
  if (mPortSet) appendField(out, "p", std::to_string(mPort));
  if (!mPassword.empty()) appendField(out, "password", mPassword.c_str(), mPassword.size());
  appendField(out, "id", mId);
  appendField(out, "s", mS);
  for (const auto& field : mCustomFields) appendField(out, field.first.c_str(), field.second);
  // Drops the last field's ";". With nothing set the string ends in ":" and stays "qovcmd:"; with
  // only version 2 and type "x" it is "qovcmd:v=2;t=x".
  if (out.back() == ';') out.pop_back();
  return out;
}

}  // namespace viewer
