#include "web/Bridge.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <condition_variable>
#include <cstddef>
#include <cstdint>
#include <future>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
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
using std::chrono::milliseconds;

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

// A plain loopback connection to the bridge: one descriptor and no event
// loop of its own, so that it can be made with hardly any descriptors left.
class Raw {
 public:
  explicit Raw(std::uint16_t port) : fd_(::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0)) {
    if (fd_ < 0) return;
    timeval timeout{kPatienceMs / 1000, 0};
    ::setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &timeout, sizeof timeout);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(port);
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd_, reinterpret_cast<const sockaddr*>(&to), sizeof to) != 0) {
      ::close(fd_);
      fd_ = -1;
    }
  }
  ~Raw() {
    if (fd_ >= 0) ::close(fd_);
  }
  Raw(const Raw&) = delete;
  Raw& operator=(const Raw&) = delete;

  bool connected() const { return fd_ >= 0; }
  void send(const std::string& bytes) {
    ASSERT_EQ(::send(fd_, bytes.data(), bytes.size(), MSG_NOSIGNAL),
              static_cast<ssize_t>(bytes.size()));
  }
  // What arrives until it holds `until` (empty: until the end); `closed`
  // says whether the bridge closed the connection meanwhile.
  std::string receive(const std::string& until, bool* closed) {
    std::string got;
    *closed = false;
    char chunk[4096];
    while (until.empty() || got.find(until) == std::string::npos) {
      const ssize_t n = ::recv(fd_, chunk, sizeof chunk, 0);
      if (n <= 0) {
        *closed = n == 0 || errno == ECONNRESET;
        break;
      }
      got.append(chunk, static_cast<std::size_t>(n));
    }
    return got;
  }

 private:
  int fd_;
};

