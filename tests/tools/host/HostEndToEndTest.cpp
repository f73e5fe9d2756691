// The host program end to end, in process: its page JSON through the module,
// the session manager, the session and the engine's NACL_TCP bearer to the
// RFB test server on a fresh loopback port. Each row checks the exit status,
// the lines a person reads, what reached the server and the saved picture.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>
#include <unistd.h>

#include <string>

#include "tools/host/HostFixture.h"

namespace {

using namespace hosttest;

// A session without encryption goes on only when the options or the person
// at the terminal say so; refused, it ends at the security question with no
// input sent to the server and no picture saved.
TEST_F(HostEndToEnd, AnUnencryptedSessionOnlyWhenAllowed) {
  struct Case {
    const char* name;
    bool allow;
    bool interactive;
    bool yes;
    int status;
  } cases[] = {
      {"refused by default", false, false, false, host::kExitRefused},
      {"allowed by option", true, false, false, host::kExitDone},
      {"yes at the prompt", false, true, true, host::kExitDone},
      {"no at the prompt", false, true, false, host::kExitRefused},
  };
  int threadsBefore = -1;  // after the first row: the first may start a process's own
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    unlink(options.outFile.c_str());
    options.allowUnencrypted = c.allow;
    prompter.isInteractive = c.interactive;
    prompter.yes = c.yes;
    const int descriptors = entries("/proc/self/fd");
    {
      rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
      config.security = {kNone};
      PatternServer server(config);
      EXPECT_EQ(run(server.port()), c.status) << out.str();
      EXPECT_TRUE(said("state 15 StateSecurityNegotiated")) << out.str();
      if (c.status == host::kExitDone) {
        EXPECT_TRUE(said("state 17 StateConnected")) << out.str();
        EXPECT_TRUE(said("connected to \"RFB test desktop\", 48x32")) << out.str();
        EXPECT_TRUE(said("state 20 StateDisconnected")) << out.str();
        EXPECT_FALSE(said("error:")) << out.str();
        expectPatternSaved();
      } else {
        EXPECT_TRUE(said("state 20 StateDisconnected")) << out.str();
        EXPECT_FALSE(said("state 16")) << out.str();
        EXPECT_FALSE(saved());
      }
      EXPECT_EQ(server.inputCount(), 0u);
    }
    // Every socket the session opened is closed, every thread it started ended.
    EXPECT_EQ(entries("/proc/self/fd"), descriptors);
    if (threadsBefore >= 0) {
      EXPECT_EQ(entriesBackTo("/proc/self/task", threadsBefore), threadsBefore);
    }
    threadsBefore = entries("/proc/self/task");
  }
}

// The view set on the command line: the module scales the desktop into it,
// so the picture has the view's size and shows the desktop.
TEST_F(HostEndToEnd, TheViewSetOnTheCommandLineSizesThePicture) {
  options.allowUnencrypted = true;
  options.viewWidth = 96;
  options.viewHeight = 64;
  PatternServer server(support::serverConfig(3, 8, kWidth, kHeight));
  ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
  const toolbase::RgbaImage got = toolbase::readPng(options.outFile);
  ASSERT_EQ(got.width, 96);
  ASSERT_EQ(got.height, 64);
  // Twice the desktop's size: each desktop pixel covers two by two, within
  // the scaler's rounding of one step.
  const rfbserver::Image expected = pattern();
  int wrong = 0;
  for (int y = 0; y < got.height; ++y) {
    for (int x = 0; x < got.width; ++x) {
      const std::uint32_t e = expected.at(x / 2, y / 2);
      for (int k = 0; k < 3; ++k) {
        const int want = static_cast<int>((e >> (16 - 8 * k)) & 255);
        if (std::abs(got.at(x, y)[k] - want) > 1 && ++wrong <= 3)
          ADD_FAILURE() << x << "," << y << " channel " << k << ": " << int{got.at(x, y)[k]}
                        << ", not " << want;
      }
    }
  }
  EXPECT_EQ(wrong, 0);
}

