#include "web/Bridge.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <vector>

#include "browser/Browser.h"
#include "pp/Graphics2D.h"
#include "pp/ImageData.h"
#include "pp/Instance.h"
#include "pp/Point.h"
#include "pp/Size.h"
#include "support/browser/ScriptedModule.h"
#include "support/pp/RecordingCallback.h"
#include "support/web/PageClient.h"
#include "support/web/PageModel.h"

namespace {

namespace pagemodel = support::pagemodel;

using support::PageClient;

constexpr std::int64_t kPatienceMs = 20000;  // only a hung bridge takes this long

std::string le32(std::int32_t v) {
  std::string out(4, '\0');
  for (int i = 0; i < 4; ++i) out[i] = static_cast<char>(static_cast<std::uint32_t>(v) >> (8 * i));
  return out;
}

std::string viewReport(std::int32_t x, std::int32_t y, std::int32_t w, std::int32_t h) {
  return std::string(1, static_cast<char>(web::Bridge::kReportView)) + le32(x) + le32(y) +
         le32(w) + le32(h);
}

const std::string kDrawn(1, static_cast<char>(web::Bridge::kReportDrawn));

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    script.onMessage = [](support::ScriptedInstance& instance, const pp::Var& message) {
      instance.PostMessage(pp::Var("echo " + message.AsString()));
    };
    ASSERT_TRUE(browser.loadModule([this] { return new support::ScriptedModule(script); }));
    handle = browser.createInstance(bridge);
    ASSERT_NE(handle, 0);
    bridge.attach(handle);
    std::string error;
    ASSERT_TRUE(bridge.start(&error)) << error;
    script.log.clear();
  }
  void TearDown() override {
    browser.destroyInstance(handle);
    bridge.stop();
    browser.pumpUntilIdle();
    EXPECT_EQ(browser.loop().getCaughtExceptionCount(), 0u);
  }

  static web::Bridge::Files files() {
    return {{"/", {"text/html; charset=utf-8", "<!doctype html><p>page</p>"}},
            {"/page.js", {"text/javascript", "'use strict';"}}};
  }

  bool pumpUntil(const std::function<bool()>& done) {
    return browser.loop().runUntil(done, kPatienceMs);
  }
  // A log line containing `text` has been written.
  bool logged(const std::string& text) {
    std::lock_guard<std::mutex> lock(logMutex);
    for (const std::string& line : logLines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
  std::size_t logCount() {
    std::lock_guard<std::mutex> lock(logMutex);
    return logLines.size();
  }
  // What reached the instance after set-up: "message ..." and "view ..." lines.
  std::vector<std::string> instanceSaw() {
    browser.pumpUntilIdle();
    return script.log;
  }
  // A page that has upgraded with the right token.
  std::unique_ptr<PageClient> openPage() {
    auto page = std::make_unique<PageClient>(bridge.port());
    EXPECT_TRUE(page->open(PageClient::target(bridge.token().hex()), page->origin(), page->host()));
    return page;
  }
  std::vector<std::string> lines() {
    std::lock_guard<std::mutex> lock(logMutex);
    return logLines;
  }
  std::string lastLine() {
    std::lock_guard<std::mutex> lock(logMutex);
    return logLines.empty() ? "" : logLines.back();
  }
  // Waits until the page has gone and one more line, its closing line, was
  // written after the `before` there were.
  void expectClosed(PageClient& page, std::size_t before, const std::string& line) {
    EXPECT_FALSE(page.read().has_value());
    EXPECT_TRUE(pumpUntil([&] { return logCount() > before; }));
    EXPECT_EQ(logCount(), before + 1);
    EXPECT_NE(lastLine().find("page closed (" + line), std::string::npos) << lastLine();
  }

  support::ModuleScript script;
  browser::Browser browser;
  std::mutex logMutex;
  std::vector<std::string> logLines;
  web::Bridge bridge{browser, files(), web::Token::generate(), [this](const std::string& line) {
                       {
                         std::lock_guard<std::mutex> lock(logMutex);
                         logLines.push_back(line);
                       }
                       browser.loop().wakeUp();
                     }};
  PP_Instance handle = 0;
};

TEST_F(BridgeTest, ListensOnLoopbackWithTheTokenInTheFragment) {
  EXPECT_NE(bridge.port(), 0);
  EXPECT_EQ(bridge.url(),
            "http://127.0.0.1:" + std::to_string(bridge.port()) + "/#" + bridge.token().hex());
  EXPECT_EQ(bridge.token().hex().size(), 64u);
  EXPECT_NE(web::Token::generate().hex(), bridge.token().hex());
}

TEST_F(BridgeTest, UpgradeIsGrantedOnlyToThePageWithTheTokenFromItsOwnOrigin) {
  const std::string token = bridge.token().hex();
  std::string wrong = token;
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  PageClient probe(bridge.port());
  const std::string host = probe.host();
  const std::string origin = probe.origin();
  struct Case {
    const char* name;
    std::string target;
    std::string origin;
    std::string host;
    unsigned status;
    const char* line;  // the refusal's reason; null when upgraded
  };
  const Case cases[] = {
      {"right token, own Origin", PageClient::target(token), origin, host, 101, nullptr},
      {"wrong token", PageClient::target(wrong), origin, host, 403, "wrong token"},
      {"token one short", PageClient::target(token.substr(1)), origin, host, 403, "wrong token"},
      {"empty token", PageClient::target(""), origin, host, 403, "wrong token"},
      {"no token", "/bridge", origin, host, 403, "missing token"},
      {"token under another name", "/bridge?key=" + token, origin, host, 403, "missing token"},
      {"foreign Origin", PageClient::target(token), "http://127.0.0.1:1", host, 403,
       "foreign Origin"},
      {"Origin by name", PageClient::target(token),
       "http://localhost:" + std::to_string(bridge.port()), host, 403, "foreign Origin"},
      {"no Origin", PageClient::target(token), "", host, 403, "no Origin"},
      {"another Host", PageClient::target(token), origin,
       "localhost:" + std::to_string(bridge.port()), 403, "wrong Host"},
      {"unknown path", "/other?token=" + token, origin, host, 403, "unknown path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = logCount();
    const auto response = PageClient::upgrade(bridge.port(), c.target, c.origin, c.host);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->result_int(), c.status);
    if (c.line != nullptr) {
      EXPECT_EQ(logCount(), before + 1);
      EXPECT_EQ(lastLine(), std::string("web bridge: upgrade refused (") + c.line + ")");
      EXPECT_EQ((*response)[boost::beast::http::field::cache_control], "no-store");
    } else {
      // That page has gone already.
      EXPECT_TRUE(pumpUntil([&] { return logged("page closed"); }));
    }
  }
  EXPECT_TRUE(instanceSaw().empty());
  // The right page works.
  auto page = openPage();
  page->sendText("hello");
  EXPECT_TRUE(pumpUntil([&] { return !script.log.empty(); }));
  browser.pumpUntilIdle();
  const auto echo = page->read();
  ASSERT_TRUE(echo.has_value());
  EXPECT_EQ(echo->data, "echo hello");
  EXPECT_EQ(instanceSaw(), std::vector<std::string>{"message hello"});
  for (const std::string& line : lines()) {
    EXPECT_EQ(line.find(token), std::string::npos) << "the token is never logged: " << line;
  }
}

TEST_F(BridgeTest, ASecondPageIsRefusedWhileTheFirstIsConnected) {
  auto first = openPage();
  PageClient probe(bridge.port());
  const auto second =
      PageClient::upgrade(bridge.port(), PageClient::target(bridge.token().hex()), probe.origin(),
                          probe.host());
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->result_int(), 403u);
  EXPECT_TRUE(logged("upgrade refused (a page is connected already)"));

  // The first still works.
  first->sendText("one");
  ASSERT_TRUE(pumpUntil([&] { return !script.log.empty(); }));
  browser.pumpUntilIdle();
  EXPECT_EQ(first->read()->data, "echo one");

  // Once it has gone, a reloaded page may connect.
  first.reset();
  ASSERT_TRUE(pumpUntil([&] { return logged("page closed"); }));
  openPage();
}

