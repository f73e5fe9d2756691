// The quality level of a session, as the page sends and reads it (0 to 3).
//
// A session keeps a requested level (what the page and the quality provider
// set) and an effective level that selects the engine configuration; the
// two need not be equal. Effective levels:
//   0  the server's own pixel format, no preferred encoding;
//   1  "ZRLE" with 32-bit true colour;
//   2  "JRLE" with 32-bit true colour;
//   3  "ZRLE" with 8-bit colour.
// A plain value; safe from any thread.
#ifndef SESSION_SESSIONQUALITY_H
#define SESSION_SESSIONQUALITY_H

#include <cstdint>

namespace viewer {

enum SessionQuality : int32_t {
  QualityAutomatic = 0,
  QualityZrle32 = 1,
  QualityJrle32 = 2,
  QualityZrle8 = 3
};

}  // namespace viewer

#endif  // SESSION_SESSIONQUALITY_H
