// What the session targets (session_manager_calls, page_sessions) and
// their seeds share: the codes their inputs are made of, and what every
// fake-engine connection plays.
#ifndef FUZZ_COMMON_SESSIONPLAY_H
#define FUZZ_COMMON_SESSIONPLAY_H

#include <cstdint>

#include "QovViewerSDK.h"
#include "support/sdk/ScriptStep.h"

namespace fuzz {

// One call on the session manager (session_manager_calls).
enum ManagerCall : uint8_t {
  kCreate,
  kStart,
  kDisconnect,
  kRelease,
  kRetain,
  kConnect,
  kGetState,
  kGetName,
  kKeyEvent,
  kPointerEvent,
  kQuality,
  kDrain,
  kHoldSessionEnd,
  kHoldStop,
  kAwaitHeld,
  kLetGo,
};

// One step of the page (page_sessions).
enum PageStep : uint8_t {
  kPageConnect,
  kPageStart,
  kPageDisconnect,
  kPageGetState,
  kPageAcceptServer,
  kPageAcceptSecurity,
  kPageCredentials,
  kPageKeyEvent,
  kPageClipboard,
  kPageText,
  kPagePump,
  kPageRunFor,
  kPageRenew,
};

// What each connection plays, by `kind`: 0 it holds; 1 it fails with
// `error`; 2 and 3 it reaches the server's initialisation over 4.x or 3.x,
// then fails with `error`.
inline support::Script connectionScript(unsigned kind, QovViewerError error) {
  using support::ScriptStep;
  const QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  switch (kind) {
    case 0:
      return {ScriptStep::threadStarted(), ScriptStep::hold()};
    case 1:
      return {ScriptStep::threadStarted(), ScriptStep::error(error)};
    default:
      return {ScriptStep::threadStarted(), ScriptStep::property(2, kind == 2 ? 4 : 3),
              ScriptStep::serverInit(64, 48, "desk", format), ScriptStep::error(error)};
  }
}

}  // namespace fuzz

#endif  // FUZZ_COMMON_SESSIONPLAY_H
