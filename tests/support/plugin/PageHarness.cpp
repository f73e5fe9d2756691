/*
 * Builds a message handler with "connect" and the session requests registered, then runs one
 * message per send and collects what the page received, the manager calls made and the reasons of
 * any error lines logged.
 */
#include "support/plugin/PageHarness.h"

#include <gtest/gtest.h>

#include "app/ConnectRequestHandler.h"
#include "requests/SessionManagerRequests.h"

namespace support {

PageHarness::PageHarness() : manager(std::make_shared<FakeSessionManager>()), handler(&page) {
  handler.addRequestHandler(nacl::ConnectRequestHandler::create(&connector));
  nacl::registerSessionManagerRequests(handler, manager);
}

Exchange PageHarness::send(const std::string& text, bool captureLog) {
  // Clearing first makes each Exchange describe only this message; connector calls are cleared too
  // but are not copied into the Exchange, so tests read them from connector.
  page.posted.clear();
  manager->calls.clear();
  connector.calls.clear();
  Exchange exchange;
  if (captureLog) testing::internal::CaptureStderr();
  exchange.result = handler.handleMessage(text);
  if (captureLog) exchange.reasons = errorReasons(testing::internal::GetCapturedStderr());
  exchange.output = page.all();
  exchange.calls = manager->calls;
  return exchange;
}

}  // namespace support
