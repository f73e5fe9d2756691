// A bearer context for tests: the default zero-filled allocation, and every
// log line kept as formatted text. Safe from any thread.
#ifndef SUPPORT_BEARERS_RECORDINGBEARERCONTEXT_H
#define SUPPORT_BEARERS_RECORDINGBEARERCONTEXT_H

#include <mutex>
#include <string>
#include <vector>

#include "bearers/loader/BearerContext.h"

namespace support {

class RecordingBearerContext : public bearerloader::BearerContext {
 public:
  void log(const char* format, va_list args) override __attribute__((format(printf, 2, 0)));
  std::vector<std::string> lines() const;

 private:
  mutable std::mutex mutex_;
  std::vector<std::string> lines_;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_RECORDINGBEARERCONTEXT_H
