/*
 * Maps a numeric encoding to its name with a switch; unknown numbers fall back to std::to_string,
 * which keeps the sign.
 */
#include "session/EncodingName.h"

namespace viewer {

std::string encodingName(int32_t encoding) {
  switch (encoding) {
    case 0:
      return "Raw";
    case 1:
      return "CopyRect";
    case 2:
      return "RRE";
    case 5:
      return "Hextile";
    case 15:
      return "TRLE";
    case 16:
      return "ZRLE";
    case 21:
      return "JPEG";
    case 22:
      return "JRLE";
    default:
      return std::to_string(encoding);
  }
}

}  // namespace viewer
