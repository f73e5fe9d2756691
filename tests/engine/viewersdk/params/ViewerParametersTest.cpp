// The viewer's 30 parameters: their order, defaults and the texts each
// accepts, reads back or refuses (the old value staying), the three
// validating text parameters, and the configuration lines with the key
// masked.
#include "viewersdk/params/ViewerParameters.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include "viewersdk/logger/SDKLogger.h"
#include "viewersdk/params/SkinDtd.h"

namespace {

using qovviewersdk::ViewerParameters;

// getValueText hands back an array that the caller frees, so unique_ptr<char[]> releases it. A
// null result, from an unknown name or from RSAKeys, becomes the marker "<null>" so that EXPECT_EQ
// compares strings instead of dereferencing null.
std::string valueOf(ViewerParameters& params, const char* name) {
  std::unique_ptr<char[]> text(params.getValueText(name));
  return text ? std::string(text.get()) : std::string("<null>");
}

TEST(ViewerParameters, ListRunsFromTheLastBuiltToTheFirst) {
  const std::vector<std::string> expected = {
      "DisconnectionLingerTimeout",
      "WatchdogPingCount",
      "WatchdogPingInterval",
      "ConnectionEstablishmentTimeout",
      "RequestUpdatesEvent",
      "InvalidRegionTracking",
      "PerformanceMeasuringSampleDuration",
      "PerformanceMeasuring",
      "TouchPressDragDistance",
      "TouchPressTimeout",
      "MinimumRFBVersionMinor",
      "MinimumRFBVersionMajor",
      "EncodingJPEGQuality",
      "BearerDirectory",
      "KeyDownDelay",
      "SkinAlignment",
      "SkinButtonPressHighlight",
      "SkinButtonHoverHighlight",
      "SkinBackgroundColor",
      "SkinDTD",
      "Log",
      "RSAKeys",
      "PointerRateLimit",
      "MaxCutText",
      "AuthenticateServer",
      "PreferredEncoding",
      "SelectDesktop",
      "SendKeyEvents",
      "SendPointerEvents",
      "Shared",
  };
  ViewerParameters params;
  std::vector<std::string> names;
  for (plat::ConfigParameter* p = params.head; p; p = p->getNext()) {
    names.push_back(p->getName());
    // The streamed name says which parameter is hidden when this check fails.
    EXPECT_FALSE(p->isHidden()) << p->getName();
  }
  EXPECT_EQ(names, expected);
  // The cast avoids a signed/unsigned comparison between size() and the int kCount, and ties the
  // 30 names above to the declared count.
  EXPECT_EQ(static_cast<int>(names.size()), ViewerParameters::kCount);
}

TEST(ViewerParameters, Defaults) {
  struct Case {
    const char* name;
    const char* text;
  };
  // These 28 rows hold every parameter except SkinDTD and RSAKeys. SkinDTD's default is compared
  // with kDefaultSkinDTD, and RSAKeys has no readable text at all.
  const Case cases[] = {
      {"Shared", "1"},
      {"SendPointerEvents", "1"},
      {"SendKeyEvents", "1"},
      {"SelectDesktop", ""},
      {"PreferredEncoding", "JPEG"},
      {"AuthenticateServer", "0"},
      {"MaxCutText", "16384"},
      {"PointerRateLimit", "0"},
      {"Log", ""},
      {"SkinBackgroundColor", "ffffff"},
      {"SkinButtonHoverHighlight", "c0c0c080"},
      {"SkinButtonPressHighlight", "ffffffc0"},
      {"SkinAlignment", "right"},
      {"KeyDownDelay", "375"},
      {"BearerDirectory", ""},
      {"EncodingJPEGQuality", "75"},
      {"MinimumRFBVersionMajor", "0"},
      {"MinimumRFBVersionMinor", "0"},
      {"TouchPressTimeout", "250"},
      {"TouchPressDragDistance", "3"},
      {"PerformanceMeasuring", ""},
      {"PerformanceMeasuringSampleDuration", "5000"},
      {"InvalidRegionTracking", "none"},
      {"RequestUpdatesEvent", "Detect"},
      {"ConnectionEstablishmentTimeout", "0"},
      {"WatchdogPingInterval", "10000"},
      {"WatchdogPingCount", "6"},
      {"DisconnectionLingerTimeout", "60000"},
  };
  ViewerParameters params;
  for (const Case& c : cases) EXPECT_EQ(valueOf(params, c.name), c.text) << c.name;
  EXPECT_EQ(valueOf(params, "SkinDTD"), qovviewersdk::kDefaultSkinDTD);
  // RSAKeys is checked through its byte buffer, because getValueText returns null for it; by
  // default it holds no bytes.
  EXPECT_EQ(params.rsaKeys.getValue().length(), 0);
  // Enumerated parameters also hold an integer, so the default texts "none", "Detect" and "right"
  // must match these constants.
  EXPECT_EQ(params.invalidRegionTracking.getInt(), ViewerParameters::kTrackNone);
  EXPECT_EQ(params.requestUpdatesEvent.getInt(), ViewerParameters::kRequestDetect);
  EXPECT_EQ(params.skinAlignment.getInt(), ViewerParameters::kSkinRight);
}

// A single attempt to set one parameter from text. Every attempt starts from fresh defaults, so a
// refused set reads back the parameter's default.
struct SetCase {
  std::string name;
  std::string text;
  bool accepted;
  std::string readBack;  // the old value when refused
};

// A new ViewerParameters for each case keeps earlier cases from changing the value a later refusal
// must keep. SCOPED_TRACE labels each failure with the name and the text tried.
void runSetCases(const std::vector<SetCase>& cases) {
  for (const SetCase& c : cases) {
    SCOPED_TRACE(c.name + " <- '" + c.text + "'");
    ViewerParameters params;
    EXPECT_EQ(params.set(c.name.c_str(), c.text.c_str()), c.accepted);
    EXPECT_EQ(valueOf(params, c.name.c_str()), c.readBack);
  }
}

TEST(ViewerParameters, EdgeCasesOfTheSet) {
  // "zrle" is matched without regard to case and reads back as "ZRLE", while "Hextile" is not a
  // member. JPEG quality 101 is one over its bound of 100, and a sample duration of 999 is one
  // under 1000. An empty text turns a boolean on. For integers, "0x10" reads as 16, "010" as 8,
  // and "  42xyz" as 42. "x" has no digits, so it keeps 375.
  runSetCases({
      {"PreferredEncoding", "zrle", true, "ZRLE"},
      {"PreferredEncoding", "Hextile", false, "JPEG"},
      {"SkinAlignment", "Top", true, "top"},
      {"SkinAlignment", "center", false, "right"},
      {"EncodingJPEGQuality", "101", false, "75"},
      {"EncodingJPEGQuality", "100", true, "100"},
      {"PerformanceMeasuringSampleDuration", "999", false, "5000"},
      {"PerformanceMeasuringSampleDuration", "1000", true, "1000"},
      {"Shared", "", true, "1"},
      // Integer text of the parameter layer: other bases, trailing text.
      {"KeyDownDelay", "0x10", true, "16"},
      {"KeyDownDelay", "010", true, "8"},
      {"KeyDownDelay", "  42xyz", true, "42"},
      {"KeyDownDelay", "x", false, "375"},
  });
}

// Tries four texts on each integer parameter: min-1 and max+1 straddle the bounds, and min and max
// should be kept as written. The bounds are long long so that 2147483647 + 1 does not overflow.
TEST(ViewerParameters, EveryIntegerBoundPlusAndMinusOne) {
  struct Bounds {
    const char* name;
    const char* defaultText;
    long long min;
    long long max;
  };
  const Bounds bounds[] = {
      {"MaxCutText", "16384", 0, 2147483647},
      {"PointerRateLimit", "0", 0, 2147483647},
      {"KeyDownDelay", "375", 0, 2147483647},
      {"EncodingJPEGQuality", "75", 0, 100},
      {"MinimumRFBVersionMajor", "0", 0, 2147483647},
      {"MinimumRFBVersionMinor", "0", 0, 2147483647},
      {"TouchPressTimeout", "250", 0, 2147483647},
      {"TouchPressDragDistance", "3", 0, 2147483647},
      {"PerformanceMeasuringSampleDuration", "5000", 1000, 2147483647},
      {"ConnectionEstablishmentTimeout", "0", 0, 2147483647},
      {"WatchdogPingInterval", "10000", 0, 2147483647},
      {"WatchdogPingCount", "6", 0, 2147483647},
      {"DisconnectionLingerTimeout", "60000", 0, 2147483647},
  };
  std::vector<SetCase> cases;
  for (const Bounds& b : bounds) {
    const std::string min = std::to_string(b.min), max = std::to_string(b.max);
    // For example, min-1 is "-1" for most parameters but "999" for
    // PerformanceMeasuringSampleDuration, and both are refused.
    cases.push_back({b.name, std::to_string(b.min - 1), false, b.defaultText});
    cases.push_back({b.name, min, true, min});
    cases.push_back({b.name, max, true, max});
    // Beyond the int range the text saturates to the largest int, which
    // the widest bound admits.
    const bool saturates = b.max == 2147483647;
    // For EncodingJPEGQuality the text "101" is refused and 75 stays. For MaxCutText, "2147483648"
    // is accepted and reads back as "2147483647".
    cases.push_back(
        {b.name, std::to_string(b.max + 1), saturates, saturates ? max : b.defaultText});
  }
  runSetCases(cases);
}

TEST(ViewerParameters, BooleansInEverySpelling) {
  std::vector<SetCase> cases;
  // Each of the four booleans is turned on by an empty text or by 1, on, true or yes, and turned
  // off by 0, off, false or no. Words are matched in any letter case.
  for (const char* name : {"Shared", "SendPointerEvents", "SendKeyEvents", "AuthenticateServer"}) {
    for (const char* t : {"", "1", "on", "true", "yes", "ON", "True", "YES", "yEs"})
      cases.push_back({name, t, true, "1"});
    for (const char* f : {"0", "off", "false", "no", "OFF", "False", "NO", "nO"})
      cases.push_back({name, f, true, "0"});
  }
  runSetCases(cases);

  // Refused spellings keep the value, whichever it is.
  for (const char* refused : {"2", "y", "n", "maybe", " yes", "yes ", "00"}) {
    SCOPED_TRACE(refused);
    ViewerParameters params;
    ASSERT_TRUE(params.set("AuthenticateServer", "yes"));
    EXPECT_FALSE(params.set("AuthenticateServer", refused));
    EXPECT_EQ(valueOf(params, "AuthenticateServer"), "1");
    ASSERT_TRUE(params.set("Shared", "no"));
    EXPECT_FALSE(params.set("Shared", refused));
    EXPECT_EQ(valueOf(params, "Shared"), "0");
  }
}

TEST(ViewerParameters, ColourTexts) {
  // SkinBackgroundColor takes exactly six hex digits and each highlight exactly eight. Upper-case
  // digits are stored in lower case. Wrong lengths, non-hex characters and empty text are refused.
  runSetCases({
      {"SkinBackgroundColor", "00ff80", true, "00ff80"},
      {"SkinBackgroundColor", "ABCDEF", true, "abcdef"},
      {"SkinBackgroundColor", "fffff", false, "ffffff"},
      {"SkinBackgroundColor", "00000000", false, "ffffff"},
      {"SkinBackgroundColor", "gg0000", false, "ffffff"},
      {"SkinBackgroundColor", "", false, "ffffff"},
      {"SkinButtonHoverHighlight", "11223344", true, "11223344"},
      {"SkinButtonHoverHighlight", "112233", false, "c0c0c080"},
      {"SkinButtonHoverHighlight", "1122334455", false, "c0c0c080"},
      {"SkinButtonPressHighlight", "FFFFFFC0", true, "ffffffc0"},
      {"SkinButtonPressHighlight", "0000000x", false, "ffffffc0"},
  });
}

TEST(ViewerParameters, EnumerationsReadBackAsListed) {
  // Enumeration texts match in any letter case and read back in the listed spelling. An empty text
  // is not a member.
  runSetCases({
      {"PreferredEncoding", "raw", true, "Raw"},
      {"PreferredEncoding", "Trle", true, "TRLE"},
      {"PreferredEncoding", "slrle", true, "SLRLE"},
      {"PreferredEncoding", "jrle", true, "JRLE"},
      {"PreferredEncoding", "jpeg", true, "JPEG"},
      {"PreferredEncoding", "", false, "JPEG"},
      {"SkinAlignment", "BOTTOM", true, "bottom"},
      {"SkinAlignment", "Left", true, "left"},
      {"InvalidRegionTracking", "BOUNDING", true, "bounding"},
      {"InvalidRegionTracking", "Full", true, "full"},
      {"InvalidRegionTracking", "partial", false, "none"},
      {"RequestUpdatesEvent", "updatestart", true, "UpdateStart"},
      {"RequestUpdatesEvent", "UPDATEEND", true, "UpdateEnd"},
      {"RequestUpdatesEvent", "Never", false, "Detect"},
  });
}

TEST(ViewerParameters, NamesInAnyLetterCase) {
  ViewerParameters params;
  // Parameter names are matched in any letter case, both by set and by getValueText.
  EXPECT_TRUE(params.set("maxcuttext", "5"));
  EXPECT_EQ(valueOf(params, "MAXCUTTEXT"), "5");
  EXPECT_TRUE(params.set("invalidREGIONtracking", "full"));
  EXPECT_EQ(params.invalidRegionTracking.getInt(), ViewerParameters::kTrackFull);
}

TEST(ViewerParameters, UnknownNamesAndNullArgumentsAreRefused) {
  ViewerParameters params;
  EXPECT_FALSE(params.set("Nope", "1"));
  EXPECT_FALSE(params.set(nullptr, "1"));
  // An unknown or null name gives null from getValueText rather than an empty text.
  EXPECT_EQ(params.getValueText("Nope"), nullptr);
  EXPECT_EQ(params.getValueText(nullptr), nullptr);
  // A null text is refused by every kind, text kinds included.
  for (plat::ConfigParameter* p = params.head; p; p = p->getNext())
    EXPECT_FALSE(params.set(p->getName(), nullptr)) << p->getName();
}

TEST(ViewerParameters, TextThatIsNotUtf8IsRefused) {
  ViewerParameters params;
  // SelectDesktop is moved off its empty default first, so keeping "Desktop 2" proves that the
  // refused text changed nothing.
  ASSERT_TRUE(params.set("SelectDesktop", "Desktop 2"));
  EXPECT_FALSE(params.set("SelectDesktop", "bad \xff byte"));
  EXPECT_EQ(valueOf(params, "SelectDesktop"), "Desktop 2");
  // Overlong forms are stored in shortest form.
  EXPECT_TRUE(params.set("SelectDesktop", "\xc1\x81"));
  EXPECT_EQ(valueOf(params, "SelectDesktop"), "A");
}

TEST(ViewerParameters, LogAcceptsExactlyWhatTheLoggerParses) {
  // Log takes comma-separated name:level pairs with levels up to 100; "*" is among the names
  // accepted. A missing level, an empty name before the colon, a trailing comma and non-digit
  // level text are all refused.
  runSetCases({
      {"Log", "*:30,SDKConnection:100", true, "*:30,SDKConnection:100"},
      {"Log", "", true, ""},
      {"Log", "sdkconnection:30,*:0", true, "sdkconnection:30,*:0"},
      {"Log", "SDKConnection", false, ""},
      {"Log", ":30", false, ""},
      {"Log", "*:101", false, ""},
      {"Log", "Bearer:30,", false, ""},
      {"Log", "Bearer:3x", false, ""},
      // Hexadecimal and octal integers are not levels.
      {"Log", "Bearer:0x1e", false, ""},
      {"Log", "Bearer:010", true, "Bearer:010"},
  });
  // Every accepted value becomes a logger's filter.
  for (const char* text : {"*:30,SDKConnection:100", "Bearer:010", " :5", "Bearer:+30"}) {
    SCOPED_TRACE(text);
    ViewerParameters params;
    qovviewersdk::SDKLogger logger(nullptr);
    ASSERT_TRUE(params.set("Log", text));
    EXPECT_TRUE(logger.setFilters(params.log.getData(), false));
  }
}

TEST(ViewerParameters, PerformanceMeasuringNamesMetrics) {
  // A colon-separated list of metric names, matched in any letter case but stored exactly as
  // typed. Unknown names, an empty name at either end, and commas are refused, while an empty list
  // is accepted.
  runSetCases({
      {"PerformanceMeasuring", "FramesRendered:InputToUpdate", true,
       "FramesRendered:InputToUpdate"},
      {"PerformanceMeasuring", "framesrendered:PIXELTHROUGHPUT", true,
       "framesrendered:PIXELTHROUGHPUT"},
      {"PerformanceMeasuring", "CallbackCompletion", true, "CallbackCompletion"},
      {"PerformanceMeasuring", "", true, ""},
      {"PerformanceMeasuring", "FramesRendered:Latency", false, ""},
      {"PerformanceMeasuring", "FramesRendered:", false, ""},
      {"PerformanceMeasuring", ":FramesRendered", false, ""},
      {"PerformanceMeasuring", "FramesRendered,InputToUpdate", false, ""},
  });
}

// Creates an empty regular file in gtest's temporary directory, which gives a path that exists but
// is not a directory. The ASSERT_NE stops the test if the file cannot be created, and TearDown
// deletes it.
class BearerDirectoryTest : public ::testing::Test {
 protected:
  void SetUp() override {
    dir_ = ::testing::TempDir();
    file_ = dir_ + "/bearer-directory-test-file";
    FILE* f = fopen(file_.c_str(), "w");
    ASSERT_NE(f, nullptr);
    fclose(f);
  }
  void TearDown() override { remove(file_.c_str()); }