TEST_F(HostEndToEnd, ARefusedPortIsOneClearLineAndAFailureStatus) {
  const int port = closedPort();
  ASSERT_NE(port, 0);
  EXPECT_EQ(run(port), host::kExitSessionFailed);
  EXPECT_TRUE(said("state 21 StateError")) << out.str();
  EXPECT_TRUE(said("error: Nothing is listening at 127.0.0.1:" + std::to_string(port) +
                   ". (error 5, bearer 5)"))
      << out.str();
  EXPECT_FALSE(saved());
}

// An unknown host, through the stand-in's scripted name lookup: no query
// leaves the machine.
TEST_F(HostEndToEnd, AnUnknownHostIsOneClearLineAndAFailureStatus) {
  pp::PosixTcpSocketBackend::setResolverForTesting(
      [](const std::string&, std::uint16_t, std::vector<pp::PosixTcpSocketBackend::Address>*) {
        return EAI_NONAME;
      });
  options.host = "no-such-host.invalid";
  const int status = run(5900);
  pp::PosixTcpSocketBackend::setResolverForTesting(nullptr);
  EXPECT_EQ(status, host::kExitSessionFailed);
  EXPECT_TRUE(said("state 21 StateError")) << out.str();
  EXPECT_TRUE(said("error: The name no-such-host.invalid could not be found. (error 1, bearer 1)"))
      << out.str();
  EXPECT_FALSE(saved());
}

TEST_F(HostEndToEnd, AServerThatRefusesTheConnectionIsOneLineAndAFailureStatus) {
  options.allowUnencrypted = true;
  rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
  config.refuse = true;
  config.refuseReason = "too many viewers";
  PatternServer server(config);
  EXPECT_EQ(run(server.port()), host::kExitSessionFailed) << out.str();
  EXPECT_TRUE(said("state 21 StateError")) << out.str();
  EXPECT_TRUE(said("error: The server refused the connection: too many viewers (error 12, bearer 0)"))
      << out.str();
}

// A script's keys, characters, pointer and clipboard reach the server as the
// RFB messages they stand for, in order; malformed and refused page
// messages among them send nothing.
TEST_F(HostEndToEnd, AScriptReachesTheServerAsItsMessages) {
  options.allowUnencrypted = true;
  options.scriptFile = dir_ + "/script";
  std::ofstream(options.scriptFile)
      << "# input\n"
         "key 65\n"
         "message not json\n"
         "message {\"request\":\"sendKeyEvent\",\"args\":[1,66]}\n"
         "message {\"request\":\"sendKeyEvent\",\"args\":[9,67,0]}\n"
         "message {\"request\":\"sendClipboardText\",\"args\":[7]}\n"
         "key 65 shift\n"
         "text h\xc3\xa9\n"
         "pointer 10 12 1\n"
         "pointer 11 13 0\n"
         "clipboard copied text\n"
         "snapshot " << dir_ << "/snap.png\n"
         // Pointer events go out paced, every 16 ms; the session drops what
         // is still paced when it disconnects.
         "wait 0.5\n";
  PatternServer server(support::serverConfig(3, 8, kWidth, kHeight));
  ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
  std::vector<std::string> keys;
  for (const rfbserver::ClientMessage& m : server.log().ofType(4)) {
    char text[32];
    snprintf(text, sizeof text, "%s %x", m.down ? "down" : "up", m.key);
    keys.push_back(text);
  }
  EXPECT_EQ(keys, (std::vector<std::string>{"down 61", "up 61", "down 41", "up 41", "down 68",
                                            "up 68", "down e9", "up e9"}));
  std::vector<std::string> pointer;
  for (const rfbserver::ClientMessage& m : server.log().ofType(5))
    pointer.push_back(std::to_string(m.x) + "," + std::to_string(m.y) + " " +
                      std::to_string(m.buttonMask));
  EXPECT_EQ(pointer, (std::vector<std::string>{"10,12 1", "11,13 0"}));
  std::vector<std::string> clipboard;
  for (const rfbserver::ClientMessage& m : server.log().ofType(6)) clipboard.push_back(m.text);
  EXPECT_EQ(clipboard, std::vector<std::string>{"copied text"});
  EXPECT_EQ(toolbase::readPng(dir_ + "/snap.png").width, kWidth);
}

