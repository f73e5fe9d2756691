/*
 * On the first fatal signal, captures a backtrace, formats it as JSON in static buffers, hands it
 * to the registered callback and then re-raises the signal. installCrashHandler must run first: it
 * warms up backtrace, registers the alternate stack and publishes the callback in gHandler for
 * onSignal. formatCrashReport appends through Writer and can roll back to a mark, so a report that
 * runs out of room still ends as valid JSON.
 */
#include "irt/CrashHandler.h"

#include <execinfo.h>
#include <signal.h>

#include <atomic>
#include <cstdint>
#include <cstring>

namespace irt {

namespace {

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGTRAP, SIGABRT};
constexpr int kMaxFrames = 64;
constexpr std::size_t kAltStackBytes = 64 * 1024;

std::atomic<CrashReportHandler> gHandler{nullptr};
std::atomic<bool> gCrashed{false};
// A 64-bit frame takes at most 21 bytes (`,"0x`, 16 hex digits and a quote), so 64 frames fit in
// 64 * 24; the extra 256 cover the head, "]}" and the NUL.
char gReport[kMaxFrames * 24 + 256];
void* gFrames[kMaxFrames];
alignas(16) char gAltStack[kAltStackBytes];

const char* signalName(int signal) {
  switch (signal) {
    case SIGSEGV: return "SIGSEGV";
    case SIGBUS: return "SIGBUS";
    case SIGFPE: return "SIGFPE";
    case SIGILL: return "SIGILL";
    case SIGTRAP: return "SIGTRAP";
    case SIGABRT: return "SIGABRT";
    default: return "unknown";
  }
}

// Appends to a fixed buffer; once something does not fit, nothing more does.
class Writer {
 public:
  Writer(char* out, std::size_t capacity) : out_(out), capacity_(capacity) {}

  bool text(const char* s) {
    const std::size_t n = std::strlen(s);
    // The +1 keeps room for the NUL, so the buffer is a C string after every append that succeeds.
    if (length_ + n + 1 > capacity_) return false;
    std::memcpy(out_ + length_, s, n);
    length_ += n;
    out_[length_] = '\0';
    return true;
  }
  bool number(int value) {
    char digits[16];
    char* p = digits + sizeof digits;
    *--p = '\0';
    // Negating in unsigned arithmetic keeps INT_MIN defined: its magnitude 2147483648 fits, and 10
    // digits, a sign and the NUL fit in 16 bytes.
    unsigned magnitude = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
      *--p = static_cast<char>('0' + magnitude % 10);
      magnitude /= 10;
    } while (magnitude != 0);
    if (value < 0) *--p = '-';
    return text(p);
  }
  bool hex(const void* pointer) {
    char digits[24];
    char* p = digits + sizeof digits;
    *--p = '\0';
    std::uintptr_t value = reinterpret_cast<std::uintptr_t>(pointer);
    // The do-while emits at least one digit, so a null address prints as "0x0".
    do {
      *--p = "0123456789abcdef"[value & 0xf];
      value >>= 4;
    } while (value != 0);
    *--p = 'x';
    *--p = '0';
    return text(p);
  }
  std::size_t length() const { return length_; }
  std::size_t mark() const { return length_; }
  void rewind(std::size_t mark) {
    length_ = mark;
    if (capacity_ > 0) out_[length_] = '\0';
  }

 private:
  char* out_;
  std::size_t capacity_;
  std::size_t length_ = 0;
};

void onSignal(int signal, siginfo_t* info, void*) {
  // SA_RESETHAND has put the default action back: a fault in here ends the
  // process plainly.
  CrashReportHandler handler = gHandler.load();
  // exchange lets only the first crashing thread build the report; any later one goes straight to
  // raise.
  if (handler != nullptr && !gCrashed.exchange(true)) {
    const int frames = backtrace(gFrames, kMaxFrames);
    formatCrashReport(gReport, sizeof gReport, signal, info != nullptr ? info->si_addr : nullptr,
                      gFrames, frames);
    handler(gReport);
  }
  // Pending until the handler returns, then the default action; a hardware
  // fault would also recur on return.
  raise(signal);
}

}  // namespace

std::size_t formatCrashReport(char* out, std::size_t capacity, int signal, const void* address,
                              void* const* frames, int frameCount) {
  if (out == nullptr || capacity == 0) return 0;
  Writer w(out, capacity);
  const bool head = w.text("{\"signal\":") && w.number(signal) && w.text(",\"name\":\"") &&
                    w.text(signalName(signal)) && w.text("\",\"address\":\"") && w.hex(address) &&
                    w.text("\",\"frames\":[");
  if (!head) {
    w.rewind(0);
    w.text("{}");
    return w.length();
  }
  const std::size_t kClose = 2;  // "]}"
  for (int i = 0; i < frameCount; ++i) {
    // Each frame is rolled back if "]}" and the NUL would no longer fit after it.
    const std::size_t mark = w.mark();
    if (!(w.text(i == 0 ? "\"" : ",\"") && w.hex(frames[i]) && w.text("\"")) ||
        w.length() + kClose + 1 > capacity) {
      w.rewind(mark);
      break;
    }
  }
  // This fails only when the head filled the buffer; with a capacity below 3 even "{}" fails,
  // leaving an empty string and length 0.
  if (!w.text("]}")) {
    w.rewind(0);
    w.text("{}");
  }
  return w.length();
}

bool installCrashHandler(CrashReportHandler handler) {
  if (handler == nullptr) {
    gHandler.store(nullptr);
    for (const int signal : kSignals) ::signal(signal, SIG_DFL);
    return true;
  }
  // backtrace loads its unwinder on first use, which allocates: do it now,
  // not in the signal handler.
  void* warm[2];
  backtrace(warm, 2);

  stack_t stack = {};
  stack.ss_sp = gAltStack;
  stack.ss_size = sizeof gAltStack;
  if (sigaltstack(&stack, nullptr) != 0) return false;

  gHandler.store(handler);
  struct sigaction action = {};
  action.sa_sigaction = &onSignal;
  // SA_RESETHAND restores the default action on entry, so the raise in onSignal ends the process.
  action.sa_flags = SA_SIGINFO | SA_ONSTACK | SA_RESETHAND;
  sigemptyset(&action.sa_mask);
  for (const int signal : kSignals) {
    if (sigaction(signal, &action, nullptr) != 0) return false;
  }
  return true;
}

}  // namespace irt
