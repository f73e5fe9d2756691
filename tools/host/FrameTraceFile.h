// host::FrameTraceFile: rfb-host --web --frame-trace FILE. A line for each
// moment of each frame's way from the module's session to the page, for
// scripts/bench-page to lay beside the page's own stamps and the engine's
// rate:
//     T update        the module took an update from its session (it
//                     posted "onRegionUpdated" to the page, just after
//                     painting it or finding the painter busy)
//     T flushed F     the bridge's moments (web::FrameTrace): surface F
//     T taken F         flushed, reached the bridge's thread, message M
//     T sent F M        made from it and sent, written, shown by the page
//     T written M
//     T shown M
// T is the wall clock in microseconds since the epoch, the clock the page's
// stamps use too. It wraps the program's placer (web::FramePlacer), which
// is how it sees what the module posts.
//
// Marks come from the browser's loop and the bridge's thread; each line is
// written whole. The file is made (or emptied) by open, mode 0600.
#ifndef HOST_FRAMETRACEFILE_H
#define HOST_FRAMETRACEFILE_H

#include <cstdint>
#include <cstdio>
#include <string>

#include "web/FramePlacement.h"
#include "web/FrameTrace.h"

namespace host {

class FrameTraceFile : public web::FrameTrace, public web::FramePlacer {
 public:
  // `placer` outlives this.
  explicit FrameTraceFile(web::FramePlacer& placer) : placer_(placer) {}
  ~FrameTraceFile() override;

  FrameTraceFile(const FrameTraceFile&) = delete;
  FrameTraceFile& operator=(const FrameTraceFile&) = delete;

  // False, with `error` set, when the file cannot be made.
  bool open(const std::string& path, std::string* error);

  void mark(Event event, std::uint64_t flush, std::uint64_t message) override;

  void instanceMade() override { placer_.instanceMade(); }
  void posted(const pp::Var& message) override;
  web::FramePlacement place(const pp::Size& size) override { return placer_.place(size); }

  // Whether `text` is the module's callback for an update.
  static bool isUpdate(const std::string& text);

 private:
  void line(const char* what, std::uint64_t a, std::uint64_t b, int numbers);

  web::FramePlacer& placer_;
  std::FILE* file_ = nullptr;
};

}  // namespace host

#endif  // HOST_FRAMETRACEFILE_H
