/*
 * Builds and reads tagged values: each constructor sets the kind and at most one payload. A string
 * is held behind a shared pointer whose deleter zeroes its bytes before freeing them, so copies of
 * a Var share one text. Each accessor checks the kind first and falls back to false, 0 or an empty
 * string.
 */
#include "pp/Var.h"

#include <string.h>

#include <utility>

namespace pp {

namespace {

const std::string& emptyString() {
  static const std::string empty;
  return empty;
}

// Page messages may carry secrets (credentials, a client key): the text is
// wiped, in place, before its memory goes back.
std::shared_ptr<const std::string> wipedWhenFreed(std::string&& value) {
  return std::shared_ptr<const std::string>(new std::string(std::move(value)),
                                            [](const std::string* text) {
                                              std::string& bytes = *const_cast<std::string*>(text);
                                              // The whole capacity is zeroed, not just the current
                                              // length, so leftovers of earlier, longer contents
                                              // in the same buffer are covered too.
                                              explicit_bzero(&bytes[0], bytes.capacity());
                                              delete text;
                                            });
}

}  // namespace

Var::Var() : type_(PP_VARTYPE_UNDEFINED) {}

Var::Var(Null) : type_(PP_VARTYPE_NULL) {}

Var::Var(bool value) : type_(PP_VARTYPE_BOOL), bool_(value) {}

Var::Var(std::int32_t value) : type_(PP_VARTYPE_INT32), int_(value) {}

Var::Var(double value) : type_(PP_VARTYPE_DOUBLE), double_(value) {}

Var::Var(const std::string& value)
    : type_(PP_VARTYPE_STRING), string_(wipedWhenFreed(std::string(value))) {}

Var::Var(std::string&& value)
    : type_(PP_VARTYPE_STRING), string_(wipedWhenFreed(std::move(value))) {}

// A null pointer gives an empty string Var, not an undefined one.
Var::Var(const char* value) : Var(std::string(value != nullptr ? value : "")) {}

Var Var::OfType(PP_VarType type) {
  switch (type) {
    case PP_VARTYPE_STRING:
      return Var(std::string());
    case PP_VARTYPE_BOOL:
      return Var(false);
    case PP_VARTYPE_INT32:
      return Var(std::int32_t{0});
    case PP_VARTYPE_DOUBLE:
      return Var(0.0);
    default:
      // Every other kind, including undefined and null, keeps only its tag, with no string
      // attached.
      return Var(type);
  }
}

bool Var::AsBool() const {
  return is_bool() && bool_;
}

std::int32_t Var::AsInt() const {
  if (is_int()) return int_;
  // Truncates toward zero: 2.9 gives 2 and -2.9 gives -2.
  if (is_double()) return static_cast<std::int32_t>(double_);
  return 0;
}

double Var::AsDouble() const {
  if (is_double()) return double_;
  if (is_int()) return int_;
  return 0;
}

std::string Var::AsString() const {
  return string_value();
}

const std::string& Var::string_value() const {
  // Non-strings have no string_ and return one static empty string, which lives as long as the
  // process, so the reference never dangles.
  return string_ ? *string_ : emptyString();
}

}  // namespace pp