class BridgeTest : public testing::Test {
 protected:
  void SetUp() override {
    script.onMessage = [](support::ScriptedInstance& instance, const pp::Var& message) {
      instance.PostMessage(pp::Var("echo " + message.AsString()));
    };
    ASSERT_TRUE(browser.loadModule([this] { return new support::ScriptedModule(script); }));
    bridge = std::make_unique<web::Bridge>(browser, files(), web::Token::generate(),
                                           [this](const std::string& line) {
                                             {
                                               std::lock_guard<std::mutex> lock(logMutex);
                                               logLines.push_back(line);
                                             }
                                             logged_.notify_all();
                                             browser.loop().wakeUp();
                                           },
                                           limits);
    bridge->setPlacer(placer);
    bridge->setTrace(trace);
    std::string error;
    ASSERT_TRUE(bridge->start(&error)) << error;
    script.log.clear();
  }
  void TearDown() override {
    bridge->stop();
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
    return loggedLocked(text);
  }
  // Waits for such a line without running the loop.
  bool waitLogged(const std::string& text) {
    std::unique_lock<std::mutex> lock(logMutex);
    return logged_.wait_for(lock, milliseconds(kPatienceMs), [&] { return loggedLocked(text); });
  }
  std::size_t logCount() {
    std::lock_guard<std::mutex> lock(logMutex);
    return logLines.size();
  }
  // The page messages and view changes that reached an instance after
  // set-up, as "message ..." and "view ..." lines.
  std::vector<std::string> instanceSaw() {
    browser.pumpUntilIdle();
    return sawSoFar();
  }
  // The same without running the loop.
  std::vector<std::string> sawSoFar() const {
    std::vector<std::string> saw;
    for (const std::string& line : script.log) {
      if (line.rfind("message ", 0) == 0 || line.rfind("view ", 0) == 0) saw.push_back(line);
    }
    return saw;
  }
  // Whether the script's log has this line.
  bool scriptLogged(const std::string& line) {
    return std::find(script.log.begin(), script.log.end(), line) != script.log.end();
  }
  // A page that has upgraded with the right token, its instance made.
  std::unique_ptr<PageClient> openPage() {
    auto page = std::make_unique<PageClient>(bridge->port());
    EXPECT_TRUE(page->open(bridge->token().hex()));
    EXPECT_TRUE(pumpUntil([&] { return bridge->instance() != 0; }));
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

  web::Bridge::Limits limits;  // derived fixtures shorten them
  web::FramePlacer* placer = nullptr;  // derived fixtures set one
  web::FrameTrace* trace = nullptr;    // likewise
  support::ModuleScript script;
  browser::Browser browser;
  std::mutex logMutex;
  std::condition_variable logged_;
  std::vector<std::string> logLines;
  std::unique_ptr<web::Bridge> bridge;

 private:
  bool loggedLocked(const std::string& text) const {
    for (const std::string& line : logLines) {
      if (line.find(text) != std::string::npos) return true;
    }
    return false;
  }
};

TEST_F(BridgeTest, ListensOnLoopbackWithTheTokenInTheFragment) {
  EXPECT_NE(bridge->port(), 0);
  EXPECT_EQ(bridge->url(),
            "http://127.0.0.1:" + std::to_string(bridge->port()) + "/#" + bridge->token().hex());
  EXPECT_EQ(bridge->token().hex().size(), 64u);
  EXPECT_NE(web::Token::generate().hex(), bridge->token().hex());
}

TEST_F(BridgeTest, UpgradeIsGrantedOnlyToThePageOfferingTheTokenFromItsOwnOrigin) {
  const std::string token = bridge->token().hex();
  std::string wrong = token;
  wrong[10] = wrong[10] == 'a' ? 'b' : 'a';
  PageClient probe(bridge->port());
  const std::string host = probe.host();
  const std::string origin = probe.origin();
  const std::string path = PageClient::kPath;
  const std::string offered = PageClient::protocols(token);
  using Fields = std::vector<std::string>;
  struct Case {
    const char* name;
    std::string target;
    Fields protocols;  // one Sec-WebSocket-Protocol field each
    std::string origin;
    std::string host;
    const char* line;  // the refusal's reason; null when upgraded
  };
  const Case cases[] = {
      {"right token, own Origin", path, {offered}, origin, host, nullptr},
      {"token first, no spaces", path, {"token." + token + ",bridge"}, origin, host, nullptr},
      {"in two fields", path, {"bridge", "token." + token}, origin, host, nullptr},
      {"wrong token", path, {PageClient::protocols(wrong)}, origin, host, "wrong token"},
      {"token one short", path, {PageClient::protocols(token.substr(1))}, origin, host,
       "wrong token"},
      {"empty token", path, {PageClient::protocols("")}, origin, host, "wrong token"},
      {"token without its prefix", path, {"bridge, " + token}, origin, host, "missing token"},
      {"no protocols", path, {}, origin, host, "missing token"},
      {"two tokens", path, {offered + ", token." + wrong}, origin, host, "more than one token"},
      {"no bridge protocol", path, {"token." + token}, origin, host, "no bridge protocol"},
      {"token in the URL", path + "?token=" + token, {"bridge"}, origin, host,
       "a query in the socket's address"},
      {"token in the URL too", path + "?token=" + token, {offered}, origin, host,
       "a query in the socket's address"},
      {"foreign Origin", path, {offered}, "http://127.0.0.1:1", host, "foreign Origin"},
      {"Origin by name", path, {offered}, "http://localhost:" + std::to_string(bridge->port()),
       host, "foreign Origin"},
      {"no Origin", path, {offered}, "", host, "no Origin"},
      {"another Host", path, {offered}, origin, "localhost:" + std::to_string(bridge->port()),
       "wrong Host"},
      {"unknown path", "/other", {offered}, origin, host, "unknown path"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::size_t before = logCount();
    const auto response =
        PageClient::upgrade(bridge->port(), c.target, c.origin, c.host, c.protocols);
    ASSERT_TRUE(response.has_value());
    if (c.line != nullptr) {
      EXPECT_EQ(response->result_int(), 403u);
      EXPECT_EQ(logCount(), before + 1);
      EXPECT_EQ(lastLine(), std::string("web bridge: upgrade refused (") + c.line + ")");
      EXPECT_EQ((*response)[boost::beast::http::field::cache_control], "no-store");
    } else {
      EXPECT_EQ(response->result_int(), 101u);
      // The bridge answers with its own protocol, never echoing the token.
      EXPECT_EQ((*response)[boost::beast::http::field::sec_websocket_protocol], "bridge");
      // That page has gone already.
      EXPECT_TRUE(pumpUntil([&] { return logCount() == before + 1 && bridge->instance() == 0; }));
      EXPECT_NE(lastLine().find("page closed"), std::string::npos) << lastLine();
    }
  }
  EXPECT_TRUE(instanceSaw().empty());
  // The right page works.
  auto page = openPage();
  EXPECT_EQ(page->protocol(), "bridge");
  page->sendText("hello");
  EXPECT_TRUE(pumpUntil([&] { return !sawSoFar().empty(); }));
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
  PageClient probe(bridge->port());
  const auto second =
      PageClient::upgrade(bridge->port(), PageClient::kPath, probe.origin(), probe.host(),
                          {PageClient::protocols(bridge->token().hex())});
  ASSERT_TRUE(second.has_value());
  EXPECT_EQ(second->result_int(), 403u);
  EXPECT_TRUE(logged("upgrade refused (a page is connected already)"));

  // The first still works.
  first->sendText("one");
  ASSERT_TRUE(pumpUntil([&] { return !sawSoFar().empty(); }));
  browser.pumpUntilIdle();
  EXPECT_EQ(first->read()->data, "echo one");

  // Once it has gone, a reloaded page may connect.
  first.reset();
  ASSERT_TRUE(pumpUntil([&] { return logged("page closed"); }));
  openPage();
}

// As a browser makes an instance per page and destroys it with the tab.
TEST_F(BridgeTest, EachPageHasItsOwnInstanceThatGoesWithIt) {
  auto first = openPage();
  const PP_Instance one = bridge->instance();
  EXPECT_TRUE(scriptLogged("Init " + std::to_string(one)));
  first->sendText("to one");
  ASSERT_TRUE(pumpUntil([&] { return sawSoFar().size() == 1; }));
  browser.pumpUntilIdle();
  EXPECT_EQ(first->read()->data, "echo to one");
  first.reset();
  ASSERT_TRUE(pumpUntil([&] { return scriptLogged("~instance " + std::to_string(one)); }));
  EXPECT_EQ(bridge->instance(), 0);
  EXPECT_EQ(browser.instance(one), nullptr);

  auto second = openPage();
  const PP_Instance two = bridge->instance();
  EXPECT_NE(two, one);
  second->sendText("to two");
  ASSERT_TRUE(pumpUntil([&] { return sawSoFar().size() == 2; }));
  browser.pumpUntilIdle();
  EXPECT_EQ(second->read()->data, "echo to two");
  EXPECT_EQ(instanceSaw(), (std::vector<std::string>{"message to one", "message to two"}));

  // The bridge's end ends the page's instance too.
  bridge->stop();
  EXPECT_TRUE(scriptLogged("~instance " + std::to_string(two)));
  EXPECT_EQ(browser.instance(two), nullptr);
}

// What an instance posted just before its page went never reaches the next
// page, even when that page is in before the loop has run.
TEST_F(BridgeTest, AGoneInstanceReachesNoLaterPage) {
  auto first = openPage();
  const PP_Instance one = bridge->instance();
  browser.instance(one)->PostMessage(pp::Var("late"));
  first.reset();
  ASSERT_TRUE(waitLogged("page closed"));
  auto second = std::make_unique<PageClient>(bridge->port());
  ASSERT_TRUE(second->open(bridge->token().hex()));
  ASSERT_TRUE(pumpUntil([&] { return bridge->instance() != 0 && bridge->instance() != one; }));
  browser.instance(bridge->instance())->PostMessage(pp::Var("fresh"));
  browser.pumpUntilIdle();
  const auto message = second->read();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->data, "fresh");
}

TEST_F(BridgeTest, ServesThePageFilesByGetOnlyWithItsHeaders) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge->port()) + "\r\n";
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
       "POST /bridge?token=" + bridge->token().hex() + " HTTP/1.1\r\n" + host +
           "Connection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nContent-Length: 0\r\n\r\n",
       405, "GET only\n"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto response = PageClient::request(bridge->port(), c.request);
    ASSERT_TRUE(response.has_value());
    EXPECT_EQ(response->result_int(), c.status);
    EXPECT_EQ(response->body(), c.body);
    EXPECT_EQ((*response)[boost::beast::http::field::cache_control], "no-store");
    EXPECT_EQ((*response)["Referrer-Policy"], "no-referrer");
    const std::string policy((*response)["Content-Security-Policy"]);
    EXPECT_NE(policy.find("script-src 'self'"), std::string::npos) << policy;
    EXPECT_NE(policy.find("connect-src ws://127.0.0.1:" + std::to_string(bridge->port())),
              std::string::npos)
        << policy;
    EXPECT_NE(policy.find("frame-ancestors 'none'"), std::string::npos) << policy;
  }
  EXPECT_TRUE(instanceSaw().empty());
}

