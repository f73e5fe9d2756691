/*
 * All copies share one Hold; the last copy to let go destroys it, and its destructor runs the
 * completion function.
 */
#include "pp/FlushCompletion.h"

#include <utility>

namespace pp {

struct FlushCompletion::Hold {
  explicit Hold(std::function<void()> done) : complete(std::move(done)) {}
  ~Hold() {
    // An empty function is skipped.
    if (complete) complete();
  }
  Hold(const Hold&) = delete;
  Hold& operator=(const Hold&) = delete;

  const std::function<void()> complete;
};

FlushCompletion::FlushCompletion(std::function<void()> complete)
    : hold_(std::make_shared<Hold>(std::move(complete))) {}

}  // namespace pp
