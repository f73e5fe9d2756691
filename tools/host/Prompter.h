// host::Prompter: how the host asks the person at the terminal. The host's
// prompt thread calls it (never the loop thread, which keeps painting while
// a question waits); cancel may come from any thread and makes a waiting
// question, and every later one, answer "no answer".
#ifndef HOST_PROMPTER_H
#define HOST_PROMPTER_H

#include <string>

#include "util/WipedString.h"

namespace host {

class Prompter {
 public:
  virtual ~Prompter() = default;

  // Whether anyone can be asked at all.
  virtual bool interactive() const = 0;
  // Shows `text` (one or more lines) without asking anything.
  virtual void tell(const std::string& text) = 0;
  // True for a yes; false for anything else and when no answer comes.
  virtual bool askYesNo(const std::string& question) = 0;
  // One line, shown as typed; false when no answer comes.
  virtual bool askLine(const std::string& prompt, std::string* answer) = 0;
  // One line, not shown; false when no answer comes.
  virtual bool askSecret(const std::string& prompt, util::WipedString* answer) = 0;
  virtual void cancel() = 0;
};

}  // namespace host

#endif  // HOST_PROMPTER_H