TEST_F(BridgeTest, HugeHeadersCloseTheConnection) {
  const std::string host = "Host: 127.0.0.1:" + std::to_string(bridge->port()) + "\r\n";
  const std::string filler = "X-Filler: " + std::string(web::Bridge::kMaxHeaderBytes, 'a') + "\r\n";
  EXPECT_FALSE(PageClient::request(bridge->port(), "GET / HTTP/1.1\r\n" + host + filler + "\r\n")
                   .has_value());
  EXPECT_TRUE(pumpUntil([&] { return logged("request refused (headers too large)"); }));
  // Just under the limit is served.
  const std::string some = "X-Filler: " + std::string(web::Bridge::kMaxHeaderBytes / 2, 'a') + "\r\n";
  const auto response = PageClient::request(bridge->port(), "GET / HTTP/1.1\r\n" + host + some + "\r\n");
  ASSERT_TRUE(response.has_value());
  EXPECT_EQ(response->result_int(), 200u);
}

TEST_F(BridgeTest, TextMessagesPassBothWaysOneToOneInOrder) {
  auto page = openPage();
  const std::vector<std::string> sent = {"{\"request\":\"a\"}", "", "second", "\xc3\xa9t\xc3\xa9",
                                         std::string(web::Bridge::kMaxTextBytes, 'x')};
  for (const std::string& text : sent) page->sendText(text);
  ASSERT_TRUE(pumpUntil([&] { return sawSoFar().size() == sent.size(); }));
  browser.pumpUntilIdle();
  const std::vector<std::string> saw = sawSoFar();
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_EQ(saw[i], "message " + sent[i]) << i;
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
  ASSERT_TRUE(pumpUntil([&] { return sawSoFar().size() == 2; }));
  EXPECT_EQ(sawSoFar(), (std::vector<std::string>{"view 0,0 800x600", "view 5,-7 0x0"}));
}

