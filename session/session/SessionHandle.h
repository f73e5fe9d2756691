// The handle of a session under its manager: positive, never reused; 0 only
// in manager calls that address every session. Session and delegate
// operations take it as a plain int.
#ifndef SESSION_SESSIONHANDLE_H
#define SESSION_SESSIONHANDLE_H

#include <cstdint>

namespace viewer {

using SessionHandle = int32_t;

// The handle that addresses every session in manager calls.
constexpr SessionHandle kAllSessions = 0;

}  // namespace viewer

#endif  // SESSION_SESSIONHANDLE_H
