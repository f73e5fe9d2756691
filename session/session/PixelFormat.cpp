/*
 * Zeroes, copies and compares QovPixelFormat records one named field at a time, so the padding
 * byte never affects a result; the empty format is defined by comparison with a freshly zeroed
 * record.
 */
#include "session/PixelFormat.h"

namespace viewer {

void initPixelFormat(QovPixelFormat& format) {
  format.bitsPerPixel = 0;
  format.depth = 0;
  format.bigEndian = 0;
  format.trueColour = 0;
  format.redMax = 0;
  format.greenMax = 0;
  format.blueMax = 0;
  format.redShift = 0;
  format.greenShift = 0;
  format.blueShift = 0;
}

bool isPixelFormatEmpty(const QovPixelFormat& format) {
  QovPixelFormat empty;
  initPixelFormat(empty);
  return samePixelFormat(format, empty);
}

QovPixelFormat copyPixelFormat(const QovPixelFormat* format) {
  QovPixelFormat copy;
  initPixelFormat(copy);
  // The copy is zeroed first, so a null source yields the empty format and a missing engine format
  // reads as no format set.
  if (format == nullptr) return copy;
  copy.bitsPerPixel = format->bitsPerPixel;
  copy.depth = format->depth;
  copy.bigEndian = format->bigEndian;
  copy.trueColour = format->trueColour;
  copy.redMax = format->redMax;
  copy.greenMax = format->greenMax;
  copy.blueMax = format->blueMax;
  copy.redShift = format->redShift;
  copy.greenShift = format->greenShift;
  copy.blueShift = format->blueShift;
  return copy;
}

// Compares all ten fields rather than memory, so two records that differ only in padding are
// equal.
bool samePixelFormat(const QovPixelFormat& a, const QovPixelFormat& b) {
  return a.bitsPerPixel == b.bitsPerPixel && a.depth == b.depth && a.bigEndian == b.bigEndian &&
         a.trueColour == b.trueColour && a.redMax == b.redMax && a.greenMax == b.greenMax &&
         a.blueMax == b.blueMax && a.redShift == b.redShift && a.greenShift == b.greenShift &&
         a.blueShift == b.blueShift;
}

}  // namespace viewer
