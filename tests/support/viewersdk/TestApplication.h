// support::TestApplication: the application side of an engine viewer in
// tests -- a QovViewerCallbacks record whose every slot logs its call (slot,
// name, arguments as text, viewer, context, thread), lock and unlock
// callbacks over an ArrayFrameBuffer, scripted answers run inside a
// callback (an action per slot, or a throw), and bounded waits for calls.
//
// The record's callbacks find the application through their context
// argument: give the viewer context() as its context. Callbacks may come
// from any thread (normally the viewer thread); records and waits are
// locked. Actions run with no lock held, on the calling thread; set them up
// before the viewer runs. The frame buffer is not owned and is used only
// from the callbacks.
#ifndef SUPPORT_VIEWERSDK_TESTAPPLICATION_H
#define SUPPORT_VIEWERSDK_TESTAPPLICATION_H

#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "QovViewerSDK.h"
#include "support/viewersdk/ArrayFrameBuffer.h"

namespace support {

class TestApplication {
 public:
  // Callback slots of QovViewerCallbacks.
  enum Slot {
    kError = 0,
    kServerInit = 1,
    kDesktopResize = 2,
    kLog = 3,
    kSessionProgress = 4,
    kSkinFaceChanged = 5,
    kServerCutText = 6,
    kFrameBufferUpdateStart = 7,
    kFrameBufferUpdateEnd = 8,
    kCredentials = 9,
    kValidatePassword = 10,
    kLockRectangle = 11,
    kUnlockRectangle = 12,
    kThreadStarted = 13,
    kVerifyServerIdentity = 18,
    kPerformanceResult = 19,
    kCursorUpdate = 22,
    kSlotCount = 23
  };
  static constexpr uint32_t kAllSlots = (1u << kSlotCount) - 1;
  static constexpr uint32_t slotBit(int slot) { return 1u << slot; }

  struct Call {
    int slot;
    std::string name;  // "error", "serverInit", ...
    std::string args;  // the arguments as text, e.g. "error=11"
    QovViewer viewer;
    void* context;
    std::thread::id thread;
  };

  // The thrown object of throwIn().
  struct Thrown {
    int slot;
  };

  // Locks go to `frameBuffer` (null refuses every lock).
  explicit TestApplication(ArrayFrameBuffer* frameBuffer = nullptr) : frameBuffer_(frameBuffer) {}

  TestApplication(const TestApplication&) = delete;
  TestApplication& operator=(const TestApplication&) = delete;

  // A record holding the callbacks whose bit is set in `slots` (reserved
  // slots stay null).
  QovViewerCallbacks callbacks(uint32_t slots = kAllSlots) const;
  // The context the viewer must hand to the callbacks.
  void* context() { return this; }

  // Runs inside every later call of `slot`, after it was logged.
  void setAction(int slot, std::function<void(QovViewer)> action);
  // Makes every later call of `slot` throw Thrown{slot} after it was logged.
  void throwIn(int slot);

  // Snapshots of the log.
  std::vector<Call> calls() const;
  std::vector<Call> callsOf(int slot) const;
  size_t count(int slot) const;
  // "name args" of each call of `slot` (all slots but the log with -1).
  std::vector<std::string> lines(int slot = -1) const;
  // The texts logged through the log callback.
  std::vector<std::string> logTexts() const;
  bool logged(const std::string& text) const;
  void clear();

  // Waits until `slot` was called at least `n` times; false on time-out.
  bool waitForCount(int slot, size_t n,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;
  // Waits until `done` holds over the log (evaluated under the lock).
  bool waitUntil(const std::function<bool(const std::vector<Call>&)>& done,
                 std::chrono::milliseconds timeout = std::chrono::seconds(5)) const;

  // Called by the record's functions.
  void record(int slot, const char* name, const std::string& args, QovViewer viewer, void* context);
  void* lock(const QovRectangle* area, int32_t* strideBytes, QovViewerLockRectangleReason reason);
  void unlock(const QovRectangle* area, void* pixels, QovViewerLockRectangleReason reason);

 private:
  ArrayFrameBuffer* const frameBuffer_;
  mutable std::mutex mutex_;
  mutable std::condition_variable changed_;
  std::vector<Call> calls_;  // guarded by mutex_
  std::function<void(QovViewer)> actions_[kSlotCount];
  bool throws_[kSlotCount] = {};
};

}  // namespace support

#endif  // SUPPORT_VIEWERSDK_TESTAPPLICATION_H
