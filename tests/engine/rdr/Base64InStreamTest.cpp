/*
 * Checks a Base-64 decoding input stream against fixed texts in the standard and URL-safe
 * alphabets, and against sources that deliver the text in every possible split. Each table case
 * runs twice: with the default buffer and with room for one decoded byte per fill. A pad group
 * ends the stream there. A cut-off group, or a character outside the chosen alphabet, throws a
 * decode exception instead of producing bytes.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "rdr/Base64InStream.h"
#include "rdr/Exceptions.h"
#include "rdr/MemInStream.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace {

using support::Bytes;
using support::ScriptedInStream;

// Reads everything up to the end of the text; "!" and the exception's text
// when decoding fails.
std::string decodeAll(const std::string& text, bool urlSafe, size_t bufSize = 0) {
  rdr::MemInStream source(text.data(), text.size());
  rdr::Base64InStream in(source, urlSafe, bufSize);
  std::string out;
  try {
    for (;;) {
      out += static_cast<char>(in.readU8());
      // Each byte is committed before the next read, as a reader of one-byte units would do. The
      // decoder therefore never has to keep earlier bytes for a rewind.
      in.setCheckpoint();
    }
  } catch (rdr::EndOfStream&) {
    return out;
  } catch (rdr::Base64DecodeException& e) {
    return "!" + std::string(e.what());
  }
}

// This is the expected result for every failing case: the "!" that decodeAll puts before the
// exception's text, followed by that text.
const char kIllegal[] = "!Illegal character in Base-64 encoded string";

TEST(Base64InStream, DecodesTheStandardAndUrlSafeAlphabets) {
  // The decoded field holds either the exact bytes expected or kIllegal when decoding must fail.
  struct Case {
    const char* text;
    bool urlSafe;
    std::string decoded;
  } cases[] = {
      {"", false, ""},
      {"TWFu", false, "Man"},
      {"TWE=", false, "Ma"},
      {"TQ==", false, "M"},
      {"Zg==", false, "f"},
      {"Zm8=", false, "fo"},
      {"Zm9v", false, "foo"},
      {"Zm9vYg==", false, "foob"},
      {"Zm9vYmE=", false, "fooba"},
      {"Zm9vYmFy", false, "foobar"},
      {"TWFuTWFu", false, "ManMan"},
      {"TQ==TWFu", false, "M"},  // the text ends at the pad
      {"TQ=x", false, "M"},      // nothing after the first pad is looked at
      {"TWE=!!!!", false, "Ma"},
      {"+/+/", false, "\xfb\xff\xbf"},
      {"+/+/", true, "\xfb\xff\xbf"},
      {"-_-_", true, "\xfb\xff\xbf"},
      {"AAEC", true, std::string("\x00\x01\x02", 3)},
      // Errors.
      {"TQ", false, kIllegal},        // a group cut off by the end
      {"TWFuTQ", false, kIllegal},    // the same after a whole group
      {"=AAA", false, kIllegal},      // pad first
      {"A=AA", false, kIllegal},      // pad second
      {"TW\nF", false, kIllegal},     // line feed
      {"TW F", false, kIllegal},      // space
      {"-_-_", false, kIllegal},      // URL-safe characters in standard mode
      {"TWF\x80", false, kIllegal},   // a byte above 127
      {"TWFu*AAA", false, kIllegal},  // after good groups
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.text) + (c.urlSafe ? " (URL-safe)" : ""));
    EXPECT_EQ(c.decoded, decodeAll(c.text, c.urlSafe));
    // Both runs must agree. So a group whose three decoded bytes do not fit in a one-byte fill
    // still decodes to the same text.
    EXPECT_EQ(c.decoded, decodeAll(c.text, c.urlSafe, 1)) << "one byte per fill";
  }
}

TEST(Base64InStream, DecodesTheSameAtEverySplitOfItsInput) {
  const std::string text = "TWFuIGlzIGRpc3Rpbmd1aXNoZWQ=";
  const std::string expected = "Man is distinguished";
  const Bytes input(text.begin(), text.end());
  // For each buffer size, the whole text arriving at once is compared first, then every split of
  // the text into separate arrivals.
  for (size_t bufSize : {size_t(0), size_t(1), size_t(2), size_t(5)}) {
    SCOPED_TRACE(bufSize);
    auto run = [&](const support::Plan& plan) {
      ScriptedInStream source;
      rdr::Base64InStream in(source, false, bufSize);
      std::string out;
      EXPECT_TRUE(support::feedInChunks(source, input, plan, [&](rdr::InStream&) {
        while (out.size() < expected.size()) {
          out += static_cast<char>(in.readU8());
          in.setCheckpoint();
        }
        return true;
      }));
      // The last group "ZWQ=" ends with a pad, so once all 20 bytes are read the next read reports
      // the end.
      EXPECT_THROW(in.readU8(), rdr::EndOfStream);
      return out;
    };
    EXPECT_EQ(expected, run({input.size()}));
    support::expectSameForEverySplit(support::everySplit(input.size()), run);
  }
}

TEST(Base64InStream, AfterThePadTheSourceIsNotReadAgain) {
  ScriptedInStream source;
  source.arrive(std::string("TQ==TWFu").data(), 8);
  rdr::Base64InStream in(source, false);
  EXPECT_EQ('M', in.readU8());
  EXPECT_THROW(in.readU8(), rdr::EndOfStream);
  // The fill count is taken after the first end is reported. A second read past the end must not
  // add to it.
  int fills = source.fills();
  EXPECT_THROW(in.readU8(), rdr::EndOfStream);
  EXPECT_EQ(fills, source.fills());
  // The source stays just past the pad group "TQ==", so the following group "TWFu" is never
  // consumed.
  EXPECT_EQ(4, source.pos());
}

TEST(Base64InStream, BytesThatDoNotFitWaitForTheNextFill) {
  rdr::MemInStream source("TWFu", 4);
  rdr::Base64InStream in(source, false, 1);  // room for 1 byte per fill
  EXPECT_EQ('M', in.readU8());
  in.setCheckpoint();
  EXPECT_EQ(4, source.pos()) << "the whole group was taken";
  // The last two bytes of the group taken whole come out one per fill.
  EXPECT_EQ('a', in.readU8());
  in.setCheckpoint();
  EXPECT_EQ('n', in.readU8());
  in.setCheckpoint();
  EXPECT_THROW(in.readU8(), rdr::EndOfStream);
}

TEST(Base64InStream, ASourceWithNothingYetBlocks) {
  ScriptedInStream source;
  rdr::Base64InStream in(source, false);
  EXPECT_THROW(in.readU8(), rdr::BlockException);
  source.arrive(std::string("TW").data(), 2);
  // Two characters are only half a group, so no byte can be decoded yet and the check reports none
  // available.
  EXPECT_FALSE(in.check(false, 1));
  source.arrive(std::string("Fu").data(), 2);
  EXPECT_EQ('M', in.readU8());
}

}  // namespace
