// RecordingDelegate: a viewer::ViewerDelegate that writes every call as one
// line ("serverInit 640x480 desk", "box (5, 10, 20, 30)", "error 11") and
// lets a test wait for lines from another thread. The two questions keep
// the base class's answers.
//
// Safe from any thread.
#ifndef TESTS_SESSION_SDK_RECORDINGDELEGATE_H
#define TESTS_SESSION_SDK_RECORDINGDELEGATE_H

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <string>
#include <vector>

#include "sdk/ViewerDelegate.h"

namespace sdktest {

class RecordingDelegate : public viewer::ViewerDelegate {
 public:
  std::vector<std::string> lines() const;
  // The lines that start with `prefix`.
  std::vector<std::string> linesOf(const std::string& prefix) const;
  // Waits until `done`(lines) holds; false after `timeout`.
  bool waitFor(const std::function<bool(const std::vector<std::string>&)>& done,
               std::chrono::milliseconds timeout = std::chrono::seconds(20));
  // Waits for a line that starts with `prefix`.
  bool waitForLine(const std::string& prefix,
                   std::chrono::milliseconds timeout = std::chrono::seconds(20));
  void add(const std::string& line);

  int32_t error(viewer::Viewer& viewer, QovViewerError error) override;
  void credentials(viewer::Viewer& viewer, bool userNameRequired, bool passwordRequired) override;
  void log(viewer::Viewer& viewer, const std::string& category, int32_t level,
           const std::string& message) override;
  void performanceResult(viewer::Viewer& viewer, const std::string& line) override;
  void serverInit(viewer::Viewer& viewer, uint16_t width, uint16_t height,
                  const std::string& desktopName, const QovPixelFormat& serverFormat) override;
  void desktopResize(viewer::Viewer& viewer, uint16_t width, uint16_t height) override;
  void regionUpdateEnd(viewer::Viewer& viewer, const QovRectangle& box) override;
  void sessionProgress(viewer::Viewer& viewer, int32_t progress) override;
  void serverCutText(viewer::Viewer& viewer, const std::string& text) override;
  void threadStarted(viewer::Viewer& viewer) override;
  void cursorUpdate(viewer::Viewer& viewer, const QovViewerCursor* cursor) override;

 private:
  mutable std::mutex mMutex;
  std::condition_variable mChanged;
  std::vector<std::string> mLines;
};

// "(left, top, right, bottom)".
std::string textOf(const QovRectangle& r);

}  // namespace sdktest

#endif  // TESTS_SESSION_SDK_RECORDINGDELEGATE_H
