/*
 * Parses and builds the "qovcmd:" command strings that configure one connection. parse checks the
 * whole text's character set, splits it into fields at ';' and at each piece's first '=', rejects
 * duplicate names, and finally requires "v=1" first and a valid bearer name in "t". Values are
 * kept in WipedBytes with a trailing NUL, so getField can hand them out as C strings and
 * getBinaryField can base64-decode them into more wiped storage. The two static builders produce
 * the connect and listen strings without needing a parsed object.
 */
#include "viewersdk/commandstring/CommandString.h"

#include <climits>
#include <cstring>

#include "bearers/loader/BearerContext.h"
#include "bearers/loader/BearerLoader.h"
#include "rdr/Base64InStream.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"

namespace qovviewersdk {

namespace {

constexpr char kPrefix[] = "qovcmd:";
constexpr size_t kPrefixLength = sizeof(kPrefix) - 1;
constexpr uint32_t kDefaultPort = 5900;
constexpr uint32_t kLastDisplay = 99;
constexpr uint32_t kDefaultListenPort = 5500;
constexpr uint32_t kMaxPort = 65535;

// Each stored value ends in a NUL (parse and getBinaryField rely on this), so its bytes read
// directly as a C string.
const char* textOf(const crypto::WipedBytes& value) {
  return reinterpret_cast<const char*>(value.data());
}

bool isFieldCharacter(char c) {
  if ((c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9')) return true;
  // The '\0' test is needed because strchr finds the terminator, and would otherwise count '\0' as
  // an allowed character.
  return c != '\0' && strchr("=;$-_.+!*'()", c) != nullptr;
}

// A whole decimal number of [begin, end), a leading '+' allowed, no larger
// than kMaxPort; never overflows.
bool parsePort(const char* begin, const char* end, uint32_t* port) {
  // A lone "+" leaves begin == end and is rejected by the next line, as is an empty text.
  if (begin < end && *begin == '+') ++begin;
  if (begin == end) return false;
  uint32_t value = 0;
  for (const char* p = begin; p < end; ++p) {
    if (*p < '0' || *p > '9') return false;
    value = value * 10 + static_cast<uint32_t>(*p - '0');
    // The check after every digit keeps value at most 65535 before the next multiply, so value *
    // 10 + 9 never wraps a uint32. For example, "70000" fails at its fifth digit.
    if (value > kMaxPort) return false;
  }
  *port = value;
  return true;
}

}  // namespace

bool CommandString::parse(const char* text) {
  // Cleared first, so every failing return below leaves no fields, including a null or unprefixed
  // text.
  fields_.clear();
  if (!text || strncmp(text, kPrefix, kPrefixLength) != 0) return false;
  const char* const body = text + kPrefixLength;
  for (const char* p = body; *p; ++p) {
    // The whole body is checked before splitting, so a bad character anywhere rejects the text
    // even after earlier good fields.
    if (!isFieldCharacter(*p)) return false;
  }

  // Split at every ';': an empty piece is a field too, and has no '='.
  for (const char* piece = body;;) {
    // For "v=1;t=C", the first piece ends at the ';' and the second at the NUL. A trailing ';' or
    // an empty body gives an empty piece, which has no '=' and is rejected.
    const char* const pieceEnd = piece + strcspn(piece, ";");
    const char* const equals =
        static_cast<const char*>(memchr(piece, '=', static_cast<size_t>(pieceEnd - piece)));
    if (!equals) {
      fields_.clear();
      return false;
    }
    Field field;
    // The name runs to the first '='. Later '=' characters belong to the value, so "k=a=b" has the
    // value "a=b". An empty name, as in "=x", is allowed.
    field.name.assign(piece, static_cast<size_t>(equals - piece));
    // find searches only the fields pushed so far, which is how a repeated name is detected.
    if (find(field.name.c_str())) {
      fields_.clear();
      return false;
    }
    // The value goes straight into wiping storage, with its NUL.
    const size_t valueLength = static_cast<size_t>(pieceEnd - equals - 1);
    // The extra byte is the NUL. WipedBytes is taken to start zeroed here, since only valueLength
    // bytes are copied. "a=" stores a one-byte value holding only the NUL.
    field.value.resize(valueLength + 1);
    memcpy(field.value.data(), equals + 1, valueLength);
    fields_.push_back(std::move(field));
    if (*pieceEnd == '\0') break;
    piece = pieceEnd + 1;
  }

  // fields_ cannot be empty here, because the loop either pushes a field or returns false.
  const Field& first = fields_.front();
  const bool versionOne = first.name == "v" && strcmp(textOf(first.value), "1") == 0;
  if (!versionOne || !bearerloader::BearerLoader::isValidBearerName(getType())) {
    fields_.clear();
    return false;
  }
  return true;
}

const CommandString::Field* CommandString::find(const char* name) const {
  if (!name) return nullptr;
  for (const Field& field : fields_) {
    if (field.name == name) return &field;
  }
  return nullptr;
}

const char* CommandString::getField(const char* name) const {
  const Field* field = find(name);
  return field ? textOf(field->value) : nullptr;
}

bool CommandString::getBinaryField(const char* name, crypto::WipedBytes& out) const {
  out.clear();
  const Field* field = find(name);
  if (!field) return false;
  // The stored length includes the NUL, so the text length is one less.
  const size_t textLength = field->value.length() - 1;
  if (textLength == 0) return true;  // nothing to decode
  // The text is padded with '=' to a multiple of four. For example, 6 characters become 8, and the
  // output buffer holds 8 / 4 * 3 = 6 bytes.
  const size_t padded = (textLength + 3) / 4 * 4;
  crypto::WipedBytes text(padded);
  memcpy(text.data(), field->value.data(), textLength);
  memset(text.data() + textLength, '=', padded - textLength);

  crypto::WipedBytes decoded(padded / 4 * 3);
  size_t count = 0;
  try {
    rdr::MemInStream source(text.data(), padded);
    rdr::Base64InStream in(source, true);
    in.setWipe(true);
    for (;;) {
      try {
        // The loop takes every decoded byte that is available, advances past it, and sets a
        // checkpoint. It ends when check throws EndOfStream.
        in.check(true, 1);
      } catch (rdr::EndOfStream&) {
        break;
      }
      const size_t n = in.avail();
      if (n > decoded.length() - count) return false;  // cannot happen: 3 bytes per 4
      memcpy(decoded.data() + count, in.cursor(), n);
      count += n;
      in.advanceTo(in.end());
      in.setCheckpoint();
    }
  } catch (rdr::Base64DecodeException&) {
    return false;
  }
  // count can be less than the buffer size, because padding decodes to no bytes.
  decoded.resize(count);
  out = std::move(decoded);
  return true;
}

char* CommandString::getBinaryFieldForBearer(bearerloader::BearerContext& allocator,
                                             const char* name, int32_t decode,
                                             size_t* length) const {
  const Field* field = find(name);
  if (!field) return nullptr;
  // decode 0 copies the raw text with its NUL, so the bearer gets a C string.
  if (decode == 0) {
    const size_t size = field->value.length();  // with the NUL
    char* block = static_cast<char*>(allocator.allocate(size));
    if (!block) return nullptr;
    memcpy(block, field->value.data(), size);
    if (length) *length = size - 1;
    return block;
  }
  crypto::WipedBytes bytes;
  if (!getBinaryField(name, bytes)) return nullptr;
  // The decoded path runs through getBinaryField, so the decoded bytes are held in wiped storage
  // before being copied into the bearer's block.
  char* block = static_cast<char*>(allocator.allocate(bytes.length()));
  if (!block) return nullptr;
  if (!bytes.empty()) memcpy(block, bytes.data(), bytes.length());
  if (length) *length = bytes.length();
  return block;
}

void CommandString::forEachFieldName(FieldNameIterationCallback& callback) const {
  for (const Field& field : fields_) callback.fieldName(field.name.c_str());
}

plat::DString& CommandString::buildConnectString(plat::DString& out, const char* address) {
  out = plat::DString();
  if (!address) return out;

  const char* host;
  const char* hostEnd;
  const char* portText = nullptr;  // null: no port text
  // In the bracketed form, ':' inside the brackets belongs to the host, as in "[::1]:2". An
  // unbracketed "::1" finds its colon at once and is rejected as an empty host.
  if (address[0] == '[') {
    host = address + 1;
    hostEnd = strchr(host, ']');
    if (!hostEnd) return out;
    // Whatever lies between ']' and the next ':' is ignored.
    const char* colon = strchr(hostEnd + 1, ':');
    if (colon) portText = colon + 1;
  } else {
    host = address;
    const char* colon = strchr(address, ':');
    hostEnd = colon ? colon : address + strlen(address);
    if (colon) portText = colon + 1;
  }
  // The INT_MAX bound keeps the cast to int in the append below exact.
  if (hostEnd == host || hostEnd - host > INT_MAX) return out;
  // A host is spliced in as it is: a separator would add or change fields.
  for (const char* p = host; p < hostEnd; ++p) {
    if (*p == ';' || *p == '=') return out;
  }

  uint32_t port = kDefaultPort;
  if (portText) {
    const char* const portEnd = portText + strlen(portText);
    // A second colon marks a raw port: "h::5901" gives 5901. Otherwise "h:1" is display 1, giving
    // 5901, while "h:100" is taken as port 100.
    if (*portText == ':') {
      if (!parsePort(portText + 1, portEnd, &port)) return out;
    } else {
      uint32_t n;
      if (!parsePort(portText, portEnd, &n)) return out;
      port = n <= kLastDisplay ? kDefaultPort + n : n;
    }
  }

  out.append("qovcmd:v=1;t=C;a=");
  out.append(host, static_cast<int>(hostEnd - host));
  out.appendFormat(";p=%u", port);
  return out;
}

plat::DString& CommandString::buildListenString(plat::DString& out, uint16_t port) {
  out = plat::DString();
  out.appendFormat("qovcmd:v=1;t=L;p=%u", port != 0 ? static_cast<unsigned>(port)
                                                    : static_cast<unsigned>(kDefaultListenPort));
  return out;
}

}  // namespace qovviewersdk
