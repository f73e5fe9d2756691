// The pieces the viewer tests share: a fake connection that logs what the
// viewer and its messages ask of it, a viewer whose thread services
// messages until told to stop (standing in for the session), messages that
// run a function on the viewer thread or stop it, a gate, and a network
// buffer that says when it is freed.
#ifndef TESTS_VIEWERSDK_VIEWER_VIEWERRIG_H
#define TESTS_VIEWERSDK_VIEWER_VIEWERRIG_H

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "common/IBuffer.h"
#include "common/ThreadsafeRefCount.h"
#include "rfb/pixels/PixelFormat.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"
#include "viewersdk/viewer/ViewerConnection.h"

namespace rig {

// A latch that opens once and stays open.
class Gate {
 public:
  // Notifies under the lock: a waiter may destroy the gate as soon as it
  // holds the lock again.
  void open() {
    std::lock_guard<std::mutex> hold(mutex_);
    open_ = true;
    changed_.notify_all();
  }
  void wait() {
    std::unique_lock<std::mutex> hold(mutex_);
    changed_.wait(hold, [this] { return open_; });
  }
  bool isOpen() {
    std::lock_guard<std::mutex> hold(mutex_);
    return open_;
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool open_ = false;
};

// A shared, locked list of event names, for ordering checks across
// threads.
class EventLog {
 public:
  void add(const std::string& event);
  std::vector<std::string> events() const;
  // Index of the first `event`, or -1.
  int indexOf(const std::string& event) const;
  bool waitFor(const std::string& event,
               std::chrono::milliseconds timeout = std::chrono::seconds(5));

 private:
  mutable std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<std::string> events_;
};

// Logs each call as "name args" (locked: the viewer thread writes, tests
// read after a wait).
class FakeConnection : public qovviewersdk::ViewerConnection {
 public:
  bool acceptsInput() const override { return input; }
  bool clientMayChoosePixelFormat() const override { return mayChoosePixelFormat; }
  void close(const char* reason) override;
  void serverInitFinish() override { add("serverInitFinish"); }
  void onConnectEndCallback(QovBearerError result) override;
  void onReadEndCallback(qov::IBuffer* buffer, size_t count) override;
  void onWriteEndCallback(qov::IBuffer* buffer, size_t count) override;
  void setServerRejected(bool rejected) override;
  void passphraseValidationResult(bool valid) override;
  void skinFetchingComplete() override { add("skinFetchingComplete"); }
  void applyPixelFormatChoice() override { add("applyPixelFormatChoice"); }
  void enableDisplayUpdates(bool enable) override;
  void setServerSideScaling(const qovviewersdk::ServerSideScalingSettings& s) override;
  void keyEvent(bool down, uint32_t keysym) override;
  void deviceKeyEvent(uint8_t code, uint32_t value, bool down) override;
  void deviceKeyOrKeyEvent(bool down, uint32_t keysym) override;
  void pointerEvent(int32_t buttonMask, uint16_t x, uint16_t y) override;
  void clientCutText(const char* text, int32_t length) override;
  void touchEvent(const std::vector<QovTouchDescriptor>& touches) override;
  void lostFocus() override { add("lostFocus"); }
  void frameBufferUpdateRequest(const plat::Rect* area, bool incremental, bool forced) override;
  QovViewerError sendExtensionMessage(QovExtension extension, const uint8_t* data,
                                      int32_t length) override;
  void parameterChanged(plat::ConfigParameter* parameter) override;
  int32_t integerProperty(QovViewerProperty key) override;
  char* textProperty(QovViewerProperty key) override;

  std::vector<std::string> calls() const;
  void clear();

  bool input = true;
  bool mayChoosePixelFormat = true;
  QovViewerError extensionResult = QovViewerErrorNone;
  // Answered by textProperty for the server signature; null answers null.
  const char* signature = "a9-99-3e-36";
  std::atomic<bool> closed{false};
  // Also receives every call, when set, for ordering against other events.
  EventLog* mirror = nullptr;

 private:
  void add(const std::string& call);

  mutable std::mutex mutex_;
  std::vector<std::string> calls_;
};

// A viewer whose thread stands in for the session: it calls the
// thread-started callback, registers the fake connection (when given),
// services messages on a timer manager of its own until stop() is asked or
// the connection is closed, then reports its error (9 when none) through
// the error callback. A failure escaping a message ends the loop: an
// rfb::AuthCancelledException records 7, anything else 27.
class TestViewer : public qovviewersdk::QovViewerImplUNIX {
 public:
  TestViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
             FakeConnection* connection = nullptr,
             const rfb::PixelFormat& format = rfb::PixelFormat::littleEndianBGRA32());
  ~TestViewer() override;

  void run() override;
  // Fails every creation while failCreation is set; holds each new thread
  // before its first step while holdThreadStart is closed.
  int createThread(pthread_t* thread, void* (*body)(void*), void* arg) override;

  // Asks the thread to leave its loop (a queued kind-2 message).
  void stop();
  // Starts a session with a valid command string.
  QovViewerError startSession() { return start("qovcmd:v=1;t=TEST", true); }
  // stop(), then joins the thread.
  void stopAndJoin();

  // Runs `work` on the viewer thread (kind 0) and returns when it has.
  void runOnViewer(const std::function<void()>& work);

  std::thread::id viewerThreadId() const { return threadId_.load(); }

  std::atomic<bool> failCreation{false};
  std::unique_ptr<Gate> holdThreadStart;
  std::atomic<int> creations{0};
  std::atomic<int> readerRuns{0};
  std::atomic<int> sessions{0};
  std::string failure;  // what() of the failure that ended the last session

 private:
  FakeConnection* const connection_;
  std::atomic<bool> stopRequested_{false};
  std::atomic<std::thread::id> threadId_{};
};

// Kind 0 (or as given): runs a function where it executes.
class RunMessage : public qovviewersdk::ControlMessages::Message {
 public:
  RunMessage(QovViewerImplBase* viewer, std::function<void()> work,
             int32_t kind = qovviewersdk::ControlMessages::KindSynchronous)
      : Message(viewer, kind), work_(std::move(work)) {}
  bool execute() override {
    work_();
    return false;
  }
  Message* copy() const override { return new RunMessage(*this); }

 private:
  RunMessage(const RunMessage&) = default;
  std::function<void()> work_;
};

// A network buffer that sets *freed when its last reference goes.
class TrackedBuffer : public qov::IBuffer {
 public:
  explicit TrackedBuffer(std::atomic<bool>* freed) : freed_(freed) {}
  int addRef() override { return refs_.addRef(); }
  int release() override;
  int getBlockSize() override { return 0; }
  uint8_t* getBlockStart() override { return nullptr; }
  uint8_t* getBlockEnd() override { return nullptr; }
  int getRangeLength() override { return 0; }
  uint8_t* getRangeStart() override { return nullptr; }
  uint8_t* getRangeEnd() override { return nullptr; }
  int setRange(uint8_t*, uint8_t*) override { return -1; }

 private:
  qov::ThreadsafeRefCount refs_;
  std::atomic<bool>* const freed_;
};

}  // namespace rig

#endif  // TESTS_VIEWERSDK_VIEWER_VIEWERRIG_H
