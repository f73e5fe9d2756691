// qovviewersdk::CommandString: the parsed command string of one connection,
// "qovcmd:" followed by name=value fields separated by ';'. The fields keep
// their text order and are looked up by exact name; the "t" field names the
// bearer. Every other field is served to the bearer on request, as text or
// base64-decoded bytes.
//
// Values may be secrets (the "password" field), so they live in wiping
// storage: every copy of a value the class makes is zeroed before its memory
// is freed. The class also builds the simple command strings of the engine's
// connect and listen entries.
//
// A value type: copies duplicate every field. Built and parsed on one thread,
// then only read, from any thread.
#ifndef QOVVIEWERSDK_COMMANDSTRING_H
#define QOVVIEWERSDK_COMMANDSTRING_H

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "crypto/WipedBytes.h"
#include "plat/DString.h"

namespace bearerloader {
class BearerContext;
}

namespace qovviewersdk {

class CommandString {
 public:
  class FieldNameIterationCallback {
   public:
    virtual ~FieldNameIterationCallback() {}
    virtual void fieldName(const char* name) = 0;
  };

  // No fields.
  CommandString() = default;

  // Replaces the fields with those of `text`. Returns false, leaving no
  // fields, when the text is not accepted: it must start with "qovcmd:",
  // use only ASCII letters, digits and "=;$-_.+!*'()" after it, consist of
  // ';'-separated fields that each hold a '=' and a name no earlier field
  // has, start with the field "v=1" and hold a "t" field naming a bearer
  // (1 to 17 of 'A'-'Z', '0'-'9', '_'). Null is not accepted.
  bool parse(const char* text);

  // The value of the field named exactly `name`, or null. Valid while the
  // fields are unchanged.
  const char* getField(const char* name) const;
  // The "t" field: the bearer's name, or null before a successful parse.
  const char* getType() const { return getField("t"); }

  // The field's value decoded as base64 (padded with '=' to a multiple of
  // four characters; '-' and '_' accepted for '+' and '/') into `out`.
  // False, leaving `out` empty, when the field is absent or does not decode.
  bool getBinaryField(const char* name, crypto::WipedBytes& out) const;

  // The copy of a field handed to a bearer, in a block from
  // `allocator.allocate`: with decode 0 the value's text and its NUL
  // (*length = the text's length), otherwise the decoded bytes (*length =
  // their count). Null when the field is absent, does not decode or the
  // block cannot be had; *length is set only on success, and `length` may
  // be null.
  char* getBinaryFieldForBearer(bearerloader::BearerContext& allocator, const char* name,
                                int32_t decode, size_t* length) const;

  // Calls back once per field, in order.
  void forEachFieldName(FieldNameIterationCallback& callback) const;

  size_t fieldCount() const { return fields_.size(); }

  // Drops (and wipes) every field.
  void clear() { fields_.clear(); }

  // The command string of the engine's connect entry for `address` ("host",
  // "host:N", "host::P", "[host]", "[host]:N", "[host]::P"; N of 0 to 99 is
  // display N, port 5900 + N; no port means 5900), in the form
  // "qovcmd:v=1;t=C;a=<host>;p=<port>". `out` is emptied first and stays
  // without text when the address is rejected: an empty host, a '[' without
  // ']', a host holding ';' or '=' (it would add fields), or a port text that
  // is not a whole decimal number from 0 to 65535 (a leading '+' allowed).
  static plat::DString& buildConnectString(plat::DString& out, const char* address);
  // "qovcmd:v=1;t=L;p=<port>", with port 5500 for 0. `out` is emptied first.
  static plat::DString& buildListenString(plat::DString& out, uint16_t port);

 private:
  struct Field {
    std::string name;
    crypto::WipedBytes value;  // the text and its NUL
  };

  const Field* find(const char* name) const;

  std::vector<Field> fields_;
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_COMMANDSTRING_H
