/*
 * Records each delegate callback as one text line and keeps the lines in a vector guarded by a
 * mutex. Every callback formats its arguments and goes through add(), which wakes all waiters on a
 * condition variable. Tests read copies of the lines with lines() or linesOf(), or block in
 * waitFor() or waitForLine() until a predicate over the lines holds or the timeout passes.
 */
#include "RecordingDelegate.h"

#include <algorithm>

namespace sdktest {

// Prints the edges in field order, so {0, 4, 64, 48} becomes "(0, 4, 64, 48)".
std::string textOf(const QovRectangle& r) {
  return "(" + std::to_string(r.left) + ", " + std::to_string(r.top) + ", " +
         std::to_string(r.right) + ", " + std::to_string(r.bottom) + ")";
}

// Returns a copy taken under the lock, so callers can iterate while callbacks keep adding lines.
std::vector<std::string> RecordingDelegate::lines() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mLines;
}

// compare(0, n, prefix) fails for lines shorter than the prefix. An empty prefix matches every
// line.
std::vector<std::string> RecordingDelegate::linesOf(const std::string& prefix) const {
  std::vector<std::string> out;
  for (const std::string& line : lines())
    if (line.compare(0, prefix.size(), prefix) == 0) out.push_back(line);
  return out;
}

bool RecordingDelegate::waitFor(
    const std::function<bool(const std::vector<std::string>&)>& done,
    std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> lock(mMutex);
  // The predicate runs under the lock before the first wait and after each wake, so lines added
  // before the call count. The result is false only if the predicate still fails at the timeout.
  return mChanged.wait_for(lock, timeout, [&] { return done(mLines); });
}

bool RecordingDelegate::waitForLine(const std::string& prefix,
                                    std::chrono::milliseconds timeout) {
  return waitFor(
      [&prefix](const std::vector<std::string>& lines) {
        return std::any_of(lines.begin(), lines.end(), [&prefix](const std::string& line) {
          return line.compare(0, prefix.size(), prefix) == 0;
        });
      },
      timeout);
}

void RecordingDelegate::add(const std::string& line) {
  std::lock_guard<std::mutex> lock(mMutex);
  mLines.push_back(line);
  // notify_all lets every waiter recheck its own predicate, not just one of them.
  mChanged.notify_all();
}

int32_t RecordingDelegate::error(viewer::Viewer&, QovViewerError error) {
  add("error " + std::to_string(error));
  // The same value, 0, is answered for every error.
  return 0;
}

void RecordingDelegate::credentials(viewer::Viewer&, bool userNameRequired,
                                    bool passwordRequired) {
  add(std::string("credentials ") + (userNameRequired ? "true" : "false") + " " +
      (passwordRequired ? "true" : "false"));
}

void RecordingDelegate::log(viewer::Viewer&, const std::string& category, int32_t level,
                            const std::string& message) {
  add("log " + category + " " + std::to_string(level) + " " + message);
}

void RecordingDelegate::performanceResult(viewer::Viewer&, const std::string& line) {
  add("performance " + line);
}

void RecordingDelegate::serverInit(viewer::Viewer&, uint16_t width, uint16_t height,
                                   const std::string& desktopName, const QovPixelFormat& format) {
  add("serverInit " + std::to_string(width) + "x" + std::to_string(height) + " " + desktopName +
      " " + std::to_string(format.bitsPerPixel));
}

void RecordingDelegate::desktopResize(viewer::Viewer&, uint16_t width, uint16_t height) {
  add("desktopResize " + std::to_string(width) + "x" + std::to_string(height));
}

void RecordingDelegate::regionUpdateEnd(viewer::Viewer&, const QovRectangle& box) {
  add("box " + textOf(box));
}

void RecordingDelegate::sessionProgress(viewer::Viewer&, int32_t progress) {
  add("progress " + std::to_string(progress));
}

void RecordingDelegate::serverCutText(viewer::Viewer&, const std::string& text) {
  // The byte length comes before the text, so an empty text still leaves a visible count.
  add("cutText " + std::to_string(text.size()) + " " + text);
}

void RecordingDelegate::threadStarted(viewer::Viewer&) {
  add("threadStarted");
}

void RecordingDelegate::cursorUpdate(viewer::Viewer&, const QovViewerCursor* cursor) {
  add("cursor " + std::to_string(cursor->width) + "x" + std::to_string(cursor->height));
}

}  // namespace sdktest
