/*
 * Defines typed configuration parameters, each of which prepends itself to a caller-supplied list
 * when constructed. Each type parses text in its own setParam, stores the result in value_, and
 * calls notifyChanged, which passes the parameter to the changed_ listener when one is set. The
 * int-based setters refuse values outside the configured range and leave the stored value alone.
 * The valueToText overloads turn each stored type back into newly allocated text.
 */
#include "plat/ConfigParameter.h"

#include <climits>
#include <cstdio>
#include <cstdlib>
#include <memory>

#include "plat/BinToHex.h"
#include "plat/Exception.h"
#include "plat/StringUtils.h"
#include "plat/Unicode.h"

namespace plat {

namespace {

char* copyText(const char* text) {
  return duplicateString(text, -1);
}

// Leading white space, an optional sign, then decimal, "0x" hexadecimal or
// "0" octal digits; anything after the number is ignored. Values outside the
// int range saturate. False when no digit was read.
bool parseIntegerText(const char* text, int* out) {
  char* end = nullptr;
  // Base 0 picks the radix from the prefix: "0x10" reads 16, "010" reads 8, and "3000000000"
  // saturates to INT_MAX.
  const long long v = strtoll(text, &end, 0);
  if (end == text) return false;
  if (v > INT_MAX) {
    *out = INT_MAX;
  } else if (v < INT_MIN) {
    *out = INT_MIN;
  } else {
    *out = static_cast<int>(v);
  }
  return true;
}

}  // namespace

// ---- ConfigParameter ----

ConfigParameter::ConfigParameter(const char* name, bool hidden, ConfigParameter** listHead)
    : next_(listHead ? *listHead : nullptr), name_(name), hidden_(hidden) {
  // Prepending makes the list run in reverse order of construction; a null listHead leaves the
  // parameter unlisted.
  if (listHead) *listHead = this;
}

// The base class has no integer form: setInt refuses every value and getInt reports 0.
bool ConfigParameter::setInt(int) {
  return false;
}

int ConfigParameter::getInt() {
  return 0;
}

void ConfigParameter::notifyChanged() {
  if (changed_) changed_->parameterChanged(this);
}

// ---- text forms ----

char* valueToText(bool value) {
  return copyText(value ? "1" : "0");
}

char* valueToText(int value) {
  char text[16];
  // Sixteen bytes hold the longest int, "-2147483648", plus its NUL.
  snprintf(text, sizeof text, "%d", value);
  return copyText(text);
}

char* valueToText(const String& value) {
  // An unset string gives null rather than empty text.
  return value.get() ? copyText(value.get()) : nullptr;
}

char* valueToText(const MBuf<unsigned char>& value) {
  // Zero bytes give an empty hexadecimal text.
  return binToHex(value.length(), value.data());
}

// ---- BoolParameter ----

BoolParameter::BoolParameter(const char* name, bool defaultValue, bool hidden,
                             ConfigParameter** listHead)
    : TypedParameter<bool>(name, hidden, listHead) {
  setInt(defaultValue ? 1 : 0);
}

bool BoolParameter::setParam(const char* text) {
  // Words are matched ignoring ASCII case, so "ON" means true, and so does the empty text.
  static const char* const kTrue[] = {"", "1", "on", "true", "yes"};
  static const char* const kFalse[] = {"0", "off", "false", "no"};
  if (!text) return false;
  for (const char* word : kTrue)
    if (equalsIgnoringAsciiCase(text, word)) return setInt(1);
  for (const char* word : kFalse)
    if (equalsIgnoringAsciiCase(text, word)) return setInt(0);
  return false;
}

bool BoolParameter::setInt(int value) {
  value_ = value != 0;
  notifyChanged();
  return true;
}

// ---- IntParameter ----

IntParameter::IntParameter(const char* name, int defaultValue, bool hidden,
                           ConfigParameter** listHead, int minValue, int maxValue)
    : TypedParameter<int>(name, hidden, listHead), minValue_(minValue), maxValue_(maxValue) {
  // The default is stored directly, without the range check or the change notification that setInt
  // would apply.
  value_ = defaultValue;
}

bool IntParameter::setParam(const char* text) {
  int v;
  if (!text || !parseIntegerText(text, &v)) return false;
  return setInt(v);
}

bool IntParameter::setInt(int value) {
  // An out-of-range value is refused, which keeps the old value and sends no notification.
  if (value < minValue_ || value > maxValue_) return false;
  value_ = value;
  notifyChanged();
  return true;
}

// ---- EnumParameter ----

namespace {
int countNames(const char* const* names) {
  int n = 0;
  if (names)
    while (names[n]) ++n;
  return n;
}
}  // namespace

EnumParameter::EnumParameter(const char* name, const char* defaultName, const char* const* names,
                             bool hidden, ConfigParameter** listHead)
    : IntParameter(name, 0, hidden, listHead, 0, countNames(names) - 1), names_(names) {
  // A default name that is not in the list leaves the index at 0.
  setParam(defaultName);
}

bool EnumParameter::setParam(const char* text) {
  if (!text) return false;
  for (int i = 0; i <= getMaxValue(); ++i)
    if (equalsIgnoringAsciiCase(text, names_[i])) return setInt(i);
  return false;
}

char* EnumParameter::getValueStr() {
  // An empty list has no name to print.
  if (value_ < 0 || value_ > getMaxValue()) return nullptr;
  return copyText(names_[value_]);
}

// ---- StringParameter ----

StringParameter::StringParameter(const char* name, const char* defaultValue, bool hidden,
                                 ConfigParameter** listHead)
    : TypedParameter<String>(name, hidden, listHead) {
  const char* v = defaultValue;
  PLAT_ASSERT_MSG(v, "Default value <null> for %s not allowed", name);
  setParam(v);
}

bool StringParameter::setParam(const char* text) {
  const char* v = text;
  PLAT_ASSERT_MSG(v, "setParam(<null>) for %s not allowed", getName());
  // The copy is normalised in place, and the unique_ptr frees it if normalising fails or throws;
  // replace takes ownership only on success.
  std::unique_ptr<char[]> copy(copyText(v));
  // May throw "Unicode out of range"; the copy is freed either way.
  if (!normaliseUTF8(copy.get())) throw ExceptionFmt("Invalid UTF-8 encoding for %s", getName());
  value_.replace(copy.release());
  notifyChanged();
  return true;
}

// ---- BinaryParameter ----

BinaryParameter::BinaryParameter(const char* name, int defaultLength, const uint8_t* defaultData,
                                 bool hidden, ConfigParameter** listHead)
    : TypedParameter<MBuf<unsigned char>>(name, hidden, listHead) {
  setValue(defaultLength, defaultData);
}

BinaryParameter::~BinaryParameter() {}

bool BinaryParameter::setParam(const char* text) {
  // MBuf wipes every byte string it frees, the decoded copy included.
  MBuf<unsigned char> decoded;
  const bool ok = text && hexToBin(text, &decoded);
  if (ok) {
    const int length = decoded.length();
    // On success the decoded buffer is handed over whole; on failure value_ keeps its old bytes.
    value_.adopt(decoded.release(), length);
  }
  // Listeners are notified even when decoding failed.
  notifyChanged();
  return ok;
}

void BinaryParameter::setValue(int length, const uint8_t* data) {
  // A non-positive length or null data empties the value.
  if (length > 0 && data) {
    value_.assign(data, length);
  } else {
    value_.clear();
  }
  notifyChanged();
}

void BinaryParameter::getValue(MBuf<unsigned char>* out) {
  if (out) *out = value_;
}

}  // namespace plat
