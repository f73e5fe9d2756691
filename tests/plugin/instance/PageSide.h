// The page's side in the module tests: the callbacks a recording page got,
// and answers to the session's questions posted back as a page script posts
// them, from inside the message that asked.
#ifndef TESTS_PLUGIN_INSTANCE_PAGESIDE_H
#define TESTS_PLUGIN_INSTANCE_PAGESIDE_H

#include <json/reader.h>

#include <string>
#include <vector>

#include "browser/Browser.h"
#include "pp/Var.h"
#include "support/browser/RecordingPage.h"

namespace pageside {

// The arguments of the callbacks named `name`, in arrival order.
inline std::vector<Json::Value> callbacks(const support::RecordingPage& page,
                                          const std::string& name) {
  std::vector<Json::Value> found;
  for (const std::string& text : page.texts()) {
    Json::Value message;
    if (Json::Reader().parse(text, message) && message.isObject() &&
        message["name"].asString() == name) {
      found.push_back(message["args"]);
    }
  }
  return found;
}

// The states the page was told, in order.
inline std::vector<int> states(const support::RecordingPage& page) {
  std::vector<int> got;
  for (const Json::Value& args : callbacks(page, "onStateChanged")) got.push_back(args[0].asInt());
  return got;
}

// The state an "onStateChanged" message carries; -1 for any other message.
inline int stateIn(const pp::Var& message) {
  Json::Value m;
  if (!message.is_string() || !Json::Reader().parse(message.AsString(), m) || !m.isObject() ||
      m["name"] != "onStateChanged" || !m["args"][0].isInt()) {
    return -1;
  }
  return m["args"][0].asInt();
}

// The page's verdict on the security the session shows it (state 15).
inline void answerSecurity(support::RecordingPage& page, browser::Browser& browser,
                           PP_Instance handle, bool accept = true) {
  page.setAfterMessage([&browser, handle, accept](const pp::Var& message) {
    if (stateIn(message) != 15) return;
    browser.postMessage(handle, std::string(R"({"request":"setAcceptSecurity","id":9,"args":[)") +
                                    (accept ? "true" : "false") + "]}");
  });
}

}  // namespace pageside

#endif  // TESTS_PLUGIN_INSTANCE_PAGESIDE_H
