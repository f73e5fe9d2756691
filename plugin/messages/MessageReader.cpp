#include "messages/MessageReader.h"

#include <cstring>
#include <exception>

#include "util/WipedString.h"

namespace nacl {

TextScan scanText(const std::string& text, int limit) {
  TextScan scan;
  int depth = 0;
  const char* const begin = text.data();
  const char* p = begin;
  const char* const end = p + text.size();
  while (p < end) {
    const char c = *p++;
    switch (c) {
      case '"':
        // Skip the string; an escape takes the next character with it.
        while (p < end && *p != '"') {
          if (*p == '\\' && p + 1 < end) ++p;
          ++p;
        }
        if (p < end) ++p;
        break;
      case '/':
        if (p < end && *p == '*') {
          const char* close =
              p + 1 < end ? static_cast<const char*>(memmem(p + 1, end - p - 1, "*/", 2)) : nullptr;
          p = close != nullptr ? close + 2 : end;
        } else if (p < end && *p == '/') {
          while (p < end && *p != '\n' && *p != '\r') ++p;
        }
        break;
      case '+':
        // JSON has a plus sign only in an exponent.
        if (p - 1 == begin || (p[-2] != 'e' && p[-2] != 'E')) scan.strayPlus = true;
        break;
      case '[':
      case '{':
        if (++depth > scan.depth) {
          scan.depth = depth;
          if (scan.depth > limit) return scan;
        }
        break;
      case ']':
      case '}':
        if (depth > 0) --depth;
        break;
      default:
        break;
    }
  }
  return scan;
}

int nestingDepth(const std::string& text, int limit) {
  return scanText(text, limit).depth;
}

MessageReader::MessageReader() {
  Json::CharReaderBuilder builder;
  // The library's own reader's grammar (comments, no trailing commas, no
  // byte-order mark)...
  builder["allowComments"] = true;
  builder["collectComments"] = true;
  builder["allowTrailingCommas"] = false;
  builder["strictRoot"] = false;
  builder["allowDroppedNullPlaceholders"] = false;
  builder["allowNumericKeys"] = false;
  builder["allowSingleQuotes"] = false;
  builder["allowSpecialFloats"] = false;
  builder["skipBom"] = false;
  // ... with nothing after the value and every member named once. The
  // stack limit only backs up the depth scan.
  builder["failIfExtra"] = true;
  builder["rejectDupKeys"] = true;
  builder["stackLimit"] = 2 * kMaxMessageDepth;
  mParser.reset(builder.newCharReader());
}

MessageReader::~MessageReader() = default;

bool MessageReader::read(const std::string& text, Json::Value* root, const char** reason) {
  if (text.empty()) {
    *reason = "empty";
    return false;
  }
  if (text.size() > kMaxMessageBytes) {
    *reason = "longer than the limit";
    return false;
  }
  // The parser takes a NUL byte for the end of the text and would ignore
  // what follows; JSON has it only escaped.
  if (std::memchr(text.data(), '\0', text.size()) != nullptr) {
    *reason = "holds a NUL byte";
    return false;
  }
  const TextScan scan = scanText(text, kMaxMessageDepth);
  if (scan.depth > kMaxMessageDepth) {
    *reason = "nested deeper than the limit";
    return false;
  }
  if (scan.strayPlus) {
    *reason = "not valid JSON";
    return false;
  }
  bool parsed = false;
  try {
    parsed = mParser->parse(text.data(), text.data() + text.size(), root, nullptr);
  } catch (const std::exception&) {
    parsed = false;
  }
  if (!parsed) {
    // A part-built tree may hold a piece of a secret.
    wipeStrings(*root);
    *root = Json::Value();
    *reason = "not valid JSON";
    return false;
  }
  return true;
}

void wipeStrings(Json::Value& value) noexcept {
  switch (value.type()) {
    case Json::stringValue: {
      const char* begin = nullptr;
      const char* end = nullptr;
      // The characters live in a block the value allocated for itself.
      if (value.getString(&begin, &end) && end > begin) {
        util::wipeBytes(const_cast<char*>(begin), static_cast<size_t>(end - begin));
      }
      break;
    }
    case Json::arrayValue:
    case Json::objectValue:
      for (Json::Value& child : value) wipeStrings(child);
      break;
    default:
      break;
  }
}

}  // namespace nacl
