/*
 * Checks the plat config parameter kinds (bool, int, enum, string and binary): how setParam reads
 * text, how setInt checks values, how getValueStr prints them back and when the changed callback
 * fires. Each constructor links its parameter in at the head pointer it is given, and
 * ParameterList::find looks parameters up by name without regard to case. runTextCases feeds one
 * parameter a sequence of texts, each starting from the value the previous one left, and checks
 * acceptance, the printed value and the listener calls.
 */
#include "plat/ConfigParameter.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <vector>

#include "plat/Exception.h"
#include "plat/ParameterList.h"

namespace {

using ::testing::ElementsAre;

// Records every parameter it is told about, in order, so tests can count the calls and check which
// parameter made them.
class CountingListener : public plat::ParameterChangedCallback {
 public:
  void parameterChanged(plat::ConfigParameter* p) override { told.push_back(p); }
  std::vector<plat::ConfigParameter*> told;
};

// getValueStr returns heap text the caller must free, released here through unique_ptr<char[]>; a
// null result prints as "<null>".
std::string valueOf(plat::ConfigParameter& p) {
  std::unique_ptr<char[]> text(p.getValueStr());
  return text ? std::string(text.get()) : std::string("<null>");
}

// One text handed to setParam: accepted or not, and the value printed after.
struct TextCase {
  const char* text;
  bool accepted;
  const char* printed;
};

// The cases share one parameter, so a refused text expects the value the last accepted case left.
// The callback is cleared at the end because the listener is local.
void runTextCases(plat::ConfigParameter& p, const std::vector<TextCase>& cases) {
  CountingListener listener;
  p.setChangedCallback(&listener);
  for (const TextCase& c : cases) {
    SCOPED_TRACE(std::string("text '") + c.text + "'");
    listener.told.clear();
    EXPECT_EQ(p.setParam(c.text), c.accepted);
    EXPECT_EQ(valueOf(p), c.printed);
    // For these kinds the listener fires once per accepted text and never for a refused one.
    EXPECT_EQ(listener.told.size(), c.accepted ? 1u : 0u);
  }
  p.setChangedCallback(nullptr);
}

TEST(BoolParameterTest, AcceptsTheBooleanWordsInAnyCase) {
  plat::ConfigParameter* head = nullptr;
  plat::BoolParameter p("Flag", false, false, &head);
  // Empty text sets true. The words match in any case but must stand alone, so a leading or
  // trailing space, "y" or "2" is refused.
  runTextCases(p, {
                      {"", true, "1"},
                      {"0", true, "0"},
                      {"1", true, "1"},
                      {"off", true, "0"},
                      {"On", true, "1"},
                      {"FALSE", true, "0"},
                      {"true", true, "1"},
                      {"no", true, "0"},
                      {"YES", true, "1"},
                      {"2", false, "1"},
                      {"y", false, "1"},
                      {" yes", false, "1"},
                      {"yes ", false, "1"},
                  });
  EXPECT_EQ(p.getInt(), 1);
  EXPECT_TRUE(p.setInt(0));
  EXPECT_EQ(p.getInt(), 0);
  // Any non-zero int counts as true, so -7 prints as "1".
  EXPECT_TRUE(p.setInt(-7));
  EXPECT_EQ(valueOf(p), "1");
}

TEST(IntParameterTest, ParsesDecimalHexAndOctalWithinBounds) {
  plat::ConfigParameter* head = nullptr;
  plat::IntParameter p("Level", 50, false, &head, 0, 100);
  // Numbers read with C base prefixes: "0x4b" is hex and "0113" is octal, both 75. Trailing junk
  // after digits is ignored ("12abc" → 12), text with no digits is refused, and bounds 0..100 are
  // inclusive. "08" reads as 0 because the 8 ends the octal number.
  runTextCases(p, {
                      {"75", true, "75"},
                      {"0", true, "0"},
                      {"0x4b", true, "75"},
                      {"0X4B", true, "75"},
                      {"100", true, "100"},
                      {"0113", true, "75"},
                      {"101", false, "75"},
                      {"-1", false, "75"},
                      {"  42xyz", true, "42"},
                      {"12abc", true, "12"},
                      {"+7", true, "7"},
                      {"", false, "7"},
                      {"abc", false, "7"},
                      {"-", false, "7"},
                      {"99999999999", false, "7"},
                      {"08", true, "0"},  // octal: the 8 ends the number
                  });
  EXPECT_FALSE(p.setInt(101));
  EXPECT_FALSE(p.setInt(-1));
  EXPECT_TRUE(p.setInt(100));
  EXPECT_EQ(p.getInt(), 100);
}

TEST(IntParameterTest, SaturatesToTheIntRangeAndKeepsAnOutOfBoundsDefault) {
  plat::ConfigParameter* head = nullptr;
  plat::IntParameter wide("Wide", 0, false, &head, INT_MIN, INT_MAX);
  // Values beyond int clamp to its ends, so 99999999999 and 0xffffffff (4294967295) become
  // INT_MAX; in the narrow 0..100 range that clamped value is then refused.
  runTextCases(wide, {
                         {"99999999999", true, "2147483647"},
                         {"-99999999999", true, "-2147483648"},
                         {"0xffffffff", true, "2147483647"},
                         {"-2147483648", true, "-2147483648"},
                     });
  plat::IntParameter narrow("Narrow", 500, false, &head, 0, 10);
  // The default is not checked against the bounds: 500 is kept even though the maximum is 10.
  EXPECT_EQ(narrow.getInt(), 500);
}

TEST(EnumParameterTest, MatchesNamesIgnoringCaseAndPrintsTheListedSpelling) {
  static const char* const kNames[] = {"Left", "Right", nullptr};
  plat::ConfigParameter* head = nullptr;
  // The default "LEFT" matches "Left" ignoring case, giving index 0, and printing always uses the
  // spelling from the list.
  plat::EnumParameter p("Side", "LEFT", kNames, false, &head);
  EXPECT_EQ(p.getInt(), 0);
  EXPECT_EQ(valueOf(p), "Left");
  runTextCases(p, {
                      {"right", true, "Right"},
                      {"Centre", false, "Right"},
                      {"", false, "Right"},
                      {"left", true, "Left"},
                  });
  // setInt takes an index from 0 to the name count minus one, so 2 is one past the end.
  EXPECT_FALSE(p.setInt(2));
  EXPECT_FALSE(p.setInt(-1));
  EXPECT_TRUE(p.setInt(1));
  EXPECT_EQ(valueOf(p), "Right");
  EXPECT_TRUE(p.isInt());
  EXPECT_TRUE(p.isEnum());
}

TEST(EnumParameterTest, UnknownDefaultLeavesFirstNameAndEmptyListPrintsNothing) {
  static const char* const kNames[] = {"A", "B", nullptr};
  static const char* const kNone[] = {nullptr};
  plat::ConfigParameter* head = nullptr;
  // An unknown default leaves index 0. A list holding only the terminating null prints null and
  // refuses every set.
  plat::EnumParameter p("P", "Z", kNames, false, &head);
  EXPECT_EQ(valueOf(p), "A");
  plat::EnumParameter empty("Empty", "A", kNone, false, &head);
  EXPECT_EQ(empty.getValueStr(), nullptr);
  EXPECT_FALSE(empty.setParam("A"));
  EXPECT_FALSE(empty.setInt(0));
}

// Text is stored in shortest-form UTF-8, so the overlong A in "\xC1\x81xy" is stored as "Axy";
// getData returns the stored text itself.
TEST(StringParameterTest, StoresShortestFormUtf8) {
  plat::ConfigParameter* head = nullptr;
  plat::StringParameter p("Dir", "start", false, &head);
  EXPECT_EQ(valueOf(p), "start");
  EXPECT_STREQ(p.getData(), "start");
  runTextCases(p, {
                      {"hello", true, "hello"},
                      {"", true, ""},
                      {"\xC1\x81xy", true, "Axy"},           // overlong A
                      {"caf\xC3\xA9", true, "caf\xC3\xA9"},  // kept as is
                  });
  // A string parameter refuses setInt and reports 0 from getInt.
  EXPECT_FALSE(p.setInt(1));
  EXPECT_EQ(p.getInt(), 0);
}

// Malformed text throws plat::Exception naming the parameter, while an out-of-range code point
// throws "Unicode out of range". Either way the old value stays and the listener is never called.
TEST(StringParameterTest, MalformedTextThrowsAndKeepsTheValue) {
  plat::ConfigParameter* head = nullptr;
  plat::StringParameter p("Dir", "keep", false, &head);
  CountingListener listener;
  p.setChangedCallback(&listener);
  struct Case {
    const char* text;
    const char* message;
  };
  const Case cases[] = {
      {"a\x80", "Invalid UTF-8 encoding for Dir"},
      {"\xED\xA0\x80", "Invalid UTF-8 encoding for Dir"},  // surrogate
      {"\xF4\x90\x80\x80", "Unicode out of range"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.message);
    try {
      p.setParam(c.text);
      ADD_FAILURE() << "no exception";
    } catch (const plat::Exception& e) {
      EXPECT_STREQ(e.what(), c.message);
    }
    EXPECT_EQ(valueOf(p), "keep");
  }
  EXPECT_TRUE(listener.told.empty());
}

// A null default or a null setParam text fails an assertion that ends the process, and its message
// names the parameter.
TEST(StringParameterDeathTest, NullTextOrDefaultIsFatal) {
  plat::ConfigParameter* head = nullptr;
  EXPECT_DEATH(plat::StringParameter("Nothing", nullptr, false, &head),
               "Assertion 'v' failed at .*: Default value <null> for Nothing not allowed");
  plat::StringParameter p("Dir", "", false, &head);
  EXPECT_DEATH(p.setParam(nullptr),
               "Assertion 'v' failed at .*: setParam\\(<null>\\) for Dir not allowed");
}

// getValue copies the bytes into an MBuf; they are widened to int for the matchers.
std::vector<int> bytesOf(plat::BinaryParameter& p) {
  plat::MBuf<unsigned char> copy;
  p.getValue(&copy);
  return std::vector<int>(copy.data(), copy.data() + copy.length());
}

// Text is two hex digits per byte in either case and prints in lower case. Odd length or a non-hex
// digit is refused and keeps the old bytes, while empty text sets zero bytes. Unlike the other
// kinds, the listener fires even when the text is refused.
TEST(BinaryParameterTest, ReadsAndPrintsHexAndTellsTheListenerEvenWhenRefused) {
  plat::ConfigParameter* head = nullptr;
  plat::BinaryParameter p("Key", 0, nullptr, false, &head);
  EXPECT_EQ(valueOf(p), "");
  CountingListener listener;
  p.setChangedCallback(&listener);
  struct Case {
    const char* text;
    bool accepted;
    const char* printed;
  };
  const Case cases[] = {
      {"0aFF", true, "0aff"},     {"abc", false, "0aff"}, {"0G", false, "0aff"},
      {"00ff10", true, "00ff10"}, {"", true, ""},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.text);
    listener.told.clear();
    EXPECT_EQ(p.setParam(c.text), c.accepted);
    EXPECT_EQ(valueOf(p), c.printed);
    EXPECT_EQ(listener.told.size(), 1u);
  }
  ASSERT_TRUE(p.setParam("0aFF"));
  EXPECT_THAT(bytesOf(p), ElementsAre(0x0A, 0xFF));
  EXPECT_FALSE(p.setInt(3));
  EXPECT_EQ(p.getInt(), 0);
}