// What a page sent as it went (a key, a clipboard text, a disconnect, its
// view) all reaches its instance, in order, before the instance goes with
// the page, whether the tab closes its socket or the connection drops.
TEST_F(BridgeTest, WhatAPageSentAsItWentReachesItsInstanceBeforeItGoes) {
  struct Sent {
    bool report;  // a binary report, else a text
    std::string payload;
    std::string saw;  // the instance's line for it
  };
  const auto text = [](const std::string& payload) {
    return Sent{false, payload, "message " + payload};
  };
  const Sent key = text(R"({"request":"sendKeyEvent","id":7,"args":[3,65,1]})");
  const Sent clipboard = text(R"({"request":"sendClipboardText","id":8,"args":["copied"]})");
  const Sent disconnect = text(R"({"request":"disconnect","id":9,"args":[]})");
  const Sent view{true, viewReport(0, 0, 800, 600), "view 0,0 800x600"};
  struct Case {
    const char* name;
    std::vector<Sent> sent;
    bool closeFrame;  // closed as a tab closes, else the connection dropped
  };
  const Case cases[] = {
      {"texts, then a close", {key, clipboard, disconnect}, true},
      {"texts, then the connection drops", {key, clipboard, disconnect}, false},
      {"a view report last", {key, view}, true},
      {"a view report between texts", {clipboard, view, disconnect}, false},
      {"a view report alone", {view}, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    {
      std::lock_guard<std::mutex> lock(logMutex);
      logLines.clear();
    }
    auto page = openPage();
    const PP_Instance instance = bridge->instance();
    const std::size_t before = script.log.size();
    std::vector<std::string> expected;
    for (const Sent& sent : c.sent) {
      if (sent.report) {
        page->sendBinary(sent.payload);
      } else {
        page->sendText(sent.payload);
      }
      expected.push_back(sent.saw);
    }
    if (c.closeFrame) page->close();
    page.reset();
    // The bridge has read everything and seen the close before the loop runs.
    ASSERT_TRUE(waitLogged("page closed"));
    ASSERT_TRUE(pumpUntil([&] { return bridge->instance() == 0; }));
    browser.pumpUntilIdle();
    expected.push_back("~instance " + std::to_string(instance));
    EXPECT_EQ(std::vector<std::string>(script.log.begin() + static_cast<std::ptrdiff_t>(before),
                                       script.log.end()),
              expected);
  }
}

class BridgeFlushTest : public BridgeTest {
 protected:
  using Pixel = std::function<std::uint32_t(std::int32_t, std::int32_t)>;

  // A 5 x 3 surface of the page's instance, of `pixel`'s words, flushed.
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
  // A surface bound to the page's instance.
  pp::Graphics2D bound() {
    handle = bridge->instance();
    pp::Graphics2D graphics(browser.instance(handle), kSize, true);
    EXPECT_TRUE(browser.instance(handle)->BindGraphics(graphics));
    return graphics;
  }
  // Flushes and waits until the flush has completed.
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
    bridge->onMessage(pp::Var(marker));
    const auto next = page.read();
    ASSERT_TRUE(next.has_value());
    EXPECT_TRUE(next->text);
    EXPECT_EQ(next->data, marker);
  }

  const pp::Size kSize{5, 3};
  support::RecordingCallback done;
  PP_Instance handle = 0;  // the instance of the last bound surface
};

