// Scripts: the page request each step stands for, and the lines refused
// with their line number (text that is not UTF-8 among them).
#include <gtest/gtest.h>

#include <json/writer.h>

#include <string>
#include <vector>

#include "host/HostScript.h"
#include "toolbase/CommandLine.h"

namespace {

// Each step as "request args" or "kind value".
std::vector<std::string> shown(const std::string& text) {
  std::vector<std::string> lines;
  // An empty indentation makes writeString give compact JSON such as [3,65,0], the form the
  // expected strings use.
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  // The steps come in script order. A refused line throws rather than returning steps, so nothing
  // is pushed for it.
  for (const host::ScriptStep& step : host::parseScript(text)) {
    switch (step.kind) {
      case host::ScriptStep::Kind::kRequest:
        lines.push_back(step.request + " " + Json::writeString(builder, step.args));
        break;
      case host::ScriptStep::Kind::kView:
        lines.push_back("view " + std::to_string(step.width) + "x" + std::to_string(step.height));
        break;
      case host::ScriptStep::Kind::kWait:
        // std::to_string prints a double with six decimals, so "wait 0.5" shows as "wait
        // 0.500000".
        lines.push_back("wait " + std::to_string(step.seconds));
        break;
      case host::ScriptStep::Kind::kUpdates:
        lines.push_back("updates " + std::to_string(step.updates));
        break;
      case host::ScriptStep::Kind::kState:
        // A state step keeps its number in the updates field, so "state 17" is read from
        // step.updates.
        lines.push_back("state " + std::to_string(step.updates));
        break;
      case host::ScriptStep::Kind::kSnapshot:
        lines.push_back("snapshot " + step.text);
        break;
      case host::ScriptStep::Kind::kMessage:
        lines.push_back("message " + step.text);
        break;
    }
  }
  return lines;
}

TEST(HostScript, EachStepIsThePagesRequest) {
  // Comment and blank lines give no step, and a "\r\n" line end is taken like "\n". The text step
  // gives one sendCharacter per code point: 97, 233 and 128512. A click gives two mouse events,
  // with button 1 and then button 0.
  EXPECT_EQ(shown("# comment\n\nkey 65\nkeydown 16 shift\r\nkeyup 16\ntext a\xc3\xa9\xf0\x9f\x98\x80\n"
                  "pointer 10 12 1\nclick 5 6\nclipboard two  words\nquality 2\nview 640x480\n"
                  "wait 0.5\nupdates 3\nstate 17\nsnapshot a b.png\nmessage {\"request\":\"start\"}\n"),
            (std::vector<std::string>{
                "sendKeyEvent [3,65,0]", "sendKeyEvent [1,16,1]", "sendKeyEvent [2,16,0]",
                "sendCharacter [3,97]", "sendCharacter [3,233]", "sendCharacter [3,128512]",
                "sendMouseEvent [10,12,1]", "sendMouseEvent [5,6,1]", "sendMouseEvent [5,6,0]",
                "sendClipboardText [\"two  words\"]", "setQuality [2]", "view 640x480",
                "wait 0.500000", "updates 3", "state 17", "snapshot a b.png",
                "message {\"request\":\"start\"}"}));
}

TEST(HostScript, RefusedLinesNameTheirNumber) {
  const std::vector<std::string> scripts = {
      "fly away",
      "key",
      "key 70000",
      "key 65 shift extra",
      "pointer 1",
      "quality 4",
      "view 0x10",
      "view 640",
      "wait forever",
      "updates 0",
      "state 22",
      "snapshot",
      "text",
      "text \xc3",                  // cut short
      "text \xc0\xaf",              // an overlong form
      "text \xed\xa0\x80",          // a surrogate
      "text \xf4\x9f\x98\x80\r*",   // above the last code point
  };
  for (const std::string& script : scripts) {
    try {
      host::parseScript("key 65\n" + script + "\n");
      // This is reached only when parseScript returns without throwing.
      ADD_FAILURE() << "accepted: " << script;
    } catch (const toolbase::UsageError& e) {
      EXPECT_EQ(std::string(e.what()).compare(0, 14, "script line 2:"), 0) << e.what();
    }
  }
}

}  // namespace
