/*
 * Tests the pixel-format helpers. initPixelFormat is expected to clear the ten fields,
 * isPixelFormatEmpty to look only at those fields, copyPixelFormat to carry every field and to
 * give an empty format for null, and samePixelFormat to agree with a copy. Each test starts from
 * filledWith, which sets every byte to one value, so a field a helper skipped keeps a nonzero
 * value that the checks can see.
 */
#include "session/PixelFormat.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// Returns a format in which every byte, fields and padding alike, equals byte; a
// default-initialized local would leave the bytes indeterminate.
QovPixelFormat filledWith(unsigned char byte) {
  QovPixelFormat format;
  std::memset(&format, byte, sizeof format);  // padding too, so copies are seen field by field
  return format;
}

TEST(PixelFormat, EmptyMeansEveryFieldZero) {
  // Starting from 0xAB bytes means the emptiness check can only pass if initPixelFormat really
  // cleared every field.
  QovPixelFormat zero = filledWith(0xAB);
  viewer::initPixelFormat(zero);
  EXPECT_TRUE(viewer::isPixelFormatEmpty(zero));

  // Each field alone makes the format non-empty (depth 8 among them).
  const struct {
    const char* field;
    void (*set)(QovPixelFormat&);
  } fields[] = {
      {"bitsPerPixel", [](QovPixelFormat& f) { f.bitsPerPixel = 32; }},
      {"depth", [](QovPixelFormat& f) { f.depth = 8; }},
      {"bigEndian", [](QovPixelFormat& f) { f.bigEndian = 1; }},
      {"trueColour", [](QovPixelFormat& f) { f.trueColour = 1; }},
      {"redMax", [](QovPixelFormat& f) { f.redMax = 0x100; }},
      {"greenMax", [](QovPixelFormat& f) { f.greenMax = 1; }},
      {"blueMax", [](QovPixelFormat& f) { f.blueMax = 0x8000; }},
      {"redShift", [](QovPixelFormat& f) { f.redShift = 16; }},
      {"greenShift", [](QovPixelFormat& f) { f.greenShift = 8; }},
      {"blueShift", [](QovPixelFormat& f) { f.blueShift = 1; }},
  };
  // Each case copies the cleared format and sets one field to a nonzero value, so a field that
  // isPixelFormatEmpty ignored would leave its copy reported empty; the field's name goes into the
  // failure message.
  for (const auto& field : fields) {
    QovPixelFormat format = zero;
    field.set(format);
    EXPECT_FALSE(viewer::isPixelFormatEmpty(format)) << field.field;
  }
}

TEST(PixelFormat, PaddingDoesNotCount) {
  // With every byte 0xFF, only padding is nonzero after init, so emptiness must be judged field by
  // field rather than over the raw bytes.
  QovPixelFormat garbage = filledWith(0xFF);
  viewer::initPixelFormat(garbage);  // fields zero, the tail byte left as it was
  EXPECT_TRUE(viewer::isPixelFormatEmpty(garbage));
}

TEST(PixelFormat, CopyTakesAllTenFields) {
  // Each field gets a distinct value, so a copy that dropped or swapped one fails its own check.
  QovPixelFormat source = filledWith(0);
  source.bitsPerPixel = 32;
  source.depth = 24;
  source.bigEndian = 1;
  source.trueColour = 1;
  source.redMax = 1023;
  source.greenMax = 511;
  source.blueMax = 255;
  source.redShift = 20;
  source.greenShift = 11;
  source.blueShift = 3;
  const QovPixelFormat copy = viewer::copyPixelFormat(&source);
  EXPECT_EQ(copy.bitsPerPixel, 32);
  EXPECT_EQ(copy.depth, 24);
  EXPECT_EQ(copy.bigEndian, 1);
  EXPECT_EQ(copy.trueColour, 1);
  EXPECT_EQ(copy.redMax, 1023);
  EXPECT_EQ(copy.greenMax, 511);
  EXPECT_EQ(copy.blueMax, 255);
  EXPECT_EQ(copy.redShift, 20);
  EXPECT_EQ(copy.greenShift, 11);
  EXPECT_EQ(copy.blueShift, 3);
  EXPECT_TRUE(viewer::samePixelFormat(copy, source));
}

// A null source must still yield a format that reads as empty.
TEST(PixelFormat, CopyOfNullIsEmpty) {
  EXPECT_TRUE(viewer::isPixelFormatEmpty(viewer::copyPixelFormat(nullptr)));
}

}  // namespace