TEST_F(BridgeTest, ServesThePageFilesByGetOnlyWithItsHeaders) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
  struct Case {
    const char* name;
    std::string request;
    unsigned status;
    std::string body;
  };
  const Case cases[] = {
      {"the page", "GET / HTTP/1.1\r\n" + host + "\r\n", 200, "<!doctype html><p>page</p>"},
      {"its script, with a query", "GET /page.js?v=1 HTTP/1.1\r\n" + host + "\r\n", 200,
       "'use strict';"},
      {"unknown path", "GET /secret HTTP/1.1\r\n" + host + "\r\n", 404, "not found\n"},
      {"outside the root", "GET /../etc/passwd HTTP/1.1\r\n" + host + "\r\n", 404,
       "not found\n"},
      {"POST", "POST / HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405, "GET only\n"},
      {"PUT", "PUT /page.js HTTP/1.1\r\n" + host + "Content-Length: 0\r\n\r\n", 405,
       "GET only\n"},
      {"POST dressed as an upgrade",
       "POST /bridge?token=" + bridge.token().hex() + " HTTP/1.1\r\n" + host +
           "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nContent-Length: 0\r\n\r\n",
       405, "GET only\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = PageClient::request(bridge.port(), c.request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->result_int(), c.status);
    EXPECT_EQ(response->body(), c.body);
    EXPECT_EQ((*response)[boost::beast::http::field::cache_control], "no-store");
    EXPECT_EQ((*response)["Referrer-Policy"], "no-referrer");
    const std::string policy((*response)["Content-Security-Policy"]);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src ws://127.0.0.1:" + std::to_string(bridge.port())),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
  EXPECT_TRUE(instanceSaw().empty());
}

TEST_F(BridgeTest, HugeHeadersCloseTheConnection) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge.port()) + "\r\n";
  const std::string filler = "X-Filler: " + std::string(web::Bridge::kMaxHeaderBytes, 'a') + "\r\n";
  EXPECT_FALSE(PageClient::request(bridge.port(), "GET / HTTP/1.1\r\n" + host + filler + "\r\n")
                   .has_value());
  EXPECT_TRUE(pumpUntil([&] { return logged("request refused (headers too large)"); }));
  // Just under the limit is served.
  const std::string some = "X-Filler: " + std::string(web::Bridge::kMaxHeaderBytes / 2, 'a') + "\r\n";
  const auto response = PageClient::request(bridge.port(), "GET / HTTP/1.1\r\n" + host + some + "\r\n");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->result_int(), 200u);
}

