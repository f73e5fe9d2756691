// The three helpers of the session layer over the engine's QovPixelFormat,
// which it passes by value. An all-zero record is the empty format: no format
// set. Records are read and written field by field (the struct has a tail
// byte of padding that carries nothing), never compared or copied as bytes.
#ifndef SESSION_PIXELFORMAT_H
#define SESSION_PIXELFORMAT_H

#include "QovViewerSDK.h"

namespace viewer {

// Sets every field to zero.
void initPixelFormat(QovPixelFormat& format);

// True when every field is zero.
bool isPixelFormatEmpty(const QovPixelFormat& format);

// A field-by-field copy of *format; the empty format for null (the engine
// answers null when it has no format).
QovPixelFormat copyPixelFormat(const QovPixelFormat* format);

// Field-by-field equality.
bool samePixelFormat(const QovPixelFormat& a, const QovPixelFormat& b);

}  // namespace viewer

#endif  // SESSION_PIXELFORMAT_H
