// host::engineRgbaConverter: the web bridge's frame conversion
// (web::RgbaConverter) done by the engine's pixel translation, which picks
// the vector loop of its active SIMD level for each surface format (byte
// shuffles with AVX2 and up, the general shift loop the compiler vectorises
// below). The same bytes as web::convertToRgbaPlain.
//
// The loops are chosen when a format is first converted, at the SIMD level
// active then. A converter and its copies are used on one thread at a time.
#ifndef HOST_ENGINERGBA_H
#define HOST_ENGINERGBA_H

#include "web/RgbaConverter.h"

namespace host {

web::RgbaConverter engineRgbaConverter();

}  // namespace host

#endif  // HOST_ENGINERGBA_H
