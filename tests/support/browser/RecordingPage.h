// A page that records what its instance sent: every message's text and every
// flushed surface, in one list in arrival order. It lets each flush complete
// at once unless told to hold them, and can run a step after each message
// (to inject page messages among the instance's).
#ifndef SUPPORT_BROWSER_RECORDINGPAGE_H
#define SUPPORT_BROWSER_RECORDINGPAGE_H

#include <cstddef>
#include <functional>
#include <string>
#include <vector>

#include "browser/Page.h"
#include "pp/FlushCompletion.h"
#include "pp/Surface.h"
#include "pp/Var.h"

namespace support {

class RecordingPage : public browser::Page {
 public:
  // One arrival: a message (its text; non-strings as "<type N>") or a flush
  // ("<flush>", with its surface).
  struct Arrival {
    std::string text;
    pp::Surface surface;
  };

  void onMessage(const pp::Var& message) override;
  void onFlush(const pp::Surface& surface, pp::FlushCompletion completion) override;

  const std::vector<Arrival>& arrivals() const { return arrivals_; }
  // The texts of the arrivals, messages and "<flush>" alike.
  std::vector<std::string> texts() const;
  std::size_t flushCount() const { return flushes_; }

  // true keeps every flush's completion until releaseFlushes.
  void holdFlushes(bool hold) { hold_ = hold; }
  std::size_t releaseFlushes();
  // Runs after each message is recorded.
  void setAfterMessage(std::function<void(const pp::Var&)> after) { after_ = std::move(after); }

 private:
  std::vector<Arrival> arrivals_;
  std::size_t flushes_ = 0;
  bool hold_ = false;
  std::vector<pp::FlushCompletion> held_;
  std::function<void(const pp::Var&)> after_;
};

}  // namespace support

#endif  // SUPPORT_BROWSER_RECORDINGPAGE_H
