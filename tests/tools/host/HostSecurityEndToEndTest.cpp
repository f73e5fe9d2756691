// The host program end to end over the security types that ask for a
// secret: passwords the server refuses, RA2Rev's passphrase, password files
// and scripts that cannot be used, and what stays of a password file in
// memory. Each row runs the host in process against the RFB test server on
// loopback and checks the exit status, the lines a person reads and the
// attempts made.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <string>
#include <vector>

#include "support/heap/HeapUsage.h"
#include "tools/host/HostFixture.h"

namespace {

using namespace hosttest;

// How many times `text` occurs in `in`.
size_t occurrences(const std::string& in, const std::string& text) {
  size_t count = 0;
  for (size_t at = in.find(text); at != std::string::npos; at = in.find(text, at + 1)) ++count;
  return count;
}

class HostSecretEndToEnd : public HostEndToEnd {
 protected:
  void SetUp() override {
    HostEndToEnd::SetUp();
    options.passwordEnv = "HOST_TEST_SECRET";
  }
  void TearDown() override {
    unsetenv("HOST_TEST_SECRET");
    HostEndToEnd::TearDown();
  }
  // A password file of `mode` holding `password` and a line end, written
  // so that no library buffer holds it.
  void writePassword(const char* password, mode_t mode) {
    options.passwordFile = dir_ + "/password";
    char line[128];  // on this stack only, which memoryHolds leaves out
    ASSERT_LT(strlen(password) + 1, sizeof line);
    snprintf(line, sizeof line, "%s\n", password);
    ASSERT_TRUE(support::writeUnbuffered(options.passwordFile, line, mode));
  }
};

// The password type against a server that takes only "secret", over
// successive connections. The session tries again after a refusal; a
// password from the environment goes once, later ones only from a person,
// who is told of the refusal and asked for the next attempt, and the
// session's attempts end it with a refused password.
TEST_F(HostSecretEndToEnd, ARefusedPasswordIsNotTriedForEver) {
  const std::vector<std::string> second = {
      "tell rfb-host: The server refused the password; this is attempt 2 of 3.",
      "secret Password or passphrase (attempt 2 of 3): "};
  std::vector<std::string> third = second;
  third.push_back("tell rfb-host: The server refused the password; this is attempt 3 of 3.");
  third.push_back("secret Password or passphrase (attempt 3 of 3): ");
  struct Case {
    const char* name;
    bool interactive;
    const char* typed;  // every answer at the terminal
    int status;
    size_t attempts;
    std::vector<std::string> asked;  // what the prompter was told and asked
    const char* line;
  } cases[] = {
      {"no one to ask", false, "", host::kExitAuthenticationFailed, 1, {},
       "error: The server refused the password. The password given is not sent again. (error 7, "
       "bearer 0)"},
      {"typed wrong twice", true, "wrong too", host::kExitAuthenticationFailed, 3, third,
       "error: The server refused the password. (error 7, bearer 0)"},
      {"typed right", true, "secret", host::kExitDone, 2, second, "connected to"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const size_t before = prompter.seen().size();
    unlink(options.outFile.c_str());
    options.allowUnencrypted = true;
    setenv("HOST_TEST_SECRET", "wrong", 1);
    prompter.isInteractive = c.interactive;
    prompter.secret = c.typed;
    rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
    config.security = {kPassword};
    config.password = rfbserver::Secret("secret");
    PatternServer server(config, rfbserver::Dialect4Config(), 0, 3);
    EXPECT_EQ(run(server.port()), c.status) << out.str();
    EXPECT_EQ(occurrences(out.str(), "state 14 StateAuthenticating"), c.attempts) << out.str();
    EXPECT_TRUE(said(c.line)) << out.str();
    const std::vector<std::string> seen = prompter.seen();
    EXPECT_EQ(std::vector<std::string>(seen.begin() + before, seen.end()), c.asked);
    if (c.status == host::kExitDone) {
      expectPatternSaved();
    } else {
      EXPECT_FALSE(said("state 17")) << out.str();
      EXPECT_EQ(server.inputCount(), 0u);
    }
  }
}

// RA2Rev: the server shows a passphrase, the session compares the one the
// person gives; the right one connects, a wrong one is an authentication
// failure.
TEST_F(HostSecretEndToEnd, RA2RevPassphrase) {
  struct Case {
    const char* name;
    const char* passphrase;
    int status;
  } cases[] = {
      {"right", "open sesame", host::kExitDone},
      {"wrong", "open barley", host::kExitAuthenticationFailed},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(options.outFile.c_str());
    setenv("HOST_TEST_SECRET", c.passphrase, 1);
    options.authenticateServer = true;
    // The server's identity accepted by the person asked; no passphrase
    // typed.
    prompter.isInteractive = true;
    prompter.yes = true;
    rfbserver::Dialect4Config dialect;
    dialect.ra2.identity = support::serverIdentity();
    dialect.ra2.passphrase = rfbserver::Secret("open sesame");
    rfbserver::ServerConfig config = support::serverConfig(4, 1, kWidth, kHeight);
    config.security = {{13, rfbserver::AuthKind::None}};
    PatternServer server(config, dialect, 0, 3);
    EXPECT_EQ(run(server.port()), c.status) << out.str();
    EXPECT_TRUE(said("state 13 StateAuthenticationQuery")) << out.str();
    if (c.status == host::kExitDone) {
      EXPECT_TRUE(said("state 17 StateConnected")) << out.str();
      expectPatternSaved();
    } else {
      EXPECT_TRUE(said("error: The server refused the password. The password given is not sent "
                       "again. (error 7, bearer 0)"))
          << out.str();
      EXPECT_FALSE(said("state 17")) << out.str();
      EXPECT_FALSE(saved());
    }
  }
}

// A password file or script named that cannot be used ends the run with
// the one line saying why and the status for it: a failure (1), or a bad
// command line (2); the session is never asked for more.
TEST_F(HostSecretEndToEnd, AnUnusableFileNamedEndsTheRunWithOneLine) {
  enum class Named { kNothing, kFolder, kFile };
  struct Case {
    const char* name;
    Named passwordFile;
    mode_t mode;  // kFile's
    bool scriptIsAFolder;
    int status;
    const char* line;
  } cases[] = {
      {"missing password file", Named::kNothing, 0, false, host::kExitFailure,
       "/password: No such file or directory"},
      {"password file others may read", Named::kFile, 0644, false, host::kExitFailure,
       "/password has mode 0644: it must be yours and readable by you only (chmod 600 "},
      {"password file that is a folder", Named::kFolder, 0, false, host::kExitFailure,
       "/password: Is a directory"},
      {"script that is a folder", Named::kFile, 0600, true, host::kExitUsage, " is a folder"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(options.outFile.c_str());
    options.allowUnencrypted = true;
    options.passwordFile = dir_ + "/password";
    rmdir(options.passwordFile.c_str());
    unlink(options.passwordFile.c_str());
    if (c.passwordFile == Named::kFile) writePassword("secret", c.mode);
    if (c.passwordFile == Named::kFolder) {
      ASSERT_EQ(mkdir(options.passwordFile.c_str(), 0700), 0);
    }
    options.scriptFile = c.scriptIsAFolder ? dir_ : "";
    prompter.isInteractive = false;
    rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
    config.security = {kPassword};
    config.password = rfbserver::Secret("secret");
    PatternServer server(config, rfbserver::Dialect4Config(), 0, 3);
    ASSERT_EQ(run(server.port()), c.status) << out.str();
    std::string lines = out.str();
    for (const std::string& told : prompter.seen()) lines += told + "\n";
    size_t found = 0;
    for (size_t at = lines.find(c.line); at != std::string::npos; at = lines.find(c.line, at + 1))
      ++found;
    EXPECT_EQ(found, 1u) << lines;
    EXPECT_FALSE(said("error:")) << lines;
    EXPECT_EQ(lines.find("asks for a password"), std::string::npos) << lines;
    EXPECT_FALSE(saved());
  }
}

// Once the run has ended, the password file's text is nowhere in the
// process's memory: not in a buffer it was read through (which held its
// second line too), nor in the page message that carried it.
TEST_F(HostSecretEndToEnd, APasswordFileLeavesNoCopyOnceTheRunEnds) {
  if (!support::heapIsMeasured()) GTEST_SKIP() << support::kHeapNotMeasured;
  // On this stack only, which the search leaves out.
  const char password[] = "Wq9z-host-pw-4Tbe";
  const char after[] = "Hm2x-a-second-line-Rr7u";
  char contents[64];
  snprintf(contents, sizeof contents, "%s\n%s", password, after);
  writePassword(contents, 0600);
  options.allowUnencrypted = true;
  {
    rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
    config.security = {kPassword};
    config.password = rfbserver::Secret(password);
    PatternServer server(config, rfbserver::Dialect4Config(), 0, 1);
    ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
  }
  EXPECT_FALSE(support::memoryHolds(password, strlen(password)));
  EXPECT_FALSE(support::memoryHolds(after, strlen(after)));
}

}  // namespace
