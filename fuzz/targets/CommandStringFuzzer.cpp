// Command strings: the engine's parser and the two builders of its connect
// and listen entries, and the NACL_TCP bearer reading its socket
// parameters out of a parsed string through the engine's real supporting
// table (the field copies come from the bearer cache and go back to it).
//
// Input: U8 mode (mod 3), then
//   0  the command string (cut at its first NUL)
//   1  an address for the connect entry (cut at its first NUL)
//   2  U16 port for the listen entry
// Every string built in modes 1 and 2 then goes through mode 0's checks.
//
// Checked: a parsed string is rebuilt exactly from its fields in order
// ("qovcmd:" and name=value joined by ';'), starts with v=1 and names a
// valid bearer, and a copy holds the same fields; a field that decodes as
// base64 and holds only the plain alphabet decodes to what a reference
// decoding gives; the bearer's parser hands out the same text and bytes as
// the engine's fields, and its socket parameters are exactly the type, the
// decoded address and the decimal port 0 to 65535 (0 otherwise). A built
// connect string is refused exactly when a reference reading of the
// address refuses it, and otherwise parses back to type C, the host and
// the reference's port; a listen string parses back to type L and its port.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "bearers/frame/QovBearerImpl.h"
#include "bearers/loader/BearerLoader.h"
#include "bearers/loader/SupportingApi.h"
#include "bearers/nacl/NaclTcpNames.h"
#include "bearers/nacl/SocketParamsBuilder.h"
#include "bearers/nacltcp/CommandStringParser.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "crypto/WipedBytes.h"
#include "plat/DString.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/socket/BearerSocket.h"

namespace {

using qovviewersdk::CommandString;

// A bearer frame over the engine's supporting table and the bearer cache,
// as a loaded bearer has; it never makes connections.
class FieldBearer : public QovBearerImpl {
 public:
  FieldBearer()
      : QovBearerImpl(
            nacl::kNaclTcpType,
            static_cast<bearerloader::BearerContext*>(&qovviewersdk::BearerCache::instance()),
            &table_, sizeof table_, &bearerloader::supportingApi(),
            sizeof(QovBearerSupportingAPI)) {}
  QovBearerError doCreateConnection(void*, QovConnection**) override {
    return QovBearerErrorFailed;
  }