TEST_F(BridgeFlushTest, AFlushCompletesOnceTheBridgeHasItsSurfaceAndTheLatestLeavesNext) {
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(100));
  EXPECT_EQ(done.results(), std::vector<std::int32_t>{PP_OK});
  EXPECT_EQ(done.offMainThread(), 0);
  pagemodel::Canvas canvas;
  EXPECT_TRUE(drawNext(*page, canvas).whole);

  // While the page shows it, the plug-in goes on painting: each flush
  // completes, and only the last surface leaves once the page is ready.
  flushed(graphics, counting(100, {{2, 1}}));
  flushed(graphics, counting(100, {{2, 1}, {4, 0}}));
  expectNoFrame(*page, "not yet");
  page->sendBinary(kDrawn);
  // (drawNext checks that the page then shows the last surface.)
  EXPECT_FALSE(drawNext(*page, canvas).whole);
  EXPECT_EQ(done.results(), std::vector<std::int32_t>(3, PP_OK));
}

TEST_F(BridgeFlushTest, SurfacesFlushedWhileAFrameIsOutFoldIntoOneMessageOfTheLatest) {
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(1));
  pagemodel::Canvas canvas;
  drawNext(*page, canvas);
  // Surfaces offered to the page one after another while the first is out
  // (the plug-in paints on): each completes, the last is the one sent.
  std::vector<int> completed(3, 0);
  const std::vector<std::vector<pp::Point>> changes = {{{0, 0}, {4, 2}}, {{0, 0}}, {{4, 2}, {1, 1}}};
  pp::Surface last;
  for (std::size_t i = 0; i < changes.size(); ++i) {
    last = pagemodel::surface(5, 3, 20, PP_IMAGEDATAFORMAT_BGRA_PREMUL, counting(1, changes[i]));
    bridge->onFlush(last, pp::FlushCompletion([&completed, i, this] {
                      ++completed[i];
                      browser.loop().wakeUp();
                    }));
  }
  expectNoFrame(*page, "still out");
  ASSERT_TRUE(pumpUntil([&] { return completed == std::vector<int>{1, 1, 1}; }));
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
  page->sendBinary(kDrawn);
  expectNoFrame(*page, "nothing more");

  // A surface that changed nothing sends nothing, and completes.
  bridge->onFlush(last, pp::FlushCompletion([&completed, this] {
                    ++completed[0];
                    browser.loop().wakeUp();
                  }));
  expectNoFrame(*page, "unchanged");
  ASSERT_TRUE(pumpUntil([&] { return completed[0] == 2; }));
}

TEST_F(BridgeFlushTest, APageGetsTheWholePictureFirstAndWhenItAsks) {
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(1));
  pagemodel::Canvas canvas;
  EXPECT_TRUE(drawNext(*page, canvas).whole);
  page->sendBinary(kDrawn);

  // Asked for while nothing is out: sent at once.
  page->sendBinary(std::string(1, static_cast<char>(web::Bridge::kReportWhole)));
  EXPECT_TRUE(drawNext(*page, canvas).whole);
  page->sendBinary(kDrawn);
  // Asked for while a frame is out: the next message.
  flushed(graphics, counting(1, {{3, 0}}));
  EXPECT_FALSE(drawNext(*page, canvas).whole);
  page->sendBinary(std::string(1, static_cast<char>(web::Bridge::kReportWhole)));
  expectNoFrame(*page, "out");
  page->sendBinary(kDrawn);
  EXPECT_TRUE(drawNext(*page, canvas).whole);
}

TEST_F(BridgeFlushTest, FlushesCompleteWhateverThePageDoes) {
  // A page that leaves with a frame out and a newer surface unsent: every
  // flush has completed, and the instance goes.
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(1));
  flushed(graphics, counting(2));
  page.reset();
  ASSERT_TRUE(pumpUntil([&] { return bridge->instance() == 0; }));

  // And a bridge that stops does too; the next page's instance starts with
  // a whole picture.
  page = openPage();
  graphics = bound();
  flushed(graphics, counting(3));
  pagemodel::Canvas canvas;
  EXPECT_TRUE(drawNext(*page, canvas).whole);
  ASSERT_EQ(flush(graphics, counting(4)), PP_OK_COMPLETIONPENDING);
  bridge->stop();
  ASSERT_TRUE(pumpUntil([&] { return done.runs() == 4; }));
  EXPECT_EQ(done.results(), (std::vector<std::int32_t>(4, PP_OK)));
}

// A trace that notes each mark as "event flush message", from either
// thread, and wakes the loop that waits for it.
class NotingTrace : public web::FrameTrace {
 public:
  explicit NotingTrace(pp::MainLoop& loop) : loop_(loop) {}
  void mark(Event event, std::uint64_t flush, std::uint64_t message) override {
    static const char* const kNames[] = {"flushed", "taken", "sent", "written", "shown"};
    {
      std::lock_guard<std::mutex> lock(mutex_);
      marks_.push_back(std::string(kNames[static_cast<int>(event)]) + " " +
                       std::to_string(flush) + " " + std::to_string(message));
    }
    loop_.wakeUp();
  }
  std::vector<std::string> marks() {
    std::lock_guard<std::mutex> lock(mutex_);
    return marks_;
  }

