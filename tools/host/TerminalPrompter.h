// host::TerminalPrompter: questions on standard error, answers from standard
// input, a secret read with the terminal's echo off (restored even when the
// question is cancelled). Interactive only when standard input is a terminal,
// unless told to read answers from a pipe (scripts, tests). One asking thread
// at a time; cancel from any thread.
#ifndef HOST_TERMINALPROMPTER_H
#define HOST_TERMINALPROMPTER_H

#include <atomic>

#include "host/Prompter.h"

namespace host {

class TerminalPrompter : public Prompter {
 public:
  // `enabled` false: never interactive. `anyInput`: answers may come from
  // standard input even when it is no terminal.
  TerminalPrompter(bool enabled, bool anyInput);
  ~TerminalPrompter() override;

  TerminalPrompter(const TerminalPrompter&) = delete;
  TerminalPrompter& operator=(const TerminalPrompter&) = delete;

  bool interactive() const override { return interactive_; }
  void tell(const std::string& text) override;
  bool askYesNo(const std::string& question) override;
  bool askLine(const std::string& prompt, std::string* answer) override;
  bool askSecret(const std::string& prompt, util::WipedString* answer) override;
  void cancel() override;

 private:
  // Reads one line into *line (wiped storage); false on cancel or end of input.
  bool readLine(util::WipedString* line);

  bool interactive_;
  int cancelPipe_[2] = {-1, -1};
  std::atomic<bool> cancelled_{false};
};

}  // namespace host

#endif  // HOST_TERMINALPROMPTER_H
