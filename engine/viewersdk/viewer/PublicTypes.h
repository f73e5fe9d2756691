// Conversions between the public value records of the engine's C boundary
// (QovPixelFormat, QovRectangle) and the engine's own types. Plain
// functions; any thread.
#ifndef QOVVIEWERSDK_PUBLICTYPES_H
#define QOVVIEWERSDK_PUBLICTYPES_H

#include "QovViewerSDK.h"
#include "plat/Rect.h"
#include "rfb/pixels/PixelFormat.h"

namespace qovviewersdk {

// Field by field, the flags made 0 or 1; no alpha channel.
rfb::PixelFormat toPixelFormat(const QovPixelFormat& format);
// Field by field; the alpha channel is dropped.
QovPixelFormat toQovPixelFormat(const rfb::PixelFormat& format);

// Each coordinate truncated to 16 bits.
QovRectangle toQovRectangle(const plat::Rect& r);
// Each coordinate sign-extended.
plat::Rect toRect(const QovRectangle& r);

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_PUBLICTYPES_H
