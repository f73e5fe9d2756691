// The host's page over a scripted module: what it posts for "connect", how
// it answers the identity, credential and security questions (from the
// options or the person asked), and what it keeps of the callbacks (the
// client key in its private file, the server's identity per host:port).
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <json/reader.h>
#include <json/writer.h>

#include <cstdio>
#include <map>
#include <memory>
#include <sstream>
#include <string>
#include <utility>
#include <vector>

#include "browser/Browser.h"
#include "host/HostOptions.h"
#include "host/HostPage.h"
#include "host/KnownServers.h"
#include "plat/WipedString.h"
#include "support/browser/ScriptedModule.h"
#include "support/files/TempFolder.h"
#include "tools/host/ScriptedPrompter.h"
#include "toolbase/KeyFile.h"

namespace {

std::string compact(const Json::Value& value) {
  Json::StreamWriterBuilder builder;
  builder["indentation"] = "";
  return Json::writeString(builder, value);
}

// A scripted module that records each page request ("name args", or the
// whole "connect") and answers requests with an id from `results`, and the
// host's page on it.
struct Rig {
  Rig(const host::HostOptions& options, host::Prompter& prompter,
      std::map<std::string, Json::Value> answers = {})
      : results(std::move(answers)) {
    script.onMessage = [this](support::ScriptedInstance& instance, const pp::Var& message) {
      Json::Value request;
      if (!Json::Reader().parse(message.AsString(), request)) return;
      const std::string args = compact(request.get("args", Json::Value()));
      requests.push_back(request["request"].asString() + " " +
                         (request["request"] == "connect" ? compact(request) : args));
      if (!request.isMember("id")) return;
      Json::Value response(Json::objectValue);
      response["type"] = "response";
      response["id"] = request["id"];
      response["result"] = results[request["request"].asString() + " " + args];
      instance.PostMessage(pp::Var(compact(response)));
    };
    EXPECT_TRUE(browser.loadModule([this] { return new support::ScriptedModule(script); }));
    page.reset(new host::HostPage(browser, options, prompter, out));
    handle = browser.createInstance(*page);
    EXPECT_NE(handle, 0);
    page->attach(handle);
    page->connect();
    browser.pumpUntilIdle();
  }
  ~Rig() {
    page->stopPrompts();
    browser.destroyInstance(handle);
    browser.pumpUntilIdle();
  }

  // A callback from the module: ["name", [args]].
  void callback(const std::string& nameAndArgs) {
    Json::Value parsed;
    ASSERT_TRUE(Json::Reader().parse(nameAndArgs, parsed));
    Json::Value callback(Json::objectValue);
    callback["type"] = "callback";
    callback["name"] = parsed[0];
    callback["args"] = parsed[1];
    browser.instance(handle)->PostMessage(pp::Var(compact(callback)));
  }
  // Waits until a request starting with `prefix` was posted.
  bool posted(const std::string& prefix) {
    return browser.loop().runUntil(
        [&] {
          for (const std::string& r : requests)
            if (r.compare(0, prefix.size(), prefix) == 0) return true;
          return false;
        },
        10000);
  }

  support::ModuleScript script;
  std::vector<std::string> requests;           // on the loop thread
  std::map<std::string, Json::Value> results;  // "name args" -> result
  std::ostringstream out;
  browser::Browser browser;
  std::unique_ptr<host::HostPage> page;
  PP_Instance handle = 0;
};

class HostPageTest : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_FALSE(dir_.empty());
    toolbase::writeKeyFile(dir_ + "/key", "00aa");
    options.host = "example";
    options.port = 5901;
    options.keyFile = dir_ + "/key";
    options.knownServersFile = dir_ + "/known";
  }
  void TearDown() override { EXPECT_TRUE(folder_.remove()); }

  support::TempFolder folder_{"hostpagetest"};
  const std::string& dir_ = folder_.path();
  host::HostOptions options;
  ScriptedPrompter prompter;
};

TEST_F(HostPageTest, ConnectCarriesTheKeptKeyAndIdentity) {
  host::KnownServers(options.knownServersFile).store("example:5901", "sha256:ab");
  Rig rig(options, prompter);
  ASSERT_GE(rig.requests.size(), 2u);
  EXPECT_EQ(rig.requests[0],
            "connect {\"address\":\"example\",\"port\":5901,\"quality\":0,\"request\":\"connect\","
            "\"rsaKey\":\"00aa\",\"signature\":\"sha256:ab\",\"username\":\"\"}");
  EXPECT_EQ(rig.requests[1], "start []");
}

TEST_F(HostPageTest, KeepsTheKeyPrivatelyAndTheIdentityPerServer) {
  {
    Rig rig(options, prompter);
    rig.callback(R"(["setRSAKey",["11bb"]])");
    rig.callback(R"(["setSessionKey",["sha256:cd"]])");
    rig.browser.pumpUntilIdle();
  }
  plat::WipedString key;
  ASSERT_TRUE(toolbase::readKeyFile(options.keyFile, &key));
  EXPECT_STREQ(key.text(), "11bb");
  struct stat st;
  ASSERT_EQ(stat(options.keyFile.c_str(), &st), 0);
  EXPECT_EQ(st.st_mode & 0777, 0600u);
  EXPECT_EQ(host::KnownServers(options.knownServersFile).find("example:5901"), "sha256:cd");
}

