// The page's side in the module tests: the callbacks a recording page got,
// and answers to the session's questions posted back as a page script posts
// them, from inside the message that asked.
#ifndef TESTS_PLUGIN_INSTANCE_PAGESIDE_H
#define TESTS_PLUGIN_INSTANCE_PAGESIDE_H

#include <gtest/gtest.h>
#include <json/reader.h>

#include <cstdint>
#include <ios>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "instance/InstanceOptions.h"
#include "instance/ViewerModule.h"
#include "pp/Surface.h"
#include "pp/Var.h"
#include "support/browser/RecordingPage.h"

namespace pageside {

// Loads the viewer module made with `options` and makes one instance on
// `page`: its handle, or 0 when either step fails.
inline PP_Instance loadInstance(browser::Browser& browser, support::RecordingPage& page,
                                const nacl::InstanceOptions& options = nacl::InstanceOptions()) {
  if (!browser.loadModule([&options] { return new nacl::ViewerModule(options); })) return 0;
  return browser.createInstance(page);
}

// The page's "connect" request for the server at `address`:`port` with the
// client key `rsaKey` (hexadecimal; empty asks the module to make one).
inline std::string connectRequest(const std::string& address, int port,
                                  const std::string& rsaKey) {
  return R"({"request":"connect","address":")" + address + R"(","port":)" +
         std::to_string(port) + R"(,"username":"","signature":"","rsaKey":")" + rsaKey +
         R"(","quality":0})";
}

// How many of the surface's pixels differ from `expected(x, y)`; the first
// three are reported as test failures.
template <typename Expected>
int wrongPixels(const pp::Surface& surface, Expected expected) {
  int wrong = 0;
  for (int y = 0; y < surface.size.height(); ++y)
    for (int x = 0; x < surface.size.width(); ++x)
      if (surface.pixel(x, y) != std::uint32_t(expected(x, y)) && ++wrong <= 3)
        ADD_FAILURE() << x << "," << y << std::hex << ": " << surface.pixel(x, y);
  return wrong;
}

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
