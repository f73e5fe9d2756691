/*
 * Writes one timestamped line per frame event to a file. The events come both from the bridge's
 * mark calls and from the module's posted messages, which are then passed on unchanged to the
 * wrapped placer. Each line is a single fprintf, and nothing is written until open succeeds.
 */
#include "host/FrameTraceFile.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cinttypes>
#include <cstring>

namespace host {

FrameTraceFile::~FrameTraceFile() {
  if (file_ != nullptr) std::fclose(file_);
}

bool FrameTraceFile::open(const std::string& path, std::string* error) {
  // O_TRUNC empties an old trace, and O_NOFOLLOW refuses a symbolic link at the path. The mode
  // 0600 applies only when the file is created.
  const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
  if (fd >= 0) file_ = fdopen(fd, "w");
  // Reached when ::open fails and when fdopen fails. The descriptor is closed only in the second
  // case, since a stream made from it would otherwise own it.
  if (file_ == nullptr) {
    if (error != nullptr) *error = "cannot write the frame trace " + path + ": " + std::strerror(errno);
    if (fd >= 0) ::close(fd);
    return false;
  }
  return true;
}

bool FrameTraceFile::isUpdate(const std::string& text) {
  // The module's compact JSON: {"args":[...],"name":"onRegionUpdated",...}.
  return text.find("\"name\":\"onRegionUpdated\"") != std::string::npos;
}

void FrameTraceFile::posted(const pp::Var& message) {
  // The update line is written before the placer sees the message.
  if (message.is_string() && isUpdate(message.string_value())) line("update", 0, 0, 0);
  placer_.posted(message);
}

void FrameTraceFile::mark(Event event, std::uint64_t flush, std::uint64_t message) {
  // The last argument is how many counters the line prints. sent carries the flush and the
  // message; written and shown carry only the message number.
  switch (event) {
    case Event::kFlushed: return line("flushed", flush, 0, 1);
    case Event::kTaken: return line("taken", flush, 0, 1);
    case Event::kSent: return line("sent", flush, message, 2);
    case Event::kWritten: return line("written", message, 0, 1);
    case Event::kShown: return line("shown", message, 0, 1);
  }
}

void FrameTraceFile::line(const char* what, std::uint64_t a, std::uint64_t b, int numbers) {
  // Without an open file, every mark is dropped.
  if (file_ == nullptr) return;
  const auto now = std::chrono::duration_cast<std::chrono::microseconds>(
                       std::chrono::system_clock::now().time_since_epoch())
                       .count();
  // One call a line: the stream's own lock keeps lines from two threads whole.
  if (numbers == 0) {
    std::fprintf(file_, "%" PRId64 " %s\n", static_cast<std::int64_t>(now), what);
  } else if (numbers == 1) {
    std::fprintf(file_, "%" PRId64 " %s %" PRIu64 "\n", static_cast<std::int64_t>(now), what, a);
  } else {
    std::fprintf(file_, "%" PRId64 " %s %" PRIu64 " %" PRIu64 "\n",
                 static_cast<std::int64_t>(now), what, a, b);
  }
}

}  // namespace host
