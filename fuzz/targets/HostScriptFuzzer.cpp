// The host program's scripts: any text either parses into steps or is
// refused with a usage error naming its line; nothing else escapes.
//
// Input: the script's text.
//
// Checked: every request step names one of the page requests a script
// sends, with an array of exactly that request's number of arguments;
// characters are code points (at most 0x10FFFF); views have a size.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "host/HostScript.h"
#include "toolbase/CommandLine.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static const std::map<std::string, unsigned> kArity = {{"sendKeyEvent", 3},
                                                         {"sendCharacter", 2},
                                                         {"sendMouseEvent", 3},
                                                         {"sendClipboardText", 1},
                                                         {"setQuality", 1}};
  std::vector<host::ScriptStep> steps;
  try {
    steps = host::parseScript(std::string(reinterpret_cast<const char*>(data), size));
  } catch (const toolbase::UsageError& e) {
    if (std::string(e.what()).compare(0, 12, "script line ") != 0) abort();
    return 0;
  }
  for (const host::ScriptStep& step : steps) {
    if (step.line <= 0) abort();
    switch (step.kind) {
      case host::ScriptStep::Kind::kRequest: {
        const auto it = kArity.find(step.request);
        if (it == kArity.end() || !step.args.isArray() || step.args.size() != it->second) abort();
        if (step.request == "sendCharacter" &&
            (!step.args[1].isInt() || step.args[1].asInt() < 0 || step.args[1].asInt() > 0x10ffff))
          abort();
        break;
      }
      case host::ScriptStep::Kind::kView:
        if (step.width <= 0 || step.height <= 0) abort();
        break;
      case host::ScriptStep::Kind::kSnapshot:
        if (step.text.empty()) abort();
        break;
      default:
        break;
    }
  }
  return 0;
}
