// The state of one remote-desktop session and its printable names.
//
// The numbers go to the page unchanged ("onStateChanged"), so they are part of
// the module's external interface and never change. States 20 and 21 are
// final: entering one ends the session. A plain value; safe from any thread.
#ifndef SESSION_SESSIONSTATE_H
#define SESSION_SESSIONSTATE_H

#include <cstdint>
#include <string>

namespace viewer {

enum SessionState : int32_t {
  StateIdle = 0,
  StateIncomplete = 1,
  StatePreparingSecurity = 2,
  StatePreflight = 3,
  StateResolving = 4,
  StateResolved = 5,
  StateConnecting = 6,
  StateServerCredentialsReadStore = 7,
  StateServerCredentialsQuery = 8,
  StateServerCredentialsQueryChanged = 9,
  StateServerCredentialsQueryExists = 10,
  StateServerCredentialsAccept = 11,
  StateAuthenticationReadStore = 12,
  StateAuthenticationQuery = 13,
  StateAuthenticating = 14,
  StateSecurityNegotiated = 15,
  StatePreparingDesktop = 16,
  StateConnected = 17,
  StateReconnecting = 18,
  StateDisconnecting = 19,
  StateDisconnected = 20,
  StateError = 21
};

// The state's name as written above ("StateIdle"), or "StateUnknown" for any
// value outside 0 to 21.
std::string sessionStateName(SessionState state);

// True for the two states that end a session (20 and 21).
inline bool isFinalSessionState(SessionState state) {
  return state == StateDisconnected || state == StateError;
}

}  // namespace viewer

#endif  // SESSION_SESSIONSTATE_H