// A second "connect" while the first session runs: the first ends sending
// the page only its log lines, and the picture is the second server's.
TEST_F(HostEndToEnd, ASecondConnectReplacesTheFirstSession) {
  options.allowUnencrypted = true;
  PatternServer first(support::serverConfig(3, 8, kWidth, kHeight));
  PatternServer second(support::serverConfig(3, 8, kWidth, kHeight), rfbserver::Dialect4Config(),
                       40);
  options.scriptFile = dir_ + "/script";
  std::ofstream(options.scriptFile)
      << "message {\"request\":\"connect\",\"address\":\"127.0.0.1\",\"port\":"
      << second.port() << ",\"username\":\"\",\"signature\":\"\",\"rsaKey\":\""
      << support::clientKeyHex() << "\",\"quality\":0}\n"
      << "message {\"request\":\"start\",\"args\":[]}\n"
      << "state 17\n"
      << "updates 1\n";
  ASSERT_EQ(run(first.port()), host::kExitDone) << out.str();
  // Two sessions' states, the first's ending unseen.
  const std::string text = out.str();
  const size_t firstConnected = text.find("state 17 StateConnected");
  ASSERT_NE(firstConnected, std::string::npos) << text;
  EXPECT_NE(text.find("state 17 StateConnected", firstConnected + 1), std::string::npos) << text;
  EXPECT_EQ(text.find("state 21"), std::string::npos) << text;
  EXPECT_FALSE(second.log().ofType(kUpdateRequest).empty());
  expectPatternSaved(40);
}

TEST_F(HostEndToEnd, AScriptThatCannotBeReadIsABadCommandLine) {
  options.scriptFile = dir_ + "/script";
  std::ofstream(options.scriptFile) << "key 65\nfly away\n";
  EXPECT_EQ(run(1), host::kExitUsage);
  EXPECT_TRUE(said("script line 2: unknown step \"fly\"")) << out.str();
}

// The password type with its password from a file. A wrong one is not sent
// again: with no one to ask, the run ends at the first refusal.
TEST_F(HostEndToEnd, ThePasswordTypeWithItsPassword) {
  struct Case {
    const char* name;
    const char* password;
    int status;
  } cases[] = {{"right", "secret", host::kExitDone},
               {"wrong", "guess", host::kExitAuthenticationFailed}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.allowUnencrypted = true;
    options.passwordFile = dir_ + "/password";
    FILE* file = fopen(options.passwordFile.c_str(), "w");
    ASSERT_NE(file, nullptr);
    fprintf(file, "%s\n", c.password);
    fclose(file);
    ASSERT_EQ(chmod(options.passwordFile.c_str(), 0600), 0);  // private, or refused
    rfbserver::ServerConfig config = support::serverConfig(3, 8, kWidth, kHeight);
    config.security = {kPassword};
    config.password = rfbserver::Secret("secret");
    PatternServer server(config, rfbserver::Dialect4Config(), 0, 2);  // the session tries again
    EXPECT_EQ(run(server.port()), c.status) << out.str();
    if (c.status == host::kExitDone) {
      expectPatternSaved();
    } else {
      EXPECT_TRUE(said("error: The server refused the password. The password given is not sent "
                       "again. (error 7, bearer 0)"))
          << out.str();
    }
  }
}

