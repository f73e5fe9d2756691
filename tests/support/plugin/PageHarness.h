// The module's message entry as a page sees it: a MessageHandler with
// "connect" (over a RecordingConnector) and the 22 session requests (over a
// FakeSessionManager) registered, posting into a PageRecorder.
//
//   support::PageHarness page;
//   support::Exchange exchange = page.send(R"({"request":"getError","id":3,"args":[]})");
//   // exchange.output == "{\"id\":3,\"result\":7,\"type\":\"response\"}\n"
#ifndef SUPPORT_PLUGIN_PAGEHARNESS_H
#define SUPPORT_PLUGIN_PAGEHARNESS_H

#include <memory>
#include <string>
#include <vector>

#include "messages/MessageHandler.h"
#include "support/plugin/FakeSessionManager.h"
#include "support/plugin/PageRecorder.h"

namespace support {

struct Exchange {
  int result = -1;                   // what handleMessage returned
  std::string output;                // everything posted to the page
  std::vector<std::string> calls;    // the session-manager calls made
  std::vector<std::string> reasons;  // the error lines' reasons (errorReasons)
};

class PageHarness {
 public:
  PageHarness();

  // Hands `text` to the handler, capturing stderr when `captureLog`;
  // clears what earlier messages recorded first.
  Exchange send(const std::string& text, bool captureLog = true);

  PageRecorder page;
  std::shared_ptr<FakeSessionManager> manager;
  RecordingConnector connector;
  nacl::MessageHandler handler;
};

}  // namespace support

#endif  // SUPPORT_PLUGIN_PAGEHARNESS_H