TEST_F(BridgeTest, TextMessagesPassBothWaysOneToOneInOrder) {
  auto page = openPage();
  const std::vector<std::string> sent = {"{\"request\":\"a\"}", "", "second", "\xc3\xa9t\xc3\xa9",
                                         std::string(web::Bridge::kMaxTextBytes, 'x')};
  for (const std::string& text : sent) page->sendText(text);
  ASSERT_TRUE(pumpUntil([&] { return script.log.size() == sent.size(); }));
  browser.pumpUntilIdle();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(script.log[i], "message " + sent[i]) << i;
    const auto echo = page->read();
    ASSERT_TRUE(echo.has_value());
    EXPECT_TRUE(echo->text);
    EXPECT_EQ(echo->data, "echo " + sent[i]) << i;
  }
}

TEST_F(BridgeTest, OversizedOrMalformedInputClosesThePageAndLeavesTheModuleAlone) {
  struct Case {
    const char* name;
    bool binary;
    std::string payload;
    const char* line;
  };
  const Case cases[] = {
      {"text of 1 MiB + 1", false, std::string(web::Bridge::kMaxTextBytes + 1, 'x'),
       "message too big"},
      {"invalid UTF-8", false, "ok \xff\xfe", "invalid UTF-8"},
      {"a lone continuation byte", false, "\x80", "invalid UTF-8"},
      {"unknown report", true, std::string(1, '\x7f'), "malformed report"},
      {"empty report", true, "", "malformed report"},
      {"drawn with a tail", true, kDrawn + "x", "malformed report"},
      {"whole with a tail", true, std::string(1, static_cast<char>(web::Bridge::kReportWhole)) + "x",
       "malformed report"},
      {"drawn with no frame sent", true, kDrawn, "a frame reported drawn"},
      {"view report cut short", true, viewReport(0, 0, 10, 10).substr(0, 16), "malformed report"},
      {"view of negative width", true, viewReport(0, 0, -1, 10), "malformed view report"},
      {"view of negative height", true, viewReport(0, 0, 10, INT32_MIN), "malformed view report"},
      {"report over 64 bytes", true, std::string(web::Bridge::kMaxReportBytes + 1, '\x02'),
       "report too long"},
      {"binary frame of 1 MiB + 1", true, std::string(web::Bridge::kMaxTextBytes + 1, '\x01'),
       "message too big"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t linesBefore = logCount();
    auto page = openPage();
    if (c.binary) {
      page->sendBinary(c.payload);
    } else {
      page->sendText(c.payload);
    }
    expectClosed(*page, linesBefore, c.line);
    EXPECT_TRUE(instanceSaw().empty());
  }
}

TEST_F(BridgeTest, AViewReportBecomesDidChangeView) {
  auto page = openPage();
  page->sendBinary(viewReport(0, 0, 800, 600));
  page->sendBinary(viewReport(5, -7, 0, 0));
  ASSERT_TRUE(pumpUntil([&] { return script.log.size() == 2; }));
  EXPECT_EQ(script.log, (std::vector<std::string>{"view 0,0 800x600", "view 5,-7 0x0"}));
}

class BridgeFlushTest : public BridgeTest {
 protected:
  using Pixel = std::function<std::uint32_t(std::int32_t, std::int32_t)>;

  // A 5 x 3 surface of `pixel`'s words, flushed on `graphics`.
  std::int32_t flush(pp::Graphics2D& graphics, const Pixel& pixel) {
    pp::ImageData image(browser.instance(handle), PP_IMAGEDATAFORMAT_BGRA_PREMUL, kSize, false);
    for (int y = 0; y < kSize.height(); ++y) {
      for (int x = 0; x < kSize.width(); ++x) *image.GetAddr32(pp::Point(x, y)) = pixel(x, y);
    }
    graphics.ReplaceContents(&image);
    return graphics.Flush(done.make());
  }
  // Pixels counting up from `first`, but for the pixels at `changed`.
  static Pixel counting(std::uint32_t first, std::vector<pp::Point> changed = {}) {
    return [first, changed](std::int32_t x, std::int32_t y) {
      for (const pp::Point& p : changed) {
        if (p.x() == x && p.y() == y) return 0xdeadbeefu;
      }
      return first + static_cast<std::uint32_t>(y * 5 + x);
    };
  }
  pp::Graphics2D bound() {
    pp::Graphics2D graphics(browser.instance(handle), kSize, true);
    EXPECT_TRUE(browser.instance(handle)->BindGraphics(graphics));
    return graphics;
  }
  // Flushes and waits until the flush has completed, which needs no page.
  void flushed(pp::Graphics2D& graphics, const Pixel& pixel) {
    const std::size_t before = done.runs();
    ASSERT_EQ(flush(graphics, pixel), PP_OK_COMPLETIONPENDING);
    ASSERT_TRUE(pumpUntil([&] { return done.runs() == before + 1; }));
  }
  // Reads the next message, a frame, and draws it on the page's canvas,
  // which must then show the surface last flushed.
  pagemodel::Frame drawNext(PageClient& page, pagemodel::Canvas& canvas) {
    pagemodel::Frame frame;
    const auto message = page.read();
    EXPECT_TRUE(message.has_value() && !message->text);
    if (!message || message->text) return frame;
    const std::string why = pagemodel::draw(
        reinterpret_cast<const std::uint8_t*>(message->data.data()), message->data.size(),
        &canvas, &frame);
    EXPECT_EQ(why, "");
    EXPECT_TRUE(canvas == pagemodel::canvasOf(browser.lastSurface(handle)))
        << "the page does not show the last surface";
    return frame;
  }
  // The next message is the text `marker` posted now: no frame came first.
  void expectNoFrame(PageClient& page, const std::string& marker) {
    bridge.onMessage(pp::Var(marker));
    const auto next = page.read();
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->text);
    EXPECT_EQ(next->data, marker);
  }

  const pp::Size kSize{5, 3};
  support::RecordingCallback done;
};

