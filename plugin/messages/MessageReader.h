// Reads one page message into a JSON value, within bounds the page cannot
// push past: a message longer than kMaxMessageBytes or nesting arrays and
// objects deeper than kMaxMessageDepth is refused before the parser sees
// it, so no message can exhaust the stack or the heap of the main thread.
// The grammar is the JSON library's with comments, made strict where a
// lenient reading would let two parts of the module see different
// messages: text after the value, and a member named twice, are refused.
// Numbers outside the range of a double, numbers with a leading plus sign,
// and raw NUL bytes (which the parser would take for the end of the text)
// are refused too. Nothing leaves read(): the parser's own exceptions are
// caught.
//
// wipeStrings() overwrites every string value of a parsed tree with zeros,
// for trees that held secrets, before they are released.
//
// One thread at a time (the parser is reused).
#ifndef NACL_MESSAGES_MESSAGEREADER_H
#define NACL_MESSAGES_MESSAGEREADER_H

#include <json/reader.h>
#include <json/value.h>

#include <cstddef>
#include <memory>
#include <string>

#include "util/Uncopyable.h"

namespace nacl {

constexpr size_t kMaxMessageBytes = 1024 * 1024;
constexpr int kMaxMessageDepth = 64;

class MessageReader : public util::Uncopyable {
 public:
  MessageReader();
  ~MessageReader() override;

  // Parses `text` into `root`. On refusal returns false and sets `reason`
  // to a fixed description (never text from the message).
  bool read(const std::string& text, Json::Value* root, const char** reason);

 private:
  std::unique_ptr<Json::CharReader> mParser;
};

// One pass over the text outside strings and comments: the deepest nesting
// of arrays and objects (the scan stops once it passes `limit`), and
// whether a plus sign stands anywhere but after an exponent's "e" (the
// parser would take "+6" for a number).
struct TextScan {
  int depth = 0;
  bool strayPlus = false;
};
TextScan scanText(const std::string& text, int limit);
int nestingDepth(const std::string& text, int limit);

// Zeros the characters of every string value in `value` (member names are
// left alone). Only for trees whose strings own their characters, as parsed
// or copied ones do: never over a Json::StaticString.
void wipeStrings(Json::Value& value) noexcept;

}  // namespace nacl

#endif  // NACL_MESSAGES_MESSAGEREADER_H