TEST(BinaryParameterTest, SetValueCopiesAndTellsTheListener) {
  const uint8_t initial[] = {1, 2, 3};
  plat::ConfigParameter* head = nullptr;
  // The constructor takes a byte count and a pointer to the initial bytes, which print as
  // "010203".
  plat::BinaryParameter p("Key", 3, initial, false, &head);
  EXPECT_EQ(valueOf(p), "010203");
  CountingListener listener;
  p.setChangedCallback(&listener);
  uint8_t data[] = {0xde, 0xad};
  p.setValue(2, data);
  data[0] = 0;  // the parameter kept its own copy
  EXPECT_THAT(bytesOf(p), ElementsAre(0xde, 0xad));
  // A zero or negative length leaves an empty value. Each of the three setValue calls tells the
  // listener, giving 3.
  p.setValue(0, data);
  EXPECT_EQ(valueOf(p), "");
  p.setValue(-5, data);
  EXPECT_EQ(valueOf(p), "");
  EXPECT_EQ(listener.told.size(), 3u);
}

// An enum answers true to both isInt and isEnum; every other kind answers true only to its own
// predicate.
TEST(ConfigParameterTest, KindsAnswerTheirPredicates) {
  static const char* const kNames[] = {"x", nullptr};
  plat::ConfigParameter* head = nullptr;
  plat::BoolParameter b("B", true, false, &head);
  plat::IntParameter i("I", 1, false, &head, 0, 9);
  plat::EnumParameter e("E", "x", kNames, false, &head);
  plat::StringParameter s("S", "", false, &head);
  plat::BinaryParameter bin("Bin", 0, nullptr, false, &head);
  struct Case {
    plat::ConfigParameter* p;
    bool isBool, isInt, isString, isEnum, isBinary;
  };
  const Case cases[] = {
      {&b, true, false, false, false, false},   {&i, false, true, false, false, false},
      {&e, false, true, false, true, false},    {&s, false, false, true, false, false},
      {&bin, false, false, false, false, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.p->getName());
    EXPECT_EQ(c.p->isBool(), c.isBool);
    EXPECT_EQ(c.p->isInt(), c.isInt);
    EXPECT_EQ(c.p->isString(), c.isString);
    EXPECT_EQ(c.p->isEnum(), c.isEnum);
    EXPECT_EQ(c.p->isBinary(), c.isBinary);
  }
}