TEST_F(BridgeFlushTest, AFlushCompletesOnceItsSurfaceHasLeft) {
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(100));
  EXPECT_EQ(done.results(), std::vector<std::int32_t>{PP_OK});
  EXPECT_EQ(done.offMainThread(), 0);
  pagemodel::Canvas canvas;
  EXPECT_TRUE(drawNext(*page, canvas).whole);

  // While the page draws, the next surface waits with its flush.
  ASSERT_EQ(flush(graphics, counting(100, {{2, 1}})), PP_OK_COMPLETIONPENDING);
  expectNoFrame(*page, "not yet");
  browser.pumpUntilIdle();
  EXPECT_EQ(done.runs(), 1u);
  page->sendBinary(kDrawn);
  const pagemodel::Frame second = drawNext(*page, canvas);
  EXPECT_FALSE(second.whole);
  EXPECT_EQ(second.rects, std::vector<pp::Rect>{pp::Rect(2, 1, 1, 1)});
  ASSERT_TRUE(pumpUntil([&] { return done.runs() == 2; }));
}

TEST_F(BridgeFlushTest, SurfacesFlushedWhileAFrameIsOutFoldIntoOneMessageOfTheLatest) {
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(1));
  pagemodel::Canvas canvas;
  drawNext(*page, canvas);
  // Surfaces offered to the page one after another while the first is out
  // (more than the plug-in's one flush in flight would give): each that is
  // replaced completes, the last waits to be sent.
  std::vector<int> completed(3, 0);
  const std::vector<std::vector<pp::Point>> changes = {{{0, 0}, {4, 2}}, {{0, 0}}, {{4, 2}, {1, 1}}};
  pp::Surface last;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    last = pagemodel::surface(5, 3, 20, PP_IMAGEDATAFORMAT_BGRA_PREMUL, counting(1, changes[i]));
    bridge.onFlush(last, pp::FlushCompletion([&completed, i, this] {
                     ++completed[i];
                     browser.loop().wakeUp();
                   }));
  }
  expectNoFrame(*page, "still out");
  EXPECT_EQ(completed, (std::vector<int>{1, 1, 0}));
  page->sendBinary(kDrawn);
  // From what the page shows to the last surface ((0, 0) changed and back).
  const auto message = page->read();
  ASSERT_TRUE(message.has_value());
  pagemodel::Frame folded;
  ASSERT_EQ(pagemodel::draw(reinterpret_cast<const std::uint8_t*>(message->data.data()),
                            message->data.size(), &canvas, &folded),
            "");
  EXPECT_TRUE(canvas == pagemodel::canvasOf(last));
  EXPECT_FALSE(folded.whole);
  EXPECT_EQ(folded.rects, (std::vector<pp::Rect>{pp::Rect(1, 1, 1, 1), pp::Rect(4, 2, 1, 1)}));
  ASSERT_TRUE(pumpUntil([&] { return completed[2] == 1; }));
  page->sendBinary(kDrawn);
  expectNoFrame(*page, "nothing more");

  // A surface that changed nothing sends nothing, and completes.
  bridge.onFlush(last, pp::FlushCompletion([&completed, this] {
                   ++completed[0];
                   browser.loop().wakeUp();
                 }));
  expectNoFrame(*page, "unchanged");
  ASSERT_TRUE(pumpUntil([&] { return completed[0] == 2; }));
}

