// Page messages that make, start and end sessions: the module in the
// stand-in browser over live sessions on the fake engine, with several
// "connect", "start" and "disconnect" (and other requests) in one input,
// the browser's loop run between them or not, and the instance destroyed
// and made again while sessions run.
//
// Input: U8 set-up (bit 0: the engine runs its entries on its viewer
// threads; bits 1-2: what each connection plays: it holds, fails with the
// error below, or reaches the server's initialisation over 4.x or 3.x and
// then fails with it), U8 that error, then steps of one U8 each: bits 0-3
// the step, bits 4-7 its argument. The steps: "connect" (the argument's
// bit 0: with the client key or asking for one; bits 1-2: the quality),
// "start", "disconnect", "getState", "setAcceptServer", "setAcceptSecurity",
// "setCredentials", "sendKeyEvent", "sendClipboardText", any text (a U16
// count, then the text), run the loop until idle, run it for the
// argument's milliseconds, destroy the instance and make a new one.
//
// Checked: every text the module posts is a JSON object, a "response" or a
// "callback"; once the instance is destroyed no engine viewer is left.
#include <json/reader.h>

#include <cstddef>
#include <cstdint>
#include <string>

#include "browser/Browser.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/SessionPlay.h"
#include "instance/InstanceOptions.h"
#include "instance/ViewerModule.h"
#include "support/sdk/FakeEngine.h"

namespace {

// Checks what the module posts.
class CheckingPage : public browser::Page {
 public:
  void onMessage(const pp::Var& message) override {
    FUZZ_CHECK(message.is_string());
    Json::Value value;
    FUZZ_CHECK(Json::Reader().parse(message.AsString(), value, false));
    FUZZ_CHECK(value.isObject());
    FUZZ_CHECK(value["type"] == "response" || value["type"] == "callback");
  }
  void onFlush(const pp::Surface&, pp::FlushCompletion) override {}
};

browser::Browser& loadedBrowser() {
  static browser::Browser* browser = [] {
    auto* made = new browser::Browser();
    nacl::InstanceOptions options;
    options.sessionManager.initialize = &support::FakeEngine::initialize;
    FUZZ_CHECK(made->loadModule([options] { return new nacl::ViewerModule(options); }));
    return made;
  }();
  return *browser;
}

std::string connectRequest(unsigned argument) {
  return std::string(R"({"request":"connect","address":"host","port":5900,"username":"ann",)") +
         R"("signature":"ab:cd","rsaKey":")" + ((argument & 1) != 0 ? "" : "00ff") +
         R"(","quality":)" + std::to_string((argument >> 1) & 3) + "}";
}

std::string request(const char* name, unsigned id, const char* args) {
  return std::string(R"({"request":")") + name + R"(","id":)" + std::to_string(id) +
         R"(,"args":)" + args + "}";
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  browser::Browser& browser = loadedBrowser();
  fuzz::FuzzInput input(data, size);
  const uint8_t setup = input.u8();
  const QovViewerError error = static_cast<QovViewerError>(input.u8() % 48);

  support::FakeEngine engine((setup & 1) != 0 ? support::FakeEngine::Mode::Faithful
                                              : support::FakeEngine::Mode::Direct);
  engine.setScript(fuzz::connectionScript((setup >> 1) & 3, error));
  CheckingPage page;
  PP_Instance instance = browser.createInstance(page);
  FUZZ_CHECK(instance != 0);
  while (input.left() > 0) {
    const uint8_t byte = input.u8();
    const unsigned argument = byte >> 4;
    switch (static_cast<fuzz::PageStep>(byte & 15)) {
      case fuzz::kPageConnect:
        browser.postMessage(instance, connectRequest(argument));
        break;
      case fuzz::kPageStart:
        browser.postMessage(instance, request("start", argument, "[]"));
        break;
      case fuzz::kPageDisconnect:
        browser.postMessage(instance, request("disconnect", argument, "[]"));
        break;
      case fuzz::kPageGetState:
        browser.postMessage(instance, request("getState", argument, "[]"));
        break;
      case fuzz::kPageAcceptServer:
        browser.postMessage(instance, request("setAcceptServer", argument, "[true]"));
        break;
      case fuzz::kPageAcceptSecurity:
        browser.postMessage(instance, request("setAcceptSecurity", argument, "[true]"));
        break;
      case fuzz::kPageCredentials:
        browser.postMessage(instance, request("setCredentials", argument, R"(["ann","secret"])"));
        break;
      case fuzz::kPageKeyEvent:
        browser.postMessage(instance, request("sendKeyEvent", argument, "[3,65,1]"));
        break;
      case fuzz::kPageClipboard:
        browser.postMessage(instance, request("sendClipboardText", argument, R"(["x"])"));
        break;
      case fuzz::kPageText: {
        const fuzz::Bytes text = input.counted();
        browser.postMessage(instance, std::string(text.begin(), text.end()));
        break;
      }
      case fuzz::kPagePump:
        browser.pumpUntilIdle();
        break;
      case fuzz::kPageRunFor:
        browser.loop().runUntil([] { return false; }, argument);
        break;
      case fuzz::kPageRenew:
        FUZZ_CHECK(browser.destroyInstance(instance));
        browser.pumpUntilIdle();
        FUZZ_CHECK(engine.viewers().empty());
        instance = browser.createInstance(page);
        FUZZ_CHECK(instance != 0);
        break;
      default:
        break;
    }
  }
  browser.pumpUntilIdle();
  FUZZ_CHECK(browser.destroyInstance(instance));
  browser.pumpUntilIdle();
  FUZZ_CHECK(engine.viewers().empty());
  return 0;
}