// The identity question: the fingerprint read with "getPropertyString"
// [19], then the answer from --accept alone, or from the person asked, or
// a refusal when no one can be asked.
TEST_F(HostPageTest, AnswersTheIdentityQuestion) {
  struct Case {
    const char* name;
    const char* accept;
    bool interactive;
    bool yes;
    bool accepted;
  } cases[] = {
      {"given and equal", "sha256:ff", false, false, true},
      {"given and different", "sha256:00", true, true, false},
      {"asked, yes", "", true, true, true},
      {"asked, no", "", true, false, false},
      {"no one to ask", "", false, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.acceptIdentity = c.accept;
    prompter.isInteractive = c.interactive;
    prompter.yes = c.yes;
    Rig rig(options, prompter, {{"getPropertyString [19]", "sha256:ff"}});
    rig.callback(R"(["onStateChanged",[8]])");
    EXPECT_TRUE(rig.posted(c.accepted ? "setAcceptServer [true]" : "setAcceptServer [false]"))
        << testing::PrintToString(rig.requests);
    rig.browser.pumpUntilIdle();
    EXPECT_EQ(rig.page->refusal() == host::HostPage::Refusal::kIdentity, !c.accepted);
  }
}

// Credentials: a user name only when the server asks for one; the password
// from the file, else the person asked; without one, the session ends.
TEST_F(HostPageTest, AnswersTheCredentialQuestion) {
  FILE* file = fopen((dir_ + "/password").c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("from \"file\"\n", file);
  fclose(file);
  ASSERT_EQ(chmod((dir_ + "/password").c_str(), 0600), 0);  // private, or refused
  struct Case {
    const char* name;
    bool needUser;
    bool fromFile;
    bool interactive;
    const char* expected;
  } cases[] = {
      {"password type", false, true, false, "setCredentials [\"\",\"from \\\"file\\\"\"]"},
      {"with a user", true, true, false, "setCredentials [\"ann\",\"from \\\"file\\\"\"]"},
      {"asked", false, false, true, "setCredentials [\"\",\"typed\"]"},
      {"none", false, false, false, "disconnect []"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.user = "ann";
    options.passwordFile = c.fromFile ? dir_ + "/password" : "";
    options.passwordEnv = "HOST_PAGE_TEST_UNSET";
    prompter.isInteractive = c.interactive;
    prompter.secret = "typed";
    Rig rig(options, prompter, {{"getRequiresUsername []", c.needUser}});
    rig.callback(R"(["onStateChanged",[13]])");
    EXPECT_TRUE(rig.posted(c.expected)) << testing::PrintToString(rig.requests);
  }
}

// Asked again after the server refused the answer ("getError" 7): a
// password from the file is never sent again; the person is asked, and
// with no one to ask the session ends. A typed one is asked for again.
TEST_F(HostPageTest, ARefusedPasswordIsNotSentAgainFromItsSource) {
  FILE* file = fopen((dir_ + "/password").c_str(), "w");
  ASSERT_NE(file, nullptr);
  fputs("filed\n", file);
  fclose(file);
  ASSERT_EQ(chmod((dir_ + "/password").c_str(), 0600), 0);  // private, or refused
  struct Case {
    const char* name;
    bool fromFile;
    bool interactive;
    const char* secondAnswer;
    host::HostPage::Refusal refusal;
  } cases[] = {
      {"filed, no one to ask", true, false, "disconnect []",
       host::HostPage::Refusal::kRefusedPassword},
      {"filed, then typed", true, true, "setCredentials [\"\",\"typed\"]",
       host::HostPage::Refusal::kNone},
      {"typed, then typed", false, true, "setCredentials [\"\",\"typed\"]",
       host::HostPage::Refusal::kNone},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.passwordFile = c.fromFile ? dir_ + "/password" : "";
    options.passwordEnv = "HOST_PAGE_TEST_UNSET";
    prompter.isInteractive = c.interactive;
    prompter.secret = "typed";
    Rig rig(options, prompter, {{"getRequiresUsername []", false}, {"getError []", 0}});
    rig.callback(R"(["onStateChanged",[13]])");
    ASSERT_TRUE(rig.posted("setCredentials")) << testing::PrintToString(rig.requests);
    const size_t first = rig.requests.size();
    rig.results["getError []"] = 7;
    rig.callback(R"(["onStateChanged",[14]])");
    rig.callback(R"(["onStateChanged",[6]])");
    rig.callback(R"(["onStateChanged",[13]])");
    ASSERT_TRUE(rig.browser.loop().runUntil(
        [&] {
          return rig.requests.size() > first &&
                 rig.requests.back().compare(0, 3, "get") != 0;
        },
        10000))
        << testing::PrintToString(rig.requests);
    rig.browser.pumpUntilIdle();
    EXPECT_EQ(rig.requests.back(), c.secondAnswer) << testing::PrintToString(rig.requests);
    EXPECT_EQ(rig.page->refusal(), c.refusal);
  }
}

// Security: encrypted accepted; unencrypted only when allowed or a yes.
TEST_F(HostPageTest, AnswersTheSecurityQuestion) {
  struct Case {
    int bits;
    bool allow;
    bool interactive;
    bool yes;
    bool accepted;
  } cases[] = {{128, false, false, false, true}, {0, true, false, false, true},
               {0, false, true, true, true},     {0, false, true, false, false},
               {0, false, false, false, false}};
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.bits) + " bits, allow " + std::to_string(c.allow) +
                 ", interactive " + std::to_string(c.interactive));
    options.allowUnencrypted = c.allow;
    prompter.isInteractive = c.interactive;
    prompter.yes = c.yes;
    Rig rig(options, prompter, {{"getEncryptionBits []", c.bits}});
    rig.callback(R"(["onStateChanged",[15]])");
    EXPECT_TRUE(rig.posted(c.accepted ? "setAcceptSecurity [true]" : "setAcceptSecurity [false]"))
        << testing::PrintToString(rig.requests);
  }
}

}  // namespace