TEST_F(BridgeFlushTest, APageThatConnectsOrAsksGetsTheWholePicture) {
  pp::Graphics2D graphics = bound();
  // No page yet: flushes complete, a display's frame after they came.
  const auto start = std::chrono::steady_clock::now();
  flushed(graphics, counting(1));
  EXPECT_GE(std::chrono::steady_clock::now() - start,
            std::chrono::milliseconds(web::Bridge::kIdleFrameMs));
  flushed(graphics, counting(2));
  auto page = openPage();
  pagemodel::Canvas canvas;
  EXPECT_TRUE(drawNext(*page, canvas).whole);
  page->sendBinary(kDrawn);

  // Asked for while nothing is out: sent at once.
  page->sendBinary(std::string(1, static_cast<char>(web::Bridge::kReportWhole)));
  EXPECT_TRUE(drawNext(*page, canvas).whole);
  page->sendBinary(kDrawn);
  // Asked for while a frame is out: the next message.
  flushed(graphics, counting(2, {{3, 0}}));
  EXPECT_FALSE(drawNext(*page, canvas).whole);
  page->sendBinary(std::string(1, static_cast<char>(web::Bridge::kReportWhole)));
  expectNoFrame(*page, "out");
  page->sendBinary(kDrawn);
  EXPECT_TRUE(drawNext(*page, canvas).whole);

  // A page that comes back gets it whole, with no new flush; one that goes
  // while a flush waits for it lets the flush complete.
  ASSERT_EQ(flush(graphics, counting(3)), PP_OK_COMPLETIONPENDING);
  const std::size_t before = logCount();
  page.reset();
  ASSERT_TRUE(pumpUntil([&] { return logCount() > before && done.runs() == 4; }));
  page = openPage();
  canvas = pagemodel::Canvas();
  EXPECT_TRUE(drawNext(*page, canvas).whole);

  // A stopped bridge lets every flush complete.
  bridge.stop();
  flushed(graphics, counting(4));
}

}  // namespace
