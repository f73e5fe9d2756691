// The page built into rfb-host --web: the files it serves with their types
// (the failure table's script among them, as the program writes it), and
// what the bridge's Content-Security-Policy and the browser test rely on in
// them: nothing inline (the policy blocks inline scripts, styles and
// handlers), server text never set as markup, every element the script
// looks up and every file the page links present, the elements and hooks
// the browser test drives named as agreed.
#include <gtest/gtest.h>

#include <regex>
#include <set>
#include <string>

#include "host/FailureText.h"
#include "host/WebPageFiles.h"

namespace {

const web::Bridge::Files& files() {
  static const web::Bridge::Files built = host::webPageFiles();
  return built;
}

const std::string& body(const std::string& path) {
  static const std::string none;
  const auto it = files().find(path);
  return it == files().end() ? none : it->second.body;
}

// Every first group of `pattern` in `text`.
std::set<std::string> matches(const std::string& text, const std::string& pattern) {
  std::set<std::string> found;
  const std::regex re(pattern);
  for (auto it = std::sregex_iterator(text.begin(), text.end(), re); it != std::sregex_iterator();
       ++it)
    found.insert((*it)[1].str());
  return found;
}

TEST(WebPageFiles, ServedWithTheirTypes) {
  const struct {
    const char* path;
    const char* type;
  } cases[] = {
      {"/", "text/html; charset=utf-8"},
      {"/page.css", "text/css; charset=utf-8"},
      {"/input.js", "text/javascript; charset=utf-8"},
      {"/status.js", "text/javascript; charset=utf-8"},
      {"/frames.js", "text/javascript; charset=utf-8"},
      {"/page.js", "text/javascript; charset=utf-8"},
      {"/icon.svg", "image/svg+xml"},
      {"/failures.js", "text/javascript; charset=utf-8"},
  };
  EXPECT_EQ(files().size(), std::size(cases));
  for (const auto& c : cases) {
    const auto it = files().find(c.path);
    ASSERT_NE(it, files().end()) << c.path;
    EXPECT_EQ(it->second.contentType, c.type) << c.path;
    EXPECT_FALSE(it->second.body.empty()) << c.path;
  }
  // Built in byte for byte: the page is text in UTF-8 without NUL bytes.
  EXPECT_EQ(body("/").find('\0'), std::string::npos);
  EXPECT_EQ(body("/").compare(0, 15, "<!doctype html>"), 0);
  // The failure table's words as the program writes them (their agreement
  // with the C++ table: failures-test.js).
  EXPECT_EQ(body("/failures.js"), host::failuresScript());
}

TEST(WebPageFiles, NothingInlineThePolicyWouldBlock) {
  const std::string& html = body("/");
  EXPECT_TRUE(matches(html, R"re(<script(?![^>]*\bsrc=)[^>]*>)re").empty()) << "an inline script";
  EXPECT_TRUE(matches(html, R"re((<style)\b)re").empty()) << "an inline style sheet";
  EXPECT_TRUE(matches(html, R"re(\s(style)=)re").empty()) << "a style attribute";
  EXPECT_TRUE(matches(html, R"re(\s(on[a-z]+)=)re").empty()) << "an event handler attribute";
  // Text from the server or the module is set as text only.
  for (const char* script : {"/input.js", "/status.js", "/frames.js", "/page.js", "/failures.js"})
    for (const char* markup : {"innerHTML", "outerHTML", "insertAdjacentHTML", "document.write"})
      EXPECT_EQ(body(script).find(markup), std::string::npos) << script << ": " << markup;
}

TEST(WebPageFiles, EveryElementTheScriptUsesIsOnThePage) {
  const std::set<std::string> ids = matches(body("/"), R"re(\sid="([^"]+)")re");
  for (const char* script : {"/page.js", "/status.js"}) {
    const std::set<std::string> used = matches(body(script), R"re(\$\('([^']+)'\))re");
    EXPECT_GT(used.size(), 3u) << script;
    for (const std::string& id : used) EXPECT_EQ(ids.count(id), 1u) << script << ": #" << id;
  }
}

TEST(WebPageFiles, EveryFileThePageLinksIsServed) {
  const std::set<std::string> linked = matches(body("/"), R"re(\s(?:src|href)="([^"]+)")re");
  EXPECT_EQ(linked.size(), 7u);  // the five scripts, the style sheet, the icon
  for (const std::string& file : linked)
    EXPECT_EQ(files().count("/" + file), 1u) << file;
  // Each script uses the names of those before it.
  const std::string& html = body("/");
  const char* const order[] = {"failures.js", "status.js", "input.js", "frames.js", "page.js"};
  for (size_t i = 1; i < std::size(order); ++i)
    EXPECT_LT(html.find(std::string("src=\"") + order[i - 1]),
              html.find(std::string("src=\"") + order[i]))
        << order[i - 1] << " before " << order[i];
}

TEST(WebPageFiles, TheElementsAndHooksTheBrowserTestDrives) {
  const std::string& html = body("/");
  for (const char* id :
       {"connect-form", "address", "port", "username", "quality", "connect", "identity-prompt",
        "identity-fingerprint", "identity-accept", "identity-reject", "credentials-prompt",
        "credentials-username", "credentials-password", "credentials-submit",
        "credentials-cancel", "security-prompt", "security-text", "security-accept",
        "security-reject", "screen", "status", "clipboard", "clipboard-send", "server-clipboard",
        "disconnect", "credentials-note", "failure", "failure-text", "failure-numbers",
        "clipboard-panel", "viewport"})
    EXPECT_EQ(matches(html, std::string(R"re(\sid="()re") + id + R"re()")re").size(), 1u) << "#" << id;
  for (const char* fixed :
       {R"re(<input id="credentials-password" type="password")re",
        R"re(<canvas id="screen" width="0" height="0" tabindex="0")re",
        R"re(<option value="0" selected>)re", R"re(<option value="3">)re", R"re(data-state="0")re",
        R"re(data-bridge="connecting")re", R"re(data-frames="0")re"})
    EXPECT_NE(html.find(fixed), std::string::npos) << fixed;
  // The prompts, the refusal note and the failure line start hidden.
  for (const char* prompt : {"identity-prompt", "credentials-prompt", "security-prompt",
                             "credentials-note", "failure"})
    EXPECT_EQ(matches(html, std::string("id=\"") + prompt + R"re("[^>]*\s(hidden)>)re").size(), 1u)
        << prompt;
}

}  // namespace