 private:
  QovBearerInterface table_;
};

// The socket's viewer: nothing here is reached by field reads.
class NoViewer : public qovviewersdk::BearerSocket::Callbacks {
 public:
  void connectionStatusChanged(qovviewersdk::BearerSocket&) override {}
  char* getBearerConfiguration(const char*) override { return nullptr; }
  void onConnectEnd(QovBearerError) override {}
  void onReadEnd(qov::IBuffer*, size_t) override {}
  void onWriteEnd(qov::IBuffer*, size_t) override {}
  QovBearerError getNativeContext(void** out) override {
    *out = nullptr;
    return QovBearerErrorFailed;
  }
};

class Names : public CommandString::FieldNameIterationCallback {
 public:
  void fieldName(const char* name) override { names.push_back(name); }
  std::vector<std::string> names;
};

int base64Value(char c) {
  if (c >= 'A' && c <= 'Z') return c - 'A';
  if (c >= 'a' && c <= 'z') return c - 'a' + 26;
  if (c >= '0' && c <= '9') return c - '0' + 52;
  if (c == '+') return 62;
  if (c == '/') return 63;
  return -1;
}

// The plain-alphabet decoding of `text`; false when it holds anything else
// or cannot be whole bytes.
bool referenceDecode(const std::string& text, std::string* out) {
  out->clear();
  if (text.size() % 4 == 1) return false;
  uint32_t bits = 0;
  int count = 0;
  for (char c : text) {
    const int v = base64Value(c);
    if (v < 0) return false;
    bits = (bits << 6) | static_cast<uint32_t>(v);
    count += 6;
    if (count >= 8) {
      count -= 8;
      out->push_back(static_cast<char>((bits >> count) & 0xFF));
    }
  }
  return true;
}

// A whole decimal number, a leading '+' allowed, of at most 65535.
bool referencePort(const std::string& text, uint32_t* port) {
  size_t at = !text.empty() && text[0] == '+' ? 1 : 0;
  if (at == text.size()) return false;
  uint32_t value = 0;
  for (; at < text.size(); ++at) {
    if (text[at] < '0' || text[at] > '9') return false;
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    if (value > 65535) return false;
  }
  *port = value;
  return true;
}

// What the socket parameters must hold for the "p" text: a signed decimal
// number (leading white space skipped, reading stops at the first
// non-digit) when it lies in 0..65535, else 0.
uint16_t expectedSocketPort(const std::string& text) {
  size_t at = text.find_first_not_of(" \t\n\v\f\r");
  if (at == std::string::npos) return 0;
  bool negative = false;
  if (text[at] == '+' || text[at] == '-') negative = text[at++] == '-';
  uint32_t value = 0;
  bool digits = false;
  for (; at < text.size() && text[at] >= '0' && text[at] <= '9'; ++at) {
    digits = true;
    value = value * 10 + static_cast<uint32_t>(text[at] - '0');
    if (value > 65535) return 0;
  }
  if (!digits || (negative && value != 0)) return 0;
  return static_cast<uint16_t>(value);
}

std::string bytesOf(const crypto::WipedBytes& b) {
  return std::string(reinterpret_cast<const char*>(b.data()), b.length());
}

// The bearer's view of a parsed string matches the engine's fields.
void checkBearerView(const CommandString& cs, const std::vector<std::string>& names) {
  NoViewer viewer;
  qovviewersdk::BearerSocket socket(viewer, cs);
  FieldBearer bearer;
  nacl::CommandStringParser parser(bearer, static_cast<bearerloader::ConnectionContext*>(&socket));
  for (const std::string& name : names) {
    FUZZ_CHECK(parser.getField(name.c_str(), 0) == cs.getField(name.c_str()));
    crypto::WipedBytes decoded;
    const bool decodes = cs.getBinaryField(name.c_str(), decoded);
    FUZZ_CHECK(parser.getField(name.c_str(), 1) == (decodes ? bytesOf(decoded) : std::string()));
  }
  FUZZ_CHECK(parser.getField("t", 2).empty());

  nacl::SocketParamsBuilder builder(parser);
  const nacl::SocketParams params = builder.build();
  const char* type = cs.getField(nacl::kTypeField);
  FUZZ_CHECK(
      params.getType() ==
      (type && strcmp(type, nacl::kNaclTcpType) == 0 ? nacl::SocketTypeTcp : nacl::SocketTypeNone));
  crypto::WipedBytes host;
  cs.getBinaryField(nacl::kAddressField, host);
  FUZZ_CHECK(params.getHost() == bytesOf(host));
  const char* port = cs.getField(nacl::kPortField);
  FUZZ_CHECK(params.getPort() == expectedSocketPort(port ? port : ""));
}

// Parses `text` and checks what the parse gives; returns whether it was
// accepted.
bool checkParse(const std::string& text) {
  CommandString cs;
  const bool accepted = cs.parse(text.c_str());
  if (!accepted) {
    FUZZ_CHECK(cs.fieldCount() == 0);
    FUZZ_CHECK(cs.getType() == nullptr);
    return false;
  }
  Names names;
  cs.forEachFieldName(names);
  FUZZ_CHECK(names.names.size() == cs.fieldCount());
  FUZZ_CHECK(names.names.size() >= 2);
  FUZZ_CHECK(names.names[0] == "v" && strcmp(cs.getField("v"), "1") == 0);
  FUZZ_CHECK(bearerloader::BearerLoader::isValidBearerName(cs.getType()));

  std::string rebuilt = "qovcmd:";
  const CommandString copy(cs);
  for (size_t i = 0; i < names.names.size(); ++i) {
    const char* name = names.names[i].c_str();
    const char* value = cs.getField(name);
    FUZZ_CHECK(value != nullptr);
    FUZZ_CHECK(copy.getField(name) && strcmp(copy.getField(name), value) == 0);
    rebuilt += (i ? ";" : "") + names.names[i] + "=" + value;

    crypto::WipedBytes decoded;
    std::string reference;
    if (cs.getBinaryField(name, decoded) && referenceDecode(value, &reference))
      FUZZ_CHECK(bytesOf(decoded) == reference);
  }
  FUZZ_CHECK(rebuilt == text);
  checkBearerView(cs, names.names);
  return true;
}

bool isFieldText(const std::string& s) {
  for (char c : s) {
    const bool alnum = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
    if (!alnum && (c == '\0' || !strchr("=;$-_.+!*'()", c))) return false;
  }
  return true;
}

void checkConnect(const std::string& address) {
  // The reference reading of the address.
  std::string host;
  bool hasPort = false;
  std::string portText;
  bool valid = true;
  if (!address.empty() && address[0] == '[') {
    const size_t close = address.find(']');
    valid = close != std::string::npos;
    if (valid) {
      host = address.substr(1, close - 1);
      const size_t colon = address.find(':', close + 1);
      hasPort = colon != std::string::npos;
      if (hasPort) portText = address.substr(colon + 1);
    }
  } else {
    const size_t colon = address.find(':');
    host = address.substr(0, colon);
    hasPort = colon != std::string::npos;
    if (hasPort) portText = address.substr(colon + 1);
  }
  valid = valid && !host.empty() && host.find_first_of(";=") == std::string::npos;
  uint32_t port = 5900;
  if (valid && hasPort) {
    uint32_t n = 0;
    if (!portText.empty() && portText[0] == ':') {
      valid = referencePort(portText.substr(1), &port);
    } else {
      valid = referencePort(portText, &n);
      port = n <= 99 ? 5900 + n : n;
    }
  }

  plat::DString built;
  CommandString::buildConnectString(built, address.c_str());
  const std::string text = built.c_str() ? built.c_str() : "";
  FUZZ_CHECK(text.empty() == !valid);
  if (!valid) return;
  FUZZ_CHECK(text == "qovcmd:v=1;t=C;a=" + host + ";p=" + std::to_string(port));
  FUZZ_CHECK(checkParse(text) == isFieldText(host));
}

void checkListen(uint16_t port) {
  plat::DString built;
  CommandString::buildListenString(built, port);
  const std::string text = built.c_str();
  FUZZ_CHECK(checkParse(text));
  CommandString cs;
  FUZZ_CHECK(cs.parse(text.c_str()));
  FUZZ_CHECK(strcmp(cs.getType(), "L") == 0);
  FUZZ_CHECK(cs.getField("p") == std::to_string(port ? port : 5500));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  fuzz::FuzzInput in(data, size);
  const int mode = in.u8() % 3;
  if (mode == 2) {
    checkListen(in.u16());
    return 0;
  }
  const fuzz::Bytes rest = in.rest();
  std::string text(rest.begin(), rest.end());
  text = text.substr(0, text.find('\0'));
  if (mode == 0)
    checkParse(text);
  else
    checkConnect(text);
  return 0;
}
