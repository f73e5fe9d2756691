/*
 * Asks on standard error and reads answers from standard input one byte at a time. Each read waits
 * in poll on both standard input and a pipe that cancel writes into. A cancel from another thread
 * therefore wakes a question that is blocked waiting for input.
 */
#include "host/TerminalPrompter.h"

#include <errno.h>
#include <fcntl.h>
#include <poll.h>
#include <termios.h>
#include <unistd.h>

#include <cstdio>

namespace host {

namespace {

// Longest answer kept; the rest of a longer line is dropped.
constexpr size_t kMaxLine = 1024;

void writeText(const std::string& text) {
  fputs(text.c_str(), stderr);
  fflush(stderr);
}

}  // namespace

TerminalPrompter::TerminalPrompter(bool enabled, bool anyInput)
    : interactive_(enabled && (anyInput || isatty(STDIN_FILENO) == 1)) {
  // Without the cancel pipe a question could not be woken, so the prompter is made non-interactive
  // instead.
  if (pipe2(cancelPipe_, O_CLOEXEC) != 0) interactive_ = false;
}

TerminalPrompter::~TerminalPrompter() {
  for (int fd : cancelPipe_)
    if (fd >= 0) close(fd);
}

void TerminalPrompter::tell(const std::string& text) {
  writeText(text + "\n");
}

void TerminalPrompter::cancel() {
  // The exchange lets only the first cancel write the wake-up byte; the flag alone makes every
  // later question fail.
  if (cancelled_.exchange(true) || cancelPipe_[1] < 0) return;
  const char byte = 1;
  while (write(cancelPipe_[1], &byte, 1) < 0 && errno == EINTR) {
  }
}

bool TerminalPrompter::readLine(util::WipedString* line) {
  line->clear();
  for (;;) {
    if (cancelled_) return false;
    pollfd fds[2] = {{STDIN_FILENO, POLLIN, 0}, {cancelPipe_[0], POLLIN, 0}};
    if (poll(fds, 2, -1) < 0) {
      if (errno == EINTR) continue;
      return false;
    }
    if (fds[1].revents != 0) return false;
    char c = 0;
    const ssize_t n = read(STDIN_FILENO, &c, 1);
    if (n < 0 && errno == EINTR) continue;
    // At end of input a partial line still counts as an answer; an empty one does not.
    if (n <= 0) return !line->empty();
    if (c == '\n') return true;
    // Characters past kMaxLine are dropped, but reading continues to the newline, so the rest of a
    // long line never reaches the next question.
    if (c != '\r' && line->size() < kMaxLine) line->append(&c, 1);
    c = 0;
  }
}

bool TerminalPrompter::askYesNo(const std::string& question) {
  if (!interactive_) return false;
  writeText(question + " [y/N] ");
  util::WipedString line;
  if (!readLine(&line)) {
    writeText("\n");
    return false;
  }
  return line == util::WipedString("y") || line == util::WipedString("yes") ||
         line == util::WipedString("Y") || line == util::WipedString("YES");
}

bool TerminalPrompter::askLine(const std::string& prompt, std::string* answer) {
  if (!interactive_) return false;
  writeText(prompt);
  util::WipedString line;
  if (!readLine(&line)) {
    writeText("\n");
    return false;
  }
  *answer = line.str();
  return true;
}

bool TerminalPrompter::askSecret(const std::string& prompt, util::WipedString* answer) {
  if (!interactive_) return false;
  writeText(prompt);
  termios saved{};
  const bool terminal = tcgetattr(STDIN_FILENO, &saved) == 0;
  if (terminal) {
    termios quiet = saved;
    quiet.c_lflag &= ~static_cast<tcflag_t>(ECHO);
    // ECHONL still echoes the newline, so a newline is written below only when the terminal did
    // not echo one.
    quiet.c_lflag |= ECHONL;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &quiet);
  }
  const bool got = readLine(answer);
  if (terminal) tcsetattr(STDIN_FILENO, TCSAFLUSH, &saved);
  if (!got || !terminal) writeText("\n");
  return got;
}

}  // namespace host
