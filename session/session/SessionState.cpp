/*
 * Maps a session state to its printable name through a table indexed by the enum value, with a
 * compile-time count check and a runtime range check.
 */
#include "session/SessionState.h"

namespace viewer {

namespace {

const char* const kNames[] = {
    "StateIdle",
    "StateIncomplete",
    "StatePreparingSecurity",
    "StatePreflight",
    "StateResolving",
    "StateResolved",
    "StateConnecting",
    "StateServerCredentialsReadStore",
    "StateServerCredentialsQuery",
    "StateServerCredentialsQueryChanged",
    "StateServerCredentialsQueryExists",
    "StateServerCredentialsAccept",
    "StateAuthenticationReadStore",
    "StateAuthenticationQuery",
    "StateAuthenticating",
    "StateSecurityNegotiated",
    "StatePreparingDesktop",
    "StateConnected",
    "StateReconnecting",
    "StateDisconnecting",
    "StateDisconnected",
    "StateError",
};

// Fails the build when a state is added without a name, so every index up to StateError stays
// valid.
static_assert(sizeof(kNames) / sizeof(kNames[0]) == StateError + 1, "one name per state");

}  // namespace

std::string sessionStateName(SessionState state) {
  const int32_t value = state;
  if (value < StateIdle || value > StateError) return "StateUnknown";
  return kNames[value];
}

}  // namespace viewer
