// Named, typed configuration parameters set and read as text.
//
// Each parameter links itself in front of its owner's list at construction
// (see plat::ParameterList), parses text into its value, prints the value as
// a newly allocated text, and tells an optional listener after every
// successful set. The name is a literal, neither copied nor owned. The
// hidden flag is kept for the owner (which leaves hidden parameters out of
// its listings); the parameter classes never read it.
//
// Parameters have no locks: the owner serialises every access to its set.
// The listener runs inside the set operation on the setting thread.
#ifndef PLAT_CONFIGPARAMETER_H
#define PLAT_CONFIGPARAMETER_H

#include <cstdint>

#include "plat/MBuf.h"
#include "plat/String.h"

namespace plat {

class ConfigParameter;

class ParameterChangedCallback {
 public:
  virtual ~ParameterChangedCallback() {}
  // Told after every successful set, also when the value did not change.
  virtual void parameterChanged(ConfigParameter* parameter) = 0;
};

class ConfigParameter {
 public:
  // Links the parameter in front of *listHead (which may be null).
  ConfigParameter(const char* name, bool hidden, ConfigParameter** listHead);
  // Does not unlink: a list and its parameters die together.
  virtual ~ConfigParameter() {}

  ConfigParameter(const ConfigParameter&) = delete;
  ConfigParameter& operator=(const ConfigParameter&) = delete;

  // Parses `text` and sets the value; false (value and listener untouched,
  // unless the kind says otherwise) when the text is refused.
  virtual bool setParam(const char* text) = 0;
  // Sets an integer value; false when the kind has none or it is refused.
  virtual bool setInt(int value);
  // The value as a new[] NUL-terminated text the caller deletes, or null
  // when no text can be produced.
  virtual char* getValueStr() = 0;
  // The integer value; 0 for kinds without one.
  virtual int getInt();
  virtual bool isBool() { return false; }
  virtual bool isInt() { return false; }
  virtual bool isString() { return false; }
  virtual bool isEnum() { return false; }
  virtual bool isBinary() { return false; }

  const char* getName() const { return name_; }
  bool isHidden() const { return hidden_; }
  // The parameter constructed before this one on the same list, or null.
  ConfigParameter* getNext() const { return next_; }
  // Not owned; null for none.
  void setChangedCallback(ParameterChangedCallback* callback) { changed_ = callback; }
  ParameterChangedCallback* getChangedCallback() const { return changed_; }

 protected:
  void notifyChanged();

 private:
  ConfigParameter* const next_;
  const char* const name_;
  const bool hidden_;
  ParameterChangedCallback* changed_ = nullptr;
};

// Text forms of the value types; a type used with TypedParameter provides an
// overload (found by argument-dependent lookup) returning a new[] text or
// null.
char* valueToText(bool value);
char* valueToText(int value);
char* valueToText(const String& value);
char* valueToText(const MBuf<unsigned char>& value);

// Holds a value of type T and prints it through valueToText.
template <class T>
class TypedParameter : public ConfigParameter {
 public:
  TypedParameter(const char* name, bool hidden, ConfigParameter** listHead)
      : ConfigParameter(name, hidden, listHead), value_() {}

  char* getValueStr() override { return valueToText(value_); }
  const T& getValue() const { return value_; }

 protected:
  T value_;
};

// "1"/"0"; accepts "", "1", "on", "true", "yes" and "0", "off", "false",
// "no", ignoring ASCII case.
class BoolParameter : public TypedParameter<bool> {
 public:
  BoolParameter(const char* name, bool defaultValue, bool hidden, ConfigParameter** listHead);

  bool setParam(const char* text) override;
  // Sets value != 0; always true.
  bool setInt(int value) override;
  int getInt() override { return value_ ? 1 : 0; }
  bool isBool() override { return true; }
};

// Decimal, "0x" hexadecimal or "0" octal text, saturated to the int range;
// values outside [minValue, maxValue] are refused. The default is stored
// without the bounds check.
class IntParameter : public TypedParameter<int> {
 public:
  IntParameter(const char* name, int defaultValue, bool hidden, ConfigParameter** listHead,
               int minValue, int maxValue);

  bool setParam(const char* text) override;
  bool setInt(int value) override;
  int getInt() override { return value_; }
  bool isInt() override { return true; }

  int getMinValue() const { return minValue_; }
  int getMaxValue() const { return maxValue_; }

 private:
  const int minValue_;
  const int maxValue_;
};

// One of a fixed list of names (ended by a null entry, not copied), matched
// ignoring ASCII case; the value is the name's index and prints as the name
// spelled as listed. A default that names no value leaves index 0. With an
// empty list nothing is accepted and getValueStr() returns null.
class EnumParameter : public IntParameter {
 public:
  EnumParameter(const char* name, const char* defaultName, const char* const* names, bool hidden,
                ConfigParameter** listHead);

  bool setParam(const char* text) override;
  char* getValueStr() override;
  bool isEnum() override { return true; }

 private:
  const char* const* const names_;
};

// Well-formed UTF-8 text, stored in shortest form. A null text or default is
// a fatal failed check; text that is not UTF-8 throws plat::ExceptionFmt
// "Invalid UTF-8 encoding for <name>" (a code point above U+10FFFF throws
// plat::Exception "Unicode out of range"), leaving the value as it was.
// Subclasses may override setParam() to validate.
class StringParameter : public TypedParameter<String> {
 public:
  StringParameter(const char* name, const char* defaultValue, bool hidden,
                  ConfigParameter** listHead);

  bool setParam(const char* text) override;
  bool isString() override { return true; }
  // The current text; valid until the next set.
  const char* getData() const { return value_.get(); }
};

// A byte string, read and written as hexadecimal text (two lower-case digits
// per byte). Its bytes are overwritten with zeros before they are freed
// (MBuf wipes), as the owner may keep key material in it. Unlike the other kinds, a refused
// text still tells the listener.
class BinaryParameter : public TypedParameter<MBuf<unsigned char>> {
 public:
  BinaryParameter(const char* name, int defaultLength, const uint8_t* defaultData, bool hidden,
                  ConfigParameter** listHead);
  ~BinaryParameter() override;

  bool setParam(const char* text) override;
  bool isBinary() override { return true; }
  // Copies `length` bytes from `data` (none when length <= 0 or data is
  // null), replaces the value and tells the listener.
  virtual void setValue(int length, const uint8_t* data);
  // Replaces out's contents with a copy of the value.
  virtual void getValue(MBuf<unsigned char>* out);
  using TypedParameter<MBuf<unsigned char>>::getValue;
};

}  // namespace plat

#endif  // PLAT_CONFIGPARAMETER_H
