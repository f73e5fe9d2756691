// A value handed between the page and an instance: a string (what page
// messages are here) or one of the other kinds, which the stand-in carries as
// tags only (a bool, a number, or an object, array, dictionary, array buffer
// or resource with no content).
//
// A value: copies share the string, which never changes and is wiped when
// the last copy goes. Any thread.
#ifndef PP_VAR_H
#define PP_VAR_H

#include <cstdint>
#include <memory>
#include <string>

#include "pp/Types.h"

namespace pp {

class Var {
 public:
  struct Null {};

  // Undefined.
  Var();
  explicit Var(Null);
  explicit Var(bool value);
  explicit Var(std::int32_t value);
  explicit Var(double value);
  Var(const std::string& value);  // NOLINT: converts implicitly, as in the real interface
  Var(std::string&& value);       // NOLINT
  Var(const char* value);         // NOLINT: null gives an empty string

  // A value of `type` with no content: how tests make objects, arrays,
  // dictionaries, array buffers and resources. A string kind gives "".
  static Var OfType(PP_VarType type);

  PP_VarType type() const { return type_; }
  bool is_undefined() const { return type_ == PP_VARTYPE_UNDEFINED; }
  bool is_null() const { return type_ == PP_VARTYPE_NULL; }
  bool is_bool() const { return type_ == PP_VARTYPE_BOOL; }
  bool is_int() const { return type_ == PP_VARTYPE_INT32; }
  bool is_double() const { return type_ == PP_VARTYPE_DOUBLE; }
  bool is_number() const { return is_int() || is_double(); }
  bool is_string() const { return type_ == PP_VARTYPE_STRING; }
  bool is_object() const { return type_ == PP_VARTYPE_OBJECT; }
  bool is_array() const { return type_ == PP_VARTYPE_ARRAY; }
  bool is_dictionary() const { return type_ == PP_VARTYPE_DICTIONARY; }
  bool is_array_buffer() const { return type_ == PP_VARTYPE_ARRAY_BUFFER; }
  bool is_resource() const { return type_ == PP_VARTYPE_RESOURCE; }

  // The value, or false / 0 / "" when the kind differs (a number converts).
  bool AsBool() const;
  std::int32_t AsInt() const;
  double AsDouble() const;
  std::string AsString() const;
  // The string without a copy; empty for other kinds.
  const std::string& string_value() const;

 private:
  explicit Var(PP_VarType type) : type_(type) {}

  PP_VarType type_;
  bool bool_ = false;
  std::int32_t int_ = 0;
  double double_ = 0;
  std::shared_ptr<const std::string> string_;  // set for strings only
};

}  // namespace pp

#endif  // PP_VAR_H
