// A prompter for host tests: answers from a script, keeps what it was told
// and asked. Any thread.
#ifndef TESTS_TOOLS_HOST_SCRIPTEDPROMPTER_H
#define TESTS_TOOLS_HOST_SCRIPTEDPROMPTER_H

#include <mutex>
#include <string>
#include <vector>

#include "host/Prompter.h"

class ScriptedPrompter : public host::Prompter {
 public:
  bool isInteractive = false;
  bool yes = false;             // every yes-or-no answer
  std::string line;             // every line answer
  std::string secret;           // every secret answer; empty: none comes

  bool interactive() const override { return isInteractive; }
  void tell(const std::string& text) override { record("tell " + text); }
  bool askYesNo(const std::string& question) override {
    record("ask " + question);
    return isInteractive && yes;
  }
  bool askLine(const std::string& prompt, std::string* answer) override {
    record("line " + prompt);
    if (!isInteractive) return false;
    *answer = line;
    return true;
  }
  bool askSecret(const std::string& prompt, util::WipedString* answer) override {
    record("secret " + prompt);
    if (!isInteractive || secret.empty()) return false;
    *answer = util::WipedString(secret);
    return true;
  }
  void cancel() override {}

  std::vector<std::string> seen() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return seen_;
  }

 private:
  void record(const std::string& what) {
    std::lock_guard<std::mutex> lock(mutex_);
    seen_.push_back(what);
  }

  mutable std::mutex mutex_;
  std::vector<std::string> seen_;
};

#endif  // TESTS_TOOLS_HOST_SCRIPTEDPROMPTER_H