 private:
  pp::MainLoop& loop_;
  std::mutex mutex_;
  std::vector<std::string> marks_;
};

class BridgeTraceTest : public BridgeFlushTest {
 protected:
  BridgeTraceTest() { trace = &noting; }
  NotingTrace noting{browser.loop()};
};

TEST_F(BridgeTraceTest, EachFramesMomentsAreMarkedWithItsFlushAndMessage) {
  auto page = openPage();
  pp::Graphics2D graphics = bound();
  pagemodel::Canvas canvas;
  flushed(graphics, counting(1));
  drawNext(*page, canvas);
  // Written is marked once the socket took the message; the page has read it.
  ASSERT_TRUE(pumpUntil([&] { return noting.marks().size() == 4; }));
  page->sendBinary(kDrawn);
  ASSERT_TRUE(pumpUntil([&] { return noting.marks().size() == 5; }));
  // Two flushes while nothing is out: the second's surface changed nothing
  // and makes no message.
  flushed(graphics, counting(1, {{1, 1}}));
  drawNext(*page, canvas);
  page->sendBinary(kDrawn);
  ASSERT_TRUE(pumpUntil([&] { return noting.marks().size() == 10; }));
  flushed(graphics, counting(1, {{1, 1}}));
  ASSERT_TRUE(pumpUntil([&] { return noting.marks().size() == 12; }));
  EXPECT_EQ(noting.marks(),
            (std::vector<std::string>{"flushed 1 0", "taken 1 0", "sent 1 1", "written 0 1",
                                      "shown 0 1", "flushed 2 0", "taken 2 0", "sent 2 2",
                                      "written 0 2", "shown 0 2", "flushed 3 0", "taken 3 0"}));
  // A page that comes later numbers its messages afresh; flushes go on.
  page.reset();
  ASSERT_TRUE(pumpUntil([&] { return bridge->instance() == 0; }));
  page = openPage();
  graphics = bound();
  flushed(graphics, counting(5));
  pagemodel::Canvas second;
  drawNext(*page, second);
  ASSERT_TRUE(pumpUntil([&] { return noting.marks().size() == 16; }));
  const std::vector<std::string> marks = noting.marks();
  ASSERT_EQ(marks.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(marks.begin() + 12, marks.end()),
            (std::vector<std::string>{"flushed 4 0", "taken 4 0", "sent 4 1", "written 0 1"}));
}

// A placer that says what it was told and places as it is told.
class ScriptedPlacer : public web::FramePlacer {
 public:
  void instanceMade() override { calls.push_back("instance made"); }
  void posted(const pp::Var& message) override { calls.push_back("posted " + message.AsString()); }
  web::FramePlacement place(const pp::Size& size) override {
    calls.push_back("place " + std::to_string(size.width()) + "x" +
                    std::to_string(size.height()));
    return next;
  }
  std::vector<std::string> calls;
  web::FramePlacement next;
};

class BridgePlacementTest : public BridgeFlushTest {
 protected:
  BridgePlacementTest() { placer = &scripted; }
  ScriptedPlacer scripted;
};

TEST_F(BridgePlacementTest, EachFrameCarriesItsSurfacesPlacementANewOneWithTheWholePicture) {
  auto page = openPage();
  EXPECT_EQ(scripted.calls, std::vector<std::string>{"instance made"});
  page->sendText("size");
  ASSERT_TRUE(pumpUntil([&] { return scripted.calls.size() == 2; }));
  browser.pumpUntilIdle();
  ASSERT_TRUE(page->read().has_value());
  EXPECT_EQ(scripted.calls.back(), "posted echo size");

  const web::FramePlacement first{1, 0, 3, 3, 4, 4};
  scripted.next = first;
  pp::Graphics2D graphics = bound();
  flushed(graphics, counting(1));
  EXPECT_EQ(scripted.calls.back(), "place 5x3");
  pagemodel::Canvas canvas;
  pagemodel::Frame frame = drawNext(*page, canvas);
  EXPECT_TRUE(frame.whole);
  EXPECT_TRUE(frame.placement == first);
  page->sendBinary(kDrawn);
  // The same placement: only what changed.
  flushed(graphics, counting(1, {{2, 2}}));
  frame = drawNext(*page, canvas);
  EXPECT_FALSE(frame.whole);
  EXPECT_TRUE(frame.placement == first);
  page->sendBinary(kDrawn);
  // The desktop's size became known after its picture was painted: the same
  // pixels again go whole with the new placement.
  web::FramePlacement second = first;
  second.desktopWidth = 6;
  scripted.next = second;
  flushed(graphics, counting(1, {{2, 2}}));
  frame = drawNext(*page, canvas);
  EXPECT_TRUE(frame.whole);
  EXPECT_TRUE(frame.placement == second);
  page->sendBinary(kDrawn);
  flushed(graphics, counting(1, {{2, 2}}));
  expectNoFrame(*page, "unchanged");

  // The next page's instance starts with nothing known.
  page.reset();
  ASSERT_TRUE(pumpUntil([&] { return bridge->instance() == 0; }));
  scripted.calls.clear();
  page = openPage();
  EXPECT_EQ(scripted.calls, std::vector<std::string>{"instance made"});
}