// The listener fires on every accepted set, even when the value does not change.
TEST(ConfigParameterTest, SameValueTwiceTellsTheListenerTwice) {
  plat::ConfigParameter* head = nullptr;
  plat::IntParameter p("I", 1, false, &head, 0, 9);
  CountingListener listener;
  p.setChangedCallback(&listener);
  EXPECT_TRUE(p.setParam("3"));
  EXPECT_TRUE(p.setParam("3"));
  EXPECT_THAT(listener.told, ElementsAre(&p, &p));
}

// Each constructor pushes its parameter onto list.head, so the list runs newest first. The third
// constructor argument sets the hidden flag.
TEST(ParameterListTest, LinksNewestFirstAndFindsIgnoringCase) {
  plat::ParameterList list;
  plat::BoolParameter older("Shared", false, false, &list.head);
  plat::IntParameter other("Other", 0, /*hidden=*/true, &list.head, 0, 1);
  plat::BoolParameter newer("shared", true, false, &list.head);
  EXPECT_EQ(list.head, &newer);
  EXPECT_EQ(newer.getNext(), &other);
  EXPECT_EQ(other.getNext(), &older);
  EXPECT_EQ(older.getNext(), nullptr);
  EXPECT_TRUE(other.isHidden());
  EXPECT_FALSE(newer.isHidden());

  // find walks from the head, so of two names equal apart from case the one constructed last wins.
  // Only whole names match, and empty or null names find nothing.
  EXPECT_EQ(list.find("SHARED"), &newer);  // the one constructed last
  EXPECT_EQ(list.find("other"), &other);
  EXPECT_EQ(list.find("Othe"), nullptr);
  EXPECT_EQ(list.find("Others"), nullptr);
  EXPECT_EQ(list.find(""), nullptr);
  EXPECT_EQ(list.find(nullptr), nullptr);
}

}  // namespace
