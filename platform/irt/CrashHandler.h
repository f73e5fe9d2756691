// The runtime's exception-handling support: on a fatal signal (SIGSEGV,
// SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT) a handler the module installed
// gets a one-line JSON report of the crash, and then the signal takes its
// default action (the process ends).
//
// The report, built in static storage without allocating:
//   {"signal":11,"name":"SIGSEGV","address":"0x10","frames":["0x55d0...",...]}
// "address" is the faulting address the kernel gave (0x0 when none),
// "frames" the return addresses on the crashed thread's stack, innermost
// first. The handler runs on an alternate signal stack for the installing
// thread (so a stack overflow there is still reported) and on the crashed
// thread's own stack elsewhere; it runs at most once per process.
//
// Install from one thread, normally the main thread at start-up.
#ifndef IRT_CRASHHANDLER_H
#define IRT_CRASHHANDLER_H

#include <cstddef>

namespace irt {

// Gets the report; must not return into code that needs the crashed state.
using CrashReportHandler = void (*)(const char* json);

// Installs `handler` (null removes it, restoring the default actions).
// Returns false when the signal handlers could not be installed.
bool installCrashHandler(CrashReportHandler handler);

// Writes the report for `signal` at `address` with `frameCount` return
// addresses into `out` (at most `capacity` bytes, NUL included) and returns
// its length. Frames that do not fit are left out; the text is always
// complete JSON. Async-signal-safe: allocates nothing.
std::size_t formatCrashReport(char* out, std::size_t capacity, int signal, const void* address,
                              void* const* frames, int frameCount);

}  // namespace irt

#endif  // IRT_CRASHHANDLER_H