// The bridge with short waits, to be starved.
class BridgeLimitsTest : public BridgeTest {
 protected:
  static constexpr milliseconds kDeadline{400};
  BridgeLimitsTest() {
    limits.upgradeDeadline = kDeadline;
    limits.maxWaiting = 8;
    limits.pageIdle = milliseconds(400);
    limits.acceptRetryFirst = milliseconds(20);
    limits.acceptRetryMost = milliseconds(200);
  }
  std::string request(const std::string& path) const {
    return "GET " + path + " HTTP/1.1\r\nHost: 127.0.0.1:" + std::to_string(bridge->port()) +
           "\r\n\r\n";
  }
  // The page's upgrade request, whole.
  std::string upgradeRequest() const {
    const std::string own = "127.0.0.1:" + std::to_string(bridge->port());
    return "GET /bridge HTTP/1.1\r\nHost: " + own + "\r\nOrigin: http://" + own +
           "\r\nConnection: Upgrade\r\nUpgrade: websocket\r\nSec-WebSocket-Version: 13\r\n"
           "Sec-WebSocket-Key: dGhlIHNhbXBsZSBub25jZQ==\r\nSec-WebSocket-Protocol: " +
           PageClient::protocols(bridge->token().hex()) + "\r\n\r\n";
  }
};

TEST_F(BridgeLimitsTest, AConnectionNotUpgradedInTimeIsClosedByTheDeadline) {
  const std::string page = "<!doctype html><p>page</p>";
  const std::string upgrade = upgradeRequest();
  struct Case {
    const char* name;
    std::string sent;
    std::string answer;  // what comes before the close
  };
  const Case cases[] = {
      {"says nothing", "", ""},
      {"half a request line", "GET / HT", ""},
      {"headers never end", request("/").substr(0, request("/").size() - 2), ""},
      {"an upgrade never ended", upgrade.substr(0, upgrade.size() - 2), ""},
      {"a file, then idle", request("/"), page},
      {"files, one a little slower", request("/") + request("/page.js").substr(0, 10), page},
  };
  // All at once: each has its own deadline from its accept.
  std::vector<std::unique_ptr<Raw>> connections;
  std::vector<std::chrono::steady_clock::time_point> opened;
  for (const Case& c : cases) {
    opened.push_back(std::chrono::steady_clock::now());
    connections.push_back(std::make_unique<Raw>(bridge->port()));
    ASSERT_TRUE(connections.back()->connected());
    connections.back()->send(c.sent);
  }
  for (std::size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(cases[i].name);
    bool closed = false;
    const std::string got = connections[i]->receive("", &closed);
    EXPECT_TRUE(closed);
    EXPECT_GE(std::chrono::steady_clock::now() - opened[i], kDeadline);
    EXPECT_EQ(got.substr(got.empty() ? 0 : got.size() - cases[i].answer.size()), cases[i].answer);
  }
  // Closed without a line each: idle browser sockets end so too.
  EXPECT_EQ(logCount(), 0u) << lastLine();

  // The upgraded page is past the deadline: it stays while it answers
  // pings, over twice its idle time.
  auto open = openPage();
  auto reading = std::async(std::launch::async, [&] { return open->read(); });
  ASSERT_TRUE(open->waitForPings(4));
  browser.instance(bridge->instance())->PostMessage(pp::Var("still here"));
  browser.pumpUntilIdle();
  const auto message = reading.get();
  ASSERT_TRUE(message.has_value());
  EXPECT_EQ(message->data, "still here");

  // One that stops answering is closed, and its instance goes.
  const PP_Instance instance = bridge->instance();
  ASSERT_TRUE(pumpUntil([&] { return logged("page closed (no answer to pings)"); }));
  ASSERT_TRUE(pumpUntil([&] { return bridge->instance() == 0; }));
  EXPECT_EQ(browser.instance(instance), nullptr);
}

