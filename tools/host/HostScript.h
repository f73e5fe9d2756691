// host::HostScript: what `--script FILE` plays once the desktop is shown,
// one step a line ('#' starts a comment):
//
//   key CODE [shift]      a browser key code pressed and released
//   keydown CODE [shift]  / keyup CODE [shift]
//   text TEXT             each character of the rest of the line (UTF-8)
//   pointer X Y [MASK]    the pointer at X, Y with the buttons in MASK
//   click X Y             button 1 pressed and released at X, Y
//   clipboard TEXT        the rest of the line as the page's clipboard
//   quality N             the quality, 0 to 3
//   view WxH              the view's new size
//   wait SECONDS          the loop runs on for that long
//   updates N             until N more updates arrived
//   state N               until the session enters state N (a number)
//   snapshot FILE         what the module painted last, as a PNG file
//   message JSON          the rest of the line posted as it stands
//
// Each sends the page's own request. A plain value; no threads.
#ifndef HOST_HOSTSCRIPT_H
#define HOST_HOSTSCRIPT_H

#include <string>
#include <vector>

#include <json/value.h>

namespace host {

struct ScriptStep {
  enum class Kind { kRequest, kView, kWait, kUpdates, kState, kSnapshot, kMessage };
  Kind kind = Kind::kRequest;
  std::string request;  // kRequest: its name
  Json::Value args;     // kRequest: its arguments
  int width = 0, height = 0;  // kView
  double seconds = 0;         // kWait
  int updates = 0;            // kUpdates; kState: the state
  std::string text;           // kSnapshot: the file; kMessage: the JSON
  int line = 0;               // where it was written
};

// The steps of `text`; throws toolbase::UsageError naming the line.
std::vector<ScriptStep> parseScript(const std::string& text);
// The steps of the file; throws toolbase::UsageError also when it cannot be
// read or is a folder.
std::vector<ScriptStep> loadScript(const std::string& path);

}  // namespace host

#endif  // HOST_HOSTSCRIPT_H
