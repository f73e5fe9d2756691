// The rules the session-manager adaptor applies to the page's requests
// before it makes its one call on the session manager: which session a
// request addresses, which values are refused, and how values of the
// page's vocabulary become the manager's. Pure functions; any thread.
//
// A request addresses the current session (the one the last "connect"
// created) or, as handle 0, every session. Pointer positions follow
// pointerPosition (events/InputRules.h). Keys, characters and pointer
// events go to the current session only, so typed text never reaches a
// server the user has left; "disconnect", "setQuality", "setParameter" and
// "enableDisplayUpdates" reach every session.
#ifndef NACL_ADAPTOR_SESSIONREQUESTRULES_H
#define NACL_ADAPTOR_SESSIONREQUESTRULES_H

#include <json/value.h>

#include <cstdint>
#include <string>

#include "QovViewerSDK.h"

namespace nacl {

// The handle the request with table index `requestIndex`
// (SessionManagerRequests.h) passes to the session manager: `current`, or
// 0 for every session. An unknown index gives `current`.
int sessionHandleForRequest(int requestIndex, int current);

// Key and character actions: 1 press, 2 release, 3 press then release.
bool isKeyActionAccepted(int action);

// Session qualities 0 to 3; anything else is refused, as "connect" does.
bool isQualityAccepted(int quality);

// `text` up to its first NUL (parameter names and values are C strings
// below).
std::string cutAtNul(const std::string& text);

// The ten members the page reads: "bitsPerPixel", "depth", "isBigEndian",
// "isTrueColor", "redMax", "greenMax", "blueMax", "redShift",
// "greenShift", "blueShift"; the flags as booleans.
Json::Value pixelFormatToJson(const QovPixelFormat& format);

}  // namespace nacl

#endif  // NACL_ADAPTOR_SESSIONREQUESTRULES_H
