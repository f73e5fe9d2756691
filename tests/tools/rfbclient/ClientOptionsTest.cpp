// rfb-client's command line: what each option sets, the defaults, and a
// clear usage error for everything malformed.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rfb/EncodingNames.h"
#include "rfbclient/ClientOptions.h"

namespace {

using rfbclient::ClientOptions;
using rfbclient::UsageError;

// The program name is put first because parseClientOptions reads the arguments after argv[0]; the
// c_str pointers stay valid because args outlives the call, and a UsageError passes through to the
// caller.
ClientOptions parse(std::vector<std::string> args) {
  std::vector<const char*> argv = {"rfb-client"};
  for (const std::string& a : args) argv.push_back(a.c_str());
  return rfbclient::parseClientOptions(static_cast<int>(argv.size()), argv.data());
}

// Only UsageError is caught, so any other exception fails the test instead of being read as a
// message; an empty result means the command line parsed without error.
std::string errorOf(std::vector<std::string> args) {
  try {
    parse(args);
  } catch (const UsageError& e) {
    return e.what();
  }
  return "";
}

TEST(ClientOptionsTest, DefaultsAskForOneUpdateFromTheLocalServer) {
  const ClientOptions o = parse({});
  EXPECT_EQ(o.host, "127.0.0.1");
  EXPECT_EQ(o.port, 5900);
  EXPECT_EQ(o.updates, 1);
  EXPECT_EQ(o.seconds, 0);
  EXPECT_EQ(o.outFile, "frame.png");
  EXPECT_FALSE(o.setPixelFormat);
  EXPECT_TRUE(o.shared);
  // No encodings and no security types means none were named; the session works out what to send
  // from these empty lists.
  EXPECT_TRUE(o.encodings.empty());
  EXPECT_TRUE(o.securityTypes.empty());
  // The default pseudo-encoding list is desktop size plus both cursor kinds, the same combination
  // the --pseudo test below accepts without --direct.
  EXPECT_EQ(o.pseudoEncodings,
            (std::vector<int>{rfb::pseudoEncodingDesktopSize, rfb::pseudoEncodingCursor,
                              rfb::pseudoEncodingCursorWithAlpha}));
  EXPECT_EQ(o.passwordEnv, "RFB_PASSWORD");
  EXPECT_EQ(o.passphraseEnv, "RFB_PASSPHRASE");
}

// Brackets keep the colons of an IPv6 address from being read as the port separator; without a
// port, 5900 is used, and a port is taken as written, so "localhost:1" gives port 1 and 65535 is
// accepted.
TEST(ClientOptionsTest, ServerAddressForms) {
  struct Case {
    const char* text;
    const char* host;
    int port;
  } cases[] = {
      {"example.org", "example.org", 5900}, {"10.0.0.2:5901", "10.0.0.2", 5901},
      {"[::1]:6000", "::1", 6000},          {"[fe80::1]", "fe80::1", 5900},
      {"localhost:1", "localhost", 1},      {"h:65535", "h", 65535},
  };
  for (const Case& c : cases) {
    const ClientOptions o = parse({c.text});
    EXPECT_EQ(o.host, c.host) << c.text;
    EXPECT_EQ(o.port, c.port) << c.text;
  }
}

// Options are given both as "--name=value" and as "--name value", and the flags without values are
// mixed in.
TEST(ClientOptionsTest, ValuesAreTakenInBothSpellings) {
  const ClientOptions o = parse({"--encodings=hextile,RAW,copyrect",
                                 "--pixel-format",
                                 "16",
                                 "--updates",
                                 "5",
                                 "--seconds=2.5",
                                 "--security",
                                 "password,none",
                                 "--user",
                                 "ann",
                                 "--out",
                                 "x.png",
                                 "--pseudo",
                                 "cursor",
                                 "--direct",
                                 "--exclusive",
                                 "--pointer",
                                 "3,4",
                                 "--accept-identity",
                                 "sha256:ab",
                                 "--password-file",
                                 "pw",
                                 "--passphrase-env",
                                 "PP",
                                 "-q",
                                 "-v"});
  // Encoding names are matched without regard to case ("RAW"), and the list keeps the order given.
  EXPECT_EQ(o.encodings,
            (std::vector<int>{rfb::encodingHextile, rfb::encodingRaw, rfb::encodingCopyRect}));
  EXPECT_TRUE(o.setPixelFormat);
  EXPECT_EQ(o.pixelFormat.bpp, 16);
  // The name "16" gives a 16-bit format whose green maximum of 63 means six green bits.
  EXPECT_EQ(o.pixelFormat.greenMax, 63);
  EXPECT_EQ(o.updates, 5);
  EXPECT_DOUBLE_EQ(o.seconds, 2.5);
  // The security list keeps its order: "password,none" gives 2 then 1, the numbers the name table
  // below also uses.
  EXPECT_EQ(o.securityTypes, (std::vector<int>{2, 1}));
  EXPECT_EQ(o.user, "ann");
  EXPECT_EQ(o.outFile, "x.png");
  // A lone "cursor" is accepted here only because --direct comes later on the same line, so the
  // check runs after every argument has been read.
  EXPECT_EQ(o.pseudoEncodings, (std::vector<int>{rfb::pseudoEncodingCursor}));
  EXPECT_TRUE(o.direct);
  // --exclusive clears shared, which defaults to true.
  EXPECT_FALSE(o.shared);
  EXPECT_TRUE(o.sendPointer);
  EXPECT_EQ(o.pointerX, 3);
  EXPECT_EQ(o.pointerY, 4);
  EXPECT_EQ(o.acceptedIdentities, (std::vector<std::string>{"sha256:ab"}));
  EXPECT_EQ(o.passwordFile, "pw");
  EXPECT_EQ(o.passphraseEnv, "PP");
  EXPECT_TRUE(o.quiet);
  // -q and -v do not cancel each other: quiet is set and verbosity rises to 1.
  EXPECT_EQ(o.verbosity, 1);
}

// A time limit alone lifts the default of one update to 0, meaning no limit, while an --updates
// given after it is kept.
TEST(ClientOptionsTest, SecondsAloneMeansNoUpdateLimit) {
  EXPECT_EQ(parse({"--seconds", "3"}).updates, 0);
  EXPECT_EQ(parse({"--seconds", "3", "--updates", "2"}).updates, 2);
}

TEST(ClientOptionsTest, PseudoListsTheEngineCannotAskForNeedDirect) {
  // The engine asks for the desktop size always, and for both cursor kinds
  // or neither; --direct asks for any list as given.
  struct Case {
    const char* list;
    bool throughEngine;
  } cases[] = {
      {"desktopsize,cursor,cursorwithalpha", true},
      {"cursorwithalpha,desktopsize,cursor", true},
      {"desktopsize", true},
      {"none", false},
      {"cursor", false},
      {"cursorwithalpha", false},
      {"desktopsize,cursor", false},
      {"cursor,cursorwithalpha", false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.list);
    // Without --direct, each list that is not one the engine can ask for is refused with this
    // exact message.
    const std::string error = errorOf({"--pseudo", c.list});
    if (c.throughEngine) {
      EXPECT_EQ(error, "");
    } else {
      EXPECT_EQ(error, std::string("--pseudo ") + c.list +
                           " needs --direct: through the engine desktopsize is always asked "
                           "for, and cursor and cursorwithalpha both or neither");
    }
    // With --direct, every list passes, whether --direct comes before or after --pseudo.
    EXPECT_EQ(errorOf({"--pseudo", c.list, "--direct"}), "");
    EXPECT_EQ(errorOf({"--direct", "--pseudo", c.list}), "");
  }
  // "none" gives an empty pseudo-encoding list.
  EXPECT_TRUE(parse({"--pseudo", "none", "--direct"}).pseudoEncodings.empty());
}

// Case is ignored and '-' and '_' are interchangeable, so "RA2ne_256" and "ra2ne-256" both give
// 130; "QovAuth" is another name for type 2, and "RA2_128" another for 5.
TEST(ClientOptionsTest, SecurityNamesShortAndProtocol) {
  struct Case {
    const char* name;
    int type;
  } cases[] = {{"none", 1},    {"password", 2},  {"QovAuth", 2},    {"ra2", 5},
               {"RA2_128", 5}, {"ra2ne", 6},     {"ra2-256", 129},  {"ra2ne-256", 130},
               {"ra2rev", 13}, {"RA2Revne", 14}, {"RA2ne_256", 130}};
  for (const Case& c : cases)
    EXPECT_EQ(parse({"--security", c.name}).securityTypes, std::vector<int>{c.type}) << c.name;
}

// A format is named by bits per pixel or by a channel layout; "8" gives a palette format while
// "bgr233" is 8-bit true colour.
TEST(ClientOptionsTest, PixelFormatNames) {
  struct Case {
    const char* name;
    int bpp, depth;
    bool trueColour;
  } cases[] = {{"32", 32, 24, true},     {"rgb888", 32, 24, true}, {"bgr233", 8, 8, true},
               {"rgb555", 16, 15, true}, {"8", 8, 8, false},       {"pal6", 8, 6, false}};
  for (const Case& c : cases) {
    const ClientOptions o = parse({"--pixel-format", c.name});
    EXPECT_TRUE(o.setPixelFormat) << c.name;
    EXPECT_EQ(o.pixelFormat.bpp, c.bpp) << c.name;
    EXPECT_EQ(o.pixelFormat.depth, c.depth) << c.name;
    EXPECT_EQ(o.pixelFormat.trueColour, c.trueColour) << c.name;
  }
  // A later "server" clears an earlier format, so the last --pixel-format given wins.
  EXPECT_FALSE(parse({"--pixel-format", "16", "--pixel-format", "server"}).setPixelFormat);
}

// Each case needs only a fragment of the message, so the full messages may carry more text;
// secrets given as values are refused, and an unbracketed "::1" is refused rather than split at a
// colon.
TEST(ClientOptionsTest, MalformedCommandLinesSayWhatIsWrong) {
  struct Case {
    std::vector<std::string> args;
    const char* error;
  } cases[] = {
      {{"--frobnicate"}, "unknown option --frobnicate"},
      {{"--out"}, "--out needs a value"},
      {{"--updates", "0"}, "--updates needs a whole number from 1"},
      {{"--updates", "3x"}, "not \"3x\""},
      {{"--seconds", "-1"}, "--seconds needs a number of seconds"},
      {{"--seconds", "nan"}, "--seconds needs a number of seconds"},
      {{"--encodings", "raw,tight"}, "unknown encoding \"tight\""},
      {{"--encodings", "cursor"}, "unknown encoding \"cursor\""},
      {{"--encodings", "raw,raw"}, "named twice"},
      {{"--encodings", ""}, "empty encoding list"},
      {{"--pseudo", "raw"}, "unknown pseudo-encoding \"raw\""},
      {{"--pixel-format", "rgb000"}, "unknown pixel format \"rgb000\""},
      {{"--pixel-format", "pal9"}, "unknown pixel format"},
      {{"--security", "kerberos"}, "unknown security type \"kerberos\""},
      {{"--security", "SSPI"}, "unknown security type \"SSPI\""},
      {{"--security", "none,none"}, "named twice"},
      {{"--password", "secret"}, "--password is not accepted"},
      {{"--passphrase", "secret"}, "--passphrase is not accepted"},
      {{"--quiet=yes"}, "--quiet takes no value"},
      {{"--pointer", "5"}, "--pointer needs X,Y"},
      {{"host1", "host2"}, "more than one server given"},
      {{"host:0"}, "port needs a whole number from 1 to 65535"},
      {{"host:"}, "port needs a whole number"},
      {{":5900"}, "no host"},
      {{"::1"}, "write an IPv6 address in brackets"},
      {{"[::1"}, "bad server address"},
      {{"[::1]x"}, "bad server address"},
  };
  for (const Case& c : cases) {
    const std::string error = errorOf(c.args);
    // A command line that parsed gives an empty message, which never contains the fragment, so it
    // fails here too; the message shows the arguments and the actual error.
    EXPECT_NE(error.find(c.error), std::string::npos)
        << "args " << ::testing::PrintToString(c.args) << " gave \"" << error << "\"";
  }
}

// Only the presence of each option name in the usage text is checked, not its description.
TEST(ClientOptionsTest, UsageNamesEveryOption) {
  const std::string usage = rfbclient::clientUsage();
  for (const char* option : {"--out",
                             "--updates",
                             "--seconds",
                             "--encodings",
                             "--pseudo",
                             "--pixel-format",
                             "--security",
                             "--user",
                             "--password-file",
                             "--password-env",
                             "--passphrase-file",
                             "--passphrase-env",
                             "--accept-identity",
                             "--exclusive",
                             "--send-text",
                             "--pointer",
                             "--cut-text-out",
                             "--cursor-out",
                             "--connect-timeout",
                             "--read-timeout",
                             "--verbose",
                             "--quiet",
                             "--list",
                             "--help"})
    EXPECT_NE(usage.find(option), std::string::npos) << option;
  // --help and --list are read into flags rather than ending the parse with an error.
  EXPECT_TRUE(parse({"--help"}).help);
  EXPECT_TRUE(parse({"--list"}).list);
}

}  // namespace
