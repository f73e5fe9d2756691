// The name of the encoding a session reports as in use (the engine's number
// of the last rectangle decoded). Eight encodings have names; any other
// number is written as its signed decimal text ("3", "-239"). Safe from any
// thread.
#ifndef SESSION_ENCODINGNAME_H
#define SESSION_ENCODINGNAME_H

#include <cstdint>
#include <string>

namespace viewer {

// "Raw" (0), "CopyRect" (1), "RRE" (2), "Hextile" (5), "TRLE" (15),
// "ZRLE" (16), "JPEG" (21), "JRLE" (22); otherwise the number in decimal.
std::string encodingName(int32_t encoding);

}  // namespace viewer

#endif  // SESSION_ENCODINGNAME_H