// An RA2 server with its identity asking for a user name and password,
// and the host given both (the password through the environment).
struct Ra2UserServer {
  rfbserver::Dialect4Config dialect;
  rfbserver::ServerConfig config;
};
Ra2UserServer ra2UserServer(host::HostOptions& options) {
  Ra2UserServer server{rfbserver::Dialect4Config(),
                       support::serverConfig(3, 8, kWidth, kHeight)};
  server.dialect.ra2.identity = support::serverIdentity();
  server.config.security = {{5, rfbserver::AuthKind::UserPassword}};
  server.config.password = rfbserver::Secret("secret");
  server.config.userName = "ann";
  options.user = "ann";
  setenv("HOST_TEST_PASSWORD", "secret", 1);
  options.passwordEnv = "HOST_TEST_PASSWORD";
  return server;
}

// The server's identity: refused when no one can be asked, accepted when
// the person asked says yes, and then remembered.
TEST_F(HostEndToEnd, AServerIdentityRefusedOrAccepted) {
  const Ra2UserServer ra2 = ra2UserServer(options);
  const rfbserver::Dialect4Config& dialect = ra2.dialect;
  const rfbserver::ServerConfig& config = ra2.config;
  {
    // Not known, no one to ask: refused, and the refusal names the identity.
    PatternServer server(config, dialect);
    EXPECT_EQ(run(server.port()), host::kExitRefused) << out.str();
    EXPECT_TRUE(said("state 8 StateServerCredentialsQuery")) << out.str();
    EXPECT_EQ(server.inputCount(), 0u);
  }
  {
    // Asked and accepted: connected, and the identity is remembered.
    prompter.isInteractive = true;
    prompter.yes = true;
    PatternServer server(config, dialect);
    EXPECT_EQ(run(server.port()), host::kExitDone) << out.str();
    EXPECT_TRUE(said("remembered the identity")) << out.str();
    expectPatternSaved();
  }
  unsetenv("HOST_TEST_PASSWORD");
}

// A server trusted on one run is pinned by its host:port on the next: its
// identity is not asked again. An identity given with --accept is the one
// accepted without asking, whatever is pinned.
TEST_F(HostEndToEnd, AServerIdentityPinnedOrGivenOtherwise) {
  const Ra2UserServer ra2 = ra2UserServer(options);
  const rfbserver::Dialect4Config& dialect = ra2.dialect;
  const rfbserver::ServerConfig& config = ra2.config;
  // One server, one port, for every run below.
  PatternServer server(config, dialect, 0, 4);
  prompter.isInteractive = true;
  prompter.yes = true;
  ASSERT_EQ(run(server.port()), host::kExitDone) << out.str();
  ASSERT_TRUE(said("remembered the identity")) << out.str();
  std::string fingerprint;
  {
    std::ifstream known(options.knownServersFile);
    std::string where;
    known >> where >> fingerprint;
    EXPECT_EQ(where, "127.0.0.1:" + std::to_string(server.port()));
  }
  ASSERT_FALSE(fingerprint.empty());
  prompter.isInteractive = false;
  {
    SCOPED_TRACE("pinned");
    EXPECT_EQ(run(server.port()), host::kExitDone) << out.str();
    EXPECT_TRUE(said("(identity pinned)")) << out.str();
    EXPECT_FALSE(said("state 8 ")) << out.str();
    EXPECT_FALSE(said("state 9 ")) << out.str();
    expectPatternSaved();
  }
  // Given on the command line, with nothing pinned.
  options.knownServersFile = dir_ + "/none";
  struct Case {
    const char* name;
    std::string accept;
    int status;
  } cases[] = {
      {"the server's own", fingerprint, host::kExitDone},
      {"another", "00-00-00-00-00-00-00-00", host::kExitRefused},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    options.acceptIdentity = c.accept;
    const size_t inputBefore = server.inputCount();
    EXPECT_EQ(run(server.port()), c.status) << out.str();
    if (c.status == host::kExitDone) {
      EXPECT_FALSE(said("state 9 ")) << out.str();
    } else {
      EXPECT_TRUE(said("state 9 ")) << out.str();  // not the identity expected
      EXPECT_EQ(server.inputCount(), inputBefore);
    }
  }
  unsetenv("HOST_TEST_PASSWORD");
}

}  // namespace
