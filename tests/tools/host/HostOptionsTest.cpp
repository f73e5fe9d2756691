// The host's command line: what each option sets, and the lines that are
// refused (a password on the command line among them).
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "host/HostOptions.h"
#include "toolbase/CommandLine.h"

namespace {

// Puts the program name in front as argv[0], so each test lists only the arguments; argc comes
// from the vector's size.
host::HostOptions parse(std::vector<const char*> args) {
  args.insert(args.begin(), "rfb-host");
  return host::parseHostOptions(static_cast<int>(args.size()), args.data());
}

// One full command line, with options in both "--name value" and "--name=value" forms, checked
// field by field, then the defaults of a bare host, then what --web allows.
TEST(HostOptions, SetWhatTheyName) {
  const host::HostOptions o =
      parse({"[::1]:5901", "--view", "640x480", "--quality=2", "--user", "ann", "--accept",
             "sha256:ab", "--allow-unencrypted", "--authenticate-server", "--updates", "3", "--out", "x.png",
             "--password-file", "pw", "--no-prompt", "--timeout", "2.5"});
  // The brackets around an IPv6 address are stripped, and the port is what follows them.
  EXPECT_EQ(o.host, "::1");
  EXPECT_EQ(o.port, 5901);
  EXPECT_EQ(o.viewWidth, 640);
  EXPECT_EQ(o.viewHeight, 480);
  EXPECT_EQ(o.quality, 2);
  EXPECT_EQ(o.user, "ann");
  EXPECT_EQ(o.acceptIdentity, "sha256:ab");
  EXPECT_TRUE(o.allowUnencrypted);
  EXPECT_TRUE(o.authenticateServer);
  EXPECT_EQ(o.updates, 3);
  EXPECT_EQ(o.outFile, "x.png");
  EXPECT_EQ(o.passwordFile, "pw");
  EXPECT_FALSE(o.prompt);
  EXPECT_DOUBLE_EQ(o.timeout, 2.5);

  const host::HostOptions defaults = parse({"example"});
  // A host given without a port gets 5900.
  EXPECT_EQ(defaults.port, 5900);
  EXPECT_EQ(defaults.viewWidth, 0);  // follows the desktop
  EXPECT_FALSE(defaults.allowUnencrypted);
  EXPECT_FALSE(defaults.authenticateServer);
  EXPECT_EQ(defaults.passwordEnv, "RFB_PASSWORD");
  EXPECT_FALSE(defaults.web);

  // The page names the server: --web needs none.
  const host::HostOptions web = parse({"--web", "--key-file", "k", "--known-servers", "n"});
  EXPECT_TRUE(web.web);
  EXPECT_TRUE(web.host.empty());
  EXPECT_EQ(web.keyFile, "k");
  EXPECT_TRUE(web.frameTrace.empty());
  EXPECT_EQ(parse({"--web", "--frame-trace", "t"}).frameTrace, "t");
}

// Each line must throw UsageError: no host, two hosts, a password on the command line, a view
// without height or with zero width, quality 4, zero updates, an empty --accept, an unknown
// option, a port past 65535, --out with no value, --web beside a host, and --frame-trace without
// --web or empty.
TEST(HostOptions, RefuseWhatTheyCannotUse) {
  const std::vector<std::vector<const char*>> lines = {
      {},
      {"a:1", "b:2"},
      {"a:1", "--password", "secret"},
      {"a:1", "--view", "640"},
      {"a:1", "--view", "0x10"},
      {"a:1", "--quality", "4"},
      {"a:1", "--updates", "0"},
      {"a:1", "--accept", ""},
      {"a:1", "--unknown"},
      {"a:70000"},
      {"a:1", "--out"},
      {"--web", "a:1"},
      {"a:1", "--web"},
      {"a:1", "--frame-trace", "t"},
      {"--web", "--frame-trace", ""},
  };
  for (const auto& line : lines) {
    std::string shown;
    // Joins the arguments so a failure shows which line was not refused.
    for (const char* a : line) shown += std::string(a) + " ";
    EXPECT_THROW(parse(line), toolbase::UsageError) << shown;
  }
}

}  // namespace
