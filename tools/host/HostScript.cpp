/*
 * Turns script text into ScriptStep values. parseScript reads one line at a time and treats its
 * first word as the command. It then either builds a request step, made of a request name and a
 * JSON argument array, or fills the fields of a view, wait, updates, state, snapshot or message
 * step. Every error throws toolbase::UsageError prefixed with the script line. One line can yield
 * several steps: a click yields two, and text yields one per character.
 */
#include "host/HostScript.h"

#include <sys/stat.h>

#include <fstream>
#include <sstream>

#include "toolbase/CommandLine.h"

namespace host {

using toolbase::UsageError;

namespace {

// Key actions of "sendKeyEvent" and "sendCharacter".
constexpr int kPress = 1, kRelease = 2, kPressAndRelease = 3;
// The shift bit of the key modifiers.
constexpr int kShift = 1;

// The code points of UTF-8 `text`; false on a malformed sequence.
bool codePoints(const std::string& text, std::vector<int>* out) {
  for (size_t i = 0; i < text.size();) {
    const unsigned char c = static_cast<unsigned char>(text[i]);
    // The lead byte gives the length: below 0x80 one byte, 110xxxxx two, 1110xxxx three, 11110xxx
    // four. Any other lead byte, including a stray continuation byte, gives 0 and fails.
    int length = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
    if (length == 0 || i + length > text.size()) return false;
    // The lead byte keeps 7 minus length payload bits. For bytes C3 A9, 0xC3 & 0x1f = 0x03, then
    // (0x03 << 6) | (0xA9 & 0x3f) = 0xE9.
    int cp = length == 1 ? c : c & (0x7f >> length);
    for (int k = 1; k < length; ++k) {
      const unsigned char next = static_cast<unsigned char>(text[i + k]);
      if ((next & 0xc0) != 0x80) return false;
      cp = (cp << 6) | (next & 0x3f);
    }
    // Only the shortest form of a scalar value: no overlong forms, no
    // surrogates, nothing above the last code point.
    static const int kSmallest[5] = {0, 0, 0x80, 0x800, 0x10000};
    if (cp < kSmallest[length] || (cp >= 0xd800 && cp <= 0xdfff) || cp > 0x10ffff) return false;
    out->push_back(cp);
    i += static_cast<size_t>(length);
  }
  return true;
}

Json::Value argsOf(std::initializer_list<int> values) {
  Json::Value args(Json::arrayValue);
  for (int v : values) args.append(v);
  return args;
}

}  // namespace

std::vector<ScriptStep> parseScript(const std::string& text) {
  std::vector<ScriptStep> steps;
  std::istringstream lines(text);
  std::string line;
  for (int number = 1; std::getline(lines, line); ++number) {
    // CR LF line ends lose the CR, so such a script parses the same as one with plain LF ends.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    std::istringstream words(line);
    std::string command;
    // Blank lines and lines whose first word starts with '#' yield no step, but the counter still
    // advances so later messages name the right line.
    if (!(words >> command) || command[0] == '#') continue;
    const std::string where = "script line " + std::to_string(number) + ": ";
    // The rest of the line after the command and one space.
    std::string rest;
    std::getline(words, rest);
    // Only one separating space is dropped, so text, clipboard and message keep any further
    // leading blanks and all inner spacing.
    if (!rest.empty() && rest[0] == ' ') rest.erase(0, 1);
    std::vector<std::string> fields;
    {
      std::istringstream split(rest);
      for (std::string f; split >> f;) fields.push_back(f);
    }
    // Reads field `index` as an integer within [low, high] through toolbase::integerValue; a
    // missing field throws, naming what was needed.
    auto whole = [&](size_t index, const char* what, int low, int high) {
      if (index >= fields.size()) throw UsageError(where + command + " needs " + what);
      return toolbase::integerValue(where + what, fields[index], low, high);
    };
    ScriptStep step;
    step.line = number;
    if (command == "key" || command == "keydown" || command == "keyup") {
      const int code = whole(0, "a key code", 0, 65535);
      const bool shift = fields.size() > 1 && fields[1] == "shift";
      // Anything after the code and the optional "shift" is rejected; for example, "key 65 x"
      // reports x as unexpected.
      if (fields.size() > (shift ? 2u : 1u)) throw UsageError(where + "unexpected " + fields.back());
      const int action = command == "key" ? kPressAndRelease : command == "keydown" ? kPress : kRelease;
      step.request = "sendKeyEvent";
      step.args = argsOf({action, code, shift ? kShift : 0});
    } else if (command == "text") {
      std::vector<int> characters;
      // Decodes `rest` rather than `fields`, so spaces count as characters too.
      if (!codePoints(rest, &characters) || characters.empty())
        throw UsageError(where + "text needs characters in UTF-8");
      for (int cp : characters) {
        ScriptStep one = step;
        one.request = "sendCharacter";
        one.args = argsOf({kPressAndRelease, cp});
        steps.push_back(one);
      }
      // Each character step is already pushed, so the push at the end of the chain is skipped.
      continue;
    } else if (command == "pointer" || command == "click") {
      const int x = whole(0, "X", 0, 65535);
      const int y = whole(1, "Y", 0, 65535);
      // The press step with mask 1 is pushed here; the release with mask 0 is pushed after the
      // chain.
      if (command == "click") {
        step.request = "sendMouseEvent";
        step.args = argsOf({x, y, 1});
        steps.push_back(step);
        step.args = argsOf({x, y, 0});
      } else {
        step.request = "sendMouseEvent";
        step.args = argsOf({x, y, fields.size() > 2 ? whole(2, "a button mask", 0, 255) : 0});
      }
    } else if (command == "clipboard") {
      step.request = "sendClipboardText";
      step.args = Json::Value(Json::arrayValue);
      step.args.append(rest);
    } else if (command == "quality") {
      step.request = "setQuality";
      step.args = argsOf({whole(0, "a quality from 0 to 3", 0, 3)});
    } else if (command == "view") {
      step.kind = ScriptStep::Kind::kView;
      // The size splits at the first 'x': "800x600" gives 800 and 600, while "800" alone throws.
      const size_t x = rest.find('x');
      if (x == std::string::npos) throw UsageError(where + "view needs WIDTHxHEIGHT");
      step.width = toolbase::integerValue(where + "the width", rest.substr(0, x), 1, 16384);
      step.height = toolbase::integerValue(where + "the height", rest.substr(x + 1), 1, 16384);
    } else if (command == "wait") {
      step.kind = ScriptStep::Kind::kWait;
      if (fields.empty()) throw UsageError(where + "wait needs seconds");
      step.seconds = toolbase::secondsValue(where + "wait", fields[0], 0);
    } else if (command == "updates") {
      step.kind = ScriptStep::Kind::kUpdates;
      step.updates = whole(0, "a number of updates", 1, 1000000);
    } else if (command == "state") {
      step.kind = ScriptStep::Kind::kState;
      // The state number reuses the updates field.
      step.updates = whole(0, "a state from 0 to 21", 0, 21);
    } else if (command == "snapshot") {
      step.kind = ScriptStep::Kind::kSnapshot;
      if (rest.empty()) throw UsageError(where + "snapshot needs a file name");
      step.text = rest;
    } else if (command == "message") {
      step.kind = ScriptStep::Kind::kMessage;
      step.text = rest;
    } else {
      throw UsageError(where + "unknown step \"" + command + "\"");
    }
    steps.push_back(step);
  }
  return steps;
}

std::vector<ScriptStep> loadScript(const std::string& path) {
  // A folder opens as a file and reads as nothing: it is no empty script.
  struct stat st;
  // A folder is reported up front, since opening and reading it would otherwise yield an empty
  // script.
  if (stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode))
    throw UsageError("the script " + path + " is a folder");
  std::ifstream in(path, std::ios::binary);
  if (!in) throw UsageError("cannot read the script " + path);
  std::ostringstream text;
  text << in.rdbuf();
  return parseScript(text.str());
}

}  // namespace host
