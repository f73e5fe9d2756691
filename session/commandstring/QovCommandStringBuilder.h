// viewer::QovCommandStringBuilder: writes the "qovcmd:" command string a
// session hands the engine to connect: the prefix, then key=value fields
// joined by ";" (no ";" after the last, no spaces). The fixed fields come
// first, in the order v, t, a, ae, p, password, id, s (a number once set, a
// text when not empty); custom fields follow in ascending unsigned byte
// order of their names, each once.
//
// Values are written as they are, so a value holding ";" would split into
// extra fields: every text setter refuses one with util::Exception naming the
// setter, changing nothing; so does setCustomField for a name holding "=" or
// ";" or naming a fixed field. Byte values and addresses that need it go in
// base64url, which is always safe. An empty custom name or value, or an
// encoding other than Plain and Base64, is a programming error that stops
// the module (UTIL_FATAL_CHECK).
//
// A plain value; used by one thread at a time.
#ifndef COMMANDSTRING_QOVCOMMANDSTRINGBUILDER_H
#define COMMANDSTRING_QOVCOMMANDSTRINGBUILDER_H

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "util/WipedString.h"

namespace viewer {

class QovCommandStringBuilder {
 public:
  // How "a" is written ("ae"). A fixed underlying type: any other value can
  // reach the setters' checks without being undefined.
  enum Encoding : int { Plain = 0, Base64 = 1 };

  QovCommandStringBuilder() = default;

  void setVersion(int aVersion);
  // Throws util::Exception ("setType") for a type holding ";".
  void setType(const std::string& aType);
  // Plain: "a" is the address and "ae" is "plain" (util::Exception
  // ("setAddress") for an address holding ";"); Base64: "a" is the base64url
  // of the address's bytes and "ae" is "base64".
  void setAddress(const std::string& aAddress, Encoding aEncoding);
  void setPort(int aPort);
  // Each throws util::Exception naming itself for a value holding ";".
  void setPassword(const util::WipedString& aPassword);
  void setId(const std::string& aId);
  void setS(const std::string& aS);
  // Adds the field unless one of that name is there already (the first value
  // stays). Throws util::Exception ("setCustomField") for a name holding "="
  // or ";", a name of a fixed field, or a value holding ";".
  void setCustomField(const std::string& aName, const std::string& aValue);
  // The same with the value written as the base64url of the bytes.
  void setCustomField(const std::string& aName, const std::vector<uint8_t>& aValue);

  // The command string of the fields set so far.
  std::string toString() const;

 private:
  // Orders names by their bytes as unsigned values.
  struct ByteOrder {
    bool operator()(const std::string& a, const std::string& b) const;
  };

  void addCustomField(const std::string& aName, const std::string& aValue);

  bool mVersionSet = false;
  int mVersion = 0;
  std::string mType;
  std::string mAddress;
  std::string mAddressEncoding;
  bool mPortSet = false;
  int mPort = 0;
  util::WipedString mPassword;
  std::string mId;
  std::string mS;
  std::map<std::string, std::string, ByteOrder> mCustomFields;
};

}  // namespace viewer

#endif  // COMMANDSTRING_QOVCOMMANDSTRINGBUILDER_H