  std::string dir_;
  std::string file_;
};

TEST_F(BearerDirectoryTest, OnlyEmptyOrAnExistingDirectory) {
  // Only an empty text or an existing directory is taken. A regular file and a missing path both
  // keep the empty default.
  runSetCases({
      {"BearerDirectory", dir_, true, dir_},
      {"BearerDirectory", "", true, ""},
      {"BearerDirectory", file_, false, ""},
      {"BearerDirectory", dir_ + "/no-such-directory", false, ""},
  });
}

TEST(ViewerParameters, TheKeyIsKeptButNeverReadBack) {
  ViewerParameters params;
  // The key is hex text decoded to bytes, so "0aFF" becomes the two bytes 0x0a and 0xff. Its text
  // is never handed out, under any letter case of the name.
  ASSERT_TRUE(params.set("RSAKeys", "0aFF"));
  EXPECT_EQ(params.getValueText("RSAKeys"), nullptr);
  EXPECT_EQ(params.getValueText("rsakeys"), nullptr);
  const plat::MBuf<unsigned char>& bytes = params.rsaKeys.getValue();
  ASSERT_EQ(bytes.length(), 2);
  EXPECT_EQ(bytes.data()[0], 0x0a);
  EXPECT_EQ(bytes.data()[1], 0xff);

  // "abc" has an odd number of hex digits and is refused, so the two bytes stored earlier remain.
  EXPECT_FALSE(params.set("RSAKeys", "abc"));
  EXPECT_EQ(params.rsaKeys.getValue().length(), 2);
  EXPECT_TRUE(params.isSecret(&params.rsaKeys));
  EXPECT_FALSE(params.isSecret(&params.log));
}

// Each configuration line is two spaces, the name, " = ", then the value in double quotes. Quotes
// inside the value are written unescaped, and a secret is written as <secret> without quotes.
TEST(ViewerParameters, ConfigurationLines) {
  ViewerParameters params;
  ASSERT_TRUE(params.set("RSAKeys", "0aff"));
  ASSERT_TRUE(params.set("SelectDesktop", "Desk \"2\""));
  struct Case {
    plat::ConfigParameter* parameter;
    const char* line;
  };
  const char* const noNames[] = {nullptr};
  // Its names array holds only the terminating null, so the value "x" cannot be turned into text.
  // The line therefore reports the failure in place of a value.
  plat::EnumParameter unprintable("Unprintable", "x", noNames, false, nullptr);
  const Case cases[] = {
      {&params.shared, "  Shared = \"1\""},
      {&params.selectDesktop, "  SelectDesktop = \"Desk \"2\"\""},
      {&params.log, "  Log = \"\""},
      {&params.skinButtonHoverHighlight, "  SkinButtonHoverHighlight = \"c0c0c080\""},
      {&params.rsaKeys, "  RSAKeys = <secret>"},
      {&unprintable, "  failed to copy Unprintable's value!"},
  };
  for (const Case& c : cases) {
    plat::DString line;
    params.appendConfigurationLine(c.parameter, &line);
    EXPECT_STREQ(line.c_str(), c.line);
  }
}

// Records the name of each parameter it is told about, in the order the notices arrive.
class RecordingListener : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(plat::ConfigParameter* parameter) override {
    told.push_back(parameter->getName());
  }
  std::vector<std::string> told;
};

TEST(ViewerParameters, ListenerIsToldOfAcceptedValues) {
  ViewerParameters params;
  RecordingListener listener;
  params.setChangedCallback(&listener);
  ASSERT_TRUE(params.set("Log", "*:30"));
  ASSERT_TRUE(params.set("MaxCutText", "3"));
  ASSERT_TRUE(params.set("SkinAlignment", "top"));
  ASSERT_TRUE(params.set("Shared", "no"));
  // A refused level of 300, a negative integer and a missing directory send no notice, so only the
  // four accepted sets appear.
  EXPECT_FALSE(params.set("Log", "*:300"));
  EXPECT_FALSE(params.set("MaxCutText", "-3"));
  EXPECT_FALSE(params.set("BearerDirectory", "/no/such/directory"));
  EXPECT_EQ(listener.told,
            (std::vector<std::string>{"Log", "MaxCutText", "SkinAlignment", "Shared"}));
  // Once the callback is cleared, accepted sets notify nobody and the list stays at four names.
  params.setChangedCallback(nullptr);
  ASSERT_TRUE(params.set("Shared", "yes"));
  EXPECT_EQ(listener.told.size(), 4u);
}

}  // namespace
