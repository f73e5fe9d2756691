/*
 * Keeps each message and flush as an Arrival in one ordered list, counting flushes and holding
 * their completions only when told.
 */
#include "support/browser/RecordingPage.h"

#include <utility>

namespace support {

void RecordingPage::onMessage(const pp::Var& message) {
  arrivals_.push_back(Arrival{message.is_string() ? message.AsString()
                                                  : "<type " + std::to_string(message.type()) + ">",
                              pp::Surface()});
  // The hook runs after recording, so the arrivals already include this message when it runs.
  if (after_) after_(message);
}

void RecordingPage::onFlush(const pp::Surface& surface, pp::FlushCompletion completion) {
  arrivals_.push_back(Arrival{"<flush>", surface});
  ++flushes_;
  if (hold_) held_.push_back(std::move(completion));
}

std::vector<std::string> RecordingPage::texts() const {
  std::vector<std::string> texts;
  for (const Arrival& arrival : arrivals_) texts.push_back(arrival.text);
  return texts;
}

std::size_t RecordingPage::releaseFlushes() {
  std::vector<pp::FlushCompletion> released;
  // Swaps the held completions out, leaving none held, and returns their count; the completions
  // leave scope on return.
  released.swap(held_);
  return released.size();
}

}  // namespace support