TEST_F(BridgeLimitsTest, BeyondTheCapNewConnectionsAreRefusedUntilTheDeadlineFreesThem) {
  // Connections take every place, each having been served.
  std::vector<std::unique_ptr<Raw>> held;
  for (std::size_t i = 0; i < limits.maxWaiting; ++i) {
    held.push_back(std::make_unique<Raw>(bridge->port()));
    held.back()->send(request("/"));
    bool closed = false;
    held.back()->receive("</p>", &closed);
    ASSERT_FALSE(closed);
  }
  // The next ones, the page's too, are closed unanswered, with one line.
  EXPECT_FALSE(PageClient::request(bridge->port(), request("/")).has_value());
  PageClient refused(bridge->port());
  EXPECT_FALSE(refused.open(bridge->token().hex()));
  EXPECT_EQ(lines(), std::vector<std::string>{
                         "web bridge: connection refused (8 connections are waiting for their "
                         "upgrade)"});

  // The deadline frees the places: the page gets in.
  for (auto& connection : held) {
    bool closed = false;
    connection->receive("", &closed);
    EXPECT_TRUE(closed);
  }
  openPage();
}

// Descriptors of this process, all taken but `spare`, given back on the way
// out with the limit as it was.
class DescriptorsTaken {
 public:
  explicit DescriptorsTaken(int spare) {
    ::getrlimit(RLIMIT_NOFILE, &before_);
    rlimit low = before_;
    low.rlim_cur = static_cast<rlim_t>(highestOpen() + 1 + 16);
    EXPECT_EQ(::prlimit(0, RLIMIT_NOFILE, &low, nullptr), 0);
    for (int fd; (fd = ::open("/dev/null", O_RDONLY | O_CLOEXEC)) >= 0;) taken_.push_back(fd);
    EXPECT_EQ(errno, EMFILE);
    giveBack(spare);
  }
  ~DescriptorsTaken() {
    giveBack(taken_.size());
    ::prlimit(0, RLIMIT_NOFILE, &before_, nullptr);
  }
  void giveBack(std::size_t count) {
    for (; count > 0 && !taken_.empty(); --count) {
      ::close(taken_.back());
      taken_.pop_back();
    }
  }

 private:
  static int highestOpen() {
    int highest = 2;
    for (int fd = 0; fd < 65536; ++fd) {
      if (::fcntl(fd, F_GETFD) != -1) highest = fd;
    }
    return highest;
  }

  rlimit before_{};
  std::vector<int> taken_;
};

double cpuSeconds() {
  rusage usage{};
  ::getrusage(RUSAGE_SELF, &usage);
  return static_cast<double>(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
         static_cast<double>(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

class BridgeDescriptorTest : public BridgeLimitsTest {
 protected:
  BridgeDescriptorTest() { limits.upgradeDeadline = milliseconds(1500); }
};

TEST_F(BridgeDescriptorTest, OutOfDescriptorsTheBridgeWaitsAndThePageGetsInOnceOneIsFree) {
  // Pages come and go first (the second ending the first's session object):
  // the sanitizers check each dynamic type once, with descriptors of their
  // own that will be missing below.
  for (int i = 0; i < 2; ++i) {
    openPage().reset();
    ASSERT_TRUE(pumpUntil([&] { return bridge->instance() == 0; }));
  }
  {
    std::lock_guard<std::mutex> lock(logMutex);
    logLines.clear();
  }

  // A connection that holds its place (and a descriptor) until the deadline.
  Raw holder(bridge->port());
  holder.send(request("/"));
  bool closed = false;
  holder.receive("</p>", &closed);
  ASSERT_FALSE(closed);

  std::optional<DescriptorsTaken> taken(std::in_place, 1);
  Raw page(bridge->port());  // the last descriptor: the bridge has none to accept it
  ASSERT_TRUE(page.connected());
  ASSERT_TRUE(waitLogged("web bridge: cannot accept (Too many open files)"));

  // Waiting, not spinning: a spinning accept loop takes a whole core.
  const auto start = std::chrono::steady_clock::now();
  const double cpuBefore = cpuSeconds();
  std::this_thread::sleep_for(milliseconds(500));  // the sample
  const double cpu = cpuSeconds() - cpuBefore;
  const double wall = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  EXPECT_LT(cpu, 0.2 * wall) << cpu << " s of CPU in " << wall << " s";
  // Said once, not at each try.
  EXPECT_EQ(lines(), std::vector<std::string>{"web bridge: cannot accept (Too many open files)"});

  // The deadline frees the holder's descriptor: the page is taken and upgraded.
  page.send(upgradeRequest());
  const std::string answer = page.receive("\r\n\r\n", &closed);
  EXPECT_EQ(answer.substr(0, 12), "HTTP/1.1 101") << answer;
  taken.reset();
  EXPECT_TRUE(pumpUntil([&] { return bridge->instance() != 0; }));
}

}  // namespace
