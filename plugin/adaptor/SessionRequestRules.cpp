/*
 * Implements the request rules: choosing the session by request name, the action and quality
 * ranges, cutting at NUL and building the pixel-format object.
 */
#include "adaptor/SessionRequestRules.h"

#include "requests/SessionManagerRequests.h"

namespace nacl {

int sessionHandleForRequest(int requestIndex, int current) {
  static const std::string kEverySession[] = {"disconnect", "setQuality", "setParameter",
                                              "enableDisplayUpdates"};
  // The index is turned into its name, and only the four named requests get handle 0.
  const std::string name = sessionManagerRequestName(requestIndex);
  for (const std::string& every : kEverySession) {
    if (name == every) return 0;
  }
  return current;
}

bool isKeyActionAccepted(int action) {
  return action >= 1 && action <= 3;
}

bool isQualityAccepted(int quality) {
  return quality >= 0 && quality <= 3;
}

std::string cutAtNul(const std::string& text) {
  // With no NUL, find gives npos and the whole text is kept; "ab\0c" gives "ab".
  return text.substr(0, text.find('\0'));
}

Json::Value pixelFormatToJson(const QovPixelFormat& format) {
  Json::Value object(Json::objectValue);
  object["bitsPerPixel"] = format.bitsPerPixel;
  object["depth"] = format.depth;
  // Nonzero flags become true.
  object["isBigEndian"] = format.bigEndian != 0;
  object["isTrueColor"] = format.trueColour != 0;
  object["redMax"] = format.redMax;
  object["greenMax"] = format.greenMax;
  object["blueMax"] = format.blueMax;
  object["redShift"] = format.redShift;
  object["greenShift"] = format.greenShift;
  object["blueShift"] = format.blueShift;
  return object;
}

}  // namespace nacl
