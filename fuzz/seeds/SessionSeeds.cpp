// Seeds of the session targets: call sequences on the session manager
// (each with its last reference let go while sessions end, the first being
// a session's own thread holding it last), and page messages that make,
// start and end several sessions through the module.
#include <cstdint>
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "common/SessionPlay.h"
#include "seeds/SeedWriter.h"

namespace {

// A call's byte: the call, its session (0 every session, n the n-th made)
// and its thread (the second when `second`).
uint8_t call(fuzz::ManagerCall what, unsigned session = 0, bool second = false) {
  return static_cast<uint8_t>(what | (session << 4) | (second ? 0x80 : 0));
}

// A page step's byte with its argument.
uint8_t step(fuzz::PageStep what, unsigned argument = 0) {
  return static_cast<uint8_t>(what | (argument << 4));
}

struct Seed {
  std::string name;
  uint8_t setup;
  uint8_t error;
  std::vector<uint8_t> steps;
};

void write(fuzz::SeedWriter& out, const std::vector<Seed>& seeds) {
  for (const Seed& seed : seeds) {
    fuzz::InputBuilder b;
    b.u8(seed.setup).u8(seed.error);
    for (uint8_t byte : seed.steps) b.u8(byte);
    out.seed(seed.name, b.bytes());
  }
}

}  // namespace

QV_FUZZ_SEEDS(session_manager_calls) {
  using namespace fuzz;
  // Set-up bits: 1 a second thread, 2 the engine's viewer threads, then the
  // connection's script in bits 2-3 (0 holds, 1 fails, 2 and 3 initialised).
  write(out, {
      {"end-held-on-the-session-thread", 0, 0,
       {call(kHoldSessionEnd), call(kCreate), call(kDisconnect, 1), call(kAwaitHeld),
        call(kLetGo)}},
      {"stop-held-on-the-manager-thread", 2, 0,
       {call(kHoldStop), call(kCreate), call(kStart, 1), call(kDisconnect, 1), call(kAwaitHeld),
        call(kLetGo)}},
      {"two-threads-release-and-let-go", 3, 0,
       {call(kCreate), call(kCreate, 0, true), call(kStart), call(kRelease, 1, true),
        call(kDisconnect), call(kLetGo, 0, true), call(kGetState, 2), call(kLetGo)}},
      {"two-threads-end-held", 3, 0,
       {call(kHoldSessionEnd), call(kCreate), call(kStart, 1), call(kKeyEvent, 0, true),
        call(kPointerEvent, 1, true), call(kRelease, 1), call(kAwaitHeld, 0, true),
        call(kLetGo, 0, true), call(kLetGo)}},
      {"sessions-failing-alone", 1 << 2 | 2, 9,
       {call(kCreate), call(kCreate), call(kStart), call(kDrain), call(kGetState, 1),
        call(kGetName, 2), call(kRelease, 2), call(kLetGo)}},
      {"reconnect-after-an-initialisation", 2 << 2 | 2, 9,
       {call(kCreate), call(kStart, 1), call(kQuality), call(kConnect, 1), call(kDrain),
        call(kLetGo)}},
      {"retained-then-released-past-zero", 0, 0,
       {call(kCreate), call(kRetain, 1), call(kRelease, 1), call(kRelease, 1), call(kRelease, 1),
        call(kGetName, 1), call(kLetGo)}},
  });
}

QV_FUZZ_SEEDS(page_sessions) {
  using namespace fuzz;
  // Set-up bits: 1 the engine's viewer threads, then the connection's
  // script in bits 1-2 (0 holds, 1 fails, 2 and 3 initialised).
  write(out, {
      {"connect-start-disconnect", 0, 0,
       {step(kPageConnect), step(kPageStart), step(kPageDisconnect), step(kPagePump)}},
      {"several-sessions-ending-at-once", 1, 0,
       {step(kPageConnect), step(kPageStart), step(kPageConnect), step(kPageStart),
        step(kPageConnect), step(kPageStart), step(kPageDisconnect), step(kPageRunFor, 5),
        step(kPagePump)}},
      {"asked-for-a-key-and-answered", 1 | 2 << 1, 11,
       {step(kPageConnect, 1), step(kPageStart), step(kPageAcceptServer),
        step(kPageAcceptSecurity), step(kPageCredentials), step(kPageRunFor, 5),
        step(kPageGetState, 1), step(kPageDisconnect)}},
      {"renewed-while-running", 1, 0,
       {step(kPageConnect), step(kPageStart), step(kPageConnect), step(kPageRenew),
        step(kPageConnect), step(kPageStart), step(kPageKeyEvent), step(kPageClipboard),
        step(kPageDisconnect)}},
      {"ending-alone-with-errors", 1 | 1 << 1, 7,
       {step(kPageConnect, 2), step(kPageStart), step(kPagePump), step(kPageConnect, 4),
        step(kPageStart), step(kPageRunFor, 3), step(kPageGetState)}},
  });
  const std::string text = R"({"request":"start"})";
  fuzz::InputBuilder b;
  b.u8(0).u8(0).u8(step(kPageConnect)).u8(step(kPageText));
  b.counted(fuzz::Bytes(text.begin(), text.end())).u8(step(kPageDisconnect));
  out.seed("start-without-args", b.bytes());
}
