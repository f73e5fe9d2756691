/*
 * Implements the shared viewer test rig. EventLog and FakeConnection each record strings under
 * their own mutex, and FakeConnection can copy every call into an EventLog mirror so tests can
 * order connection calls against other events. TestViewer::run stands in for the session on the
 * viewer thread: it services messages until a stop message arrives or the connection closes, then
 * detaches the connection and reports its error. createThread can refuse threads or hold them
 * behind a Gate. stop() and runOnViewer() post RunMessages, and TrackedBuffer raises a flag when
 * its last reference goes.
 */
#include "ViewerRig.h"

#include <cerrno>
#include <cstdio>
#include <exception>

#include "plat/StringUtils.h"
#include "plat/TimerManager.h"
#include "rfb/Exceptions.h"

namespace rig {

void EventLog::add(const std::string& event) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    events_.push_back(event);
  }
  // Notifying after the lock is released lets woken waiters take the mutex at once, and waitFor
  // re-checks its predicate under the lock, so an event added before the wait is still seen.
  changed_.notify_all();
}

std::vector<std::string> EventLog::events() const {
  std::lock_guard<std::mutex> hold(mutex_);
  // Returns a copy, so callers can read it after the lock is gone.
  return events_;
}

int EventLog::indexOf(const std::string& event) const {
  std::lock_guard<std::mutex> hold(mutex_);
  for (size_t i = 0; i < events_.size(); ++i)
    if (events_[i] == event) return static_cast<int>(i);
  return -1;
}

bool EventLog::waitFor(const std::string& event, std::chrono::milliseconds timeout) {
  std::unique_lock<std::mutex> hold(mutex_);
  // Returns false only when the timeout passes without the event. An event logged before the call
  // makes it return true at once.
  return changed_.wait_for(hold, timeout, [&] {
    for (const std::string& e : events_)
      if (e == event) return true;
    return false;
  });
}

void FakeConnection::add(const std::string& call) {
  {
    std::lock_guard<std::mutex> hold(mutex_);
    calls_.push_back(call);
  }
  // The mirror is written after this lock is dropped, so the two mutexes are never held together.
  if (mirror) mirror->add(call);
}

std::vector<std::string> FakeConnection::calls() const {
  std::lock_guard<std::mutex> hold(mutex_);
  return calls_;
}

void FakeConnection::clear() {
  std::lock_guard<std::mutex> hold(mutex_);
  calls_.clear();
}

void FakeConnection::close(const char* reason) {
  // The call is logged before the flag is set, so once run() sees closed and leaves its loop, the
  // close entry is already in calls().
  add(std::string("close ") + reason);
  closed = true;
}

void FakeConnection::onConnectEndCallback(QovBearerError result) {
  add("connectEnd " + std::to_string(result));
}

void FakeConnection::onReadEndCallback(qov::IBuffer* buffer, size_t count) {
  add(std::string("readEnd ") + (buffer ? "buffer " : "null ") + std::to_string(count));
}

void FakeConnection::onWriteEndCallback(qov::IBuffer* buffer, size_t count) {
  add(std::string("writeEnd ") + (buffer ? "buffer " : "null ") + std::to_string(count));
}

void FakeConnection::setServerRejected(bool rejected) {
  add(std::string("serverRejected ") + (rejected ? "1" : "0"));
}

void FakeConnection::passphraseValidationResult(bool valid) {
  add(std::string("passphraseValid ") + (valid ? "1" : "0"));
}

void FakeConnection::enableDisplayUpdates(bool enable) {
  add(std::string("enableDisplayUpdates ") + (enable ? "1" : "0"));
}

void FakeConnection::setServerSideScaling(const qovviewersdk::ServerSideScalingSettings& s) {
  add("scaling " + std::to_string(s.first) + " " + std::to_string(s.second) + " " +
      (s.flag ? "1" : "0"));
}

void FakeConnection::keyEvent(bool down, uint32_t keysym) {
  add("key " + std::to_string(down) + " " + std::to_string(keysym));
}

void FakeConnection::deviceKeyEvent(uint8_t code, uint32_t value, bool down) {
  add("deviceKey " + std::to_string(code) + " " + std::to_string(value) + " " +
      std::to_string(down));
}

void FakeConnection::deviceKeyOrKeyEvent(bool down, uint32_t keysym) {
  add("deviceKeyOrKey " + std::to_string(down) + " " + std::to_string(keysym));
}

void FakeConnection::pointerEvent(int32_t buttonMask, uint16_t x, uint16_t y) {
  add("pointer " + std::to_string(buttonMask) + " " + std::to_string(x) + " " + std::to_string(y));
}

void FakeConnection::clientCutText(const char* text, int32_t length) {
  // A null text logs an empty string, and its length is then ignored.
  add("cutText " + std::string(text ? text : "", text ? static_cast<size_t>(length) : 0));
}

void FakeConnection::touchEvent(const std::vector<QovTouchDescriptor>& touches) {
  std::string line = "touch " + std::to_string(touches.size());
  for (const QovTouchDescriptor& t : touches) line += " " + std::to_string(t.bytes[0]);
  add(line);
}

void FakeConnection::frameBufferUpdateRequest(const plat::Rect* area, bool incremental,
                                              bool forced) {
  // A null area logs "whole". A rectangle from 0,0 to 10,20 with incremental set logs
  // "updateRequest 0,0-10,20 incremental=1 forced=0".
  char text[64] = "whole";
  if (area)
    snprintf(text, sizeof text, "%d,%d-%d,%d", area->tl.x, area->tl.y, area->br.x, area->br.y);
  add(std::string("updateRequest ") + text + " incremental=" + std::to_string(incremental) +
      " forced=" + std::to_string(forced));
}

QovViewerError FakeConnection::sendExtensionMessage(QovExtension extension, const uint8_t* data,
                                                    int32_t length) {
  add("extension " + std::string(extension ? "set " : "null ") +
      std::string(reinterpret_cast<const char*>(data), data ? static_cast<size_t>(length) : 0));
  return extensionResult;
}

void FakeConnection::parameterChanged(plat::ConfigParameter* parameter) {
  add(std::string("parameterChanged ") + parameter->getName());
}

int32_t FakeConnection::integerProperty(QovViewerProperty key) {
  // Key 5 answers 1005, so a test can tell which key was asked for.
  return 1000 + key;
}

char* FakeConnection::textProperty(QovViewerProperty key) {
  // Answers a fresh copy from duplicateString, or null when signature is null.
  if (key == QovViewerPropertyServerSignature)
    return signature ? plat::duplicateString(signature) : nullptr;
  return plat::duplicateString(("text " + std::to_string(key)).c_str());
}

TestViewer::TestViewer(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                       FakeConnection* connection, const rfb::PixelFormat& format)
    : QovViewerImplUNIX(callbacks, callbacksSize, format), connection_(connection) {}

TestViewer::~TestViewer() {
  // Opening the gate first lets a thread held in heldBody reach run() and the stop message.
  // Without it, stopAndJoin would wait forever.
  if (holdThreadStart) holdThreadStart->open();
  stopAndJoin();
}

void TestViewer::run() {
  // The id lets tests check where work ran. Clearing stopRequested_ lets a session started after a
  // stop loop again.
  threadId_ = std::this_thread::get_id();
  stopRequested_ = false;
  ++sessions;
  installLoggerOnThisThread();
  plat::TimerManager timers;
  try {
    invokeThreadStartedCallback();
    if (connection_) setConnection(connection_);
    while (!stopRequested_ && !(connection_ && connection_->closed)) {
      const int r = waitForEventHandle(0, timers.processTimers(), true, false);
      if ((r & 0xF) == 3) {
        setError(QovViewerErrorFailed);
        break;
      }
      if (r & 0x10) ++readerRuns;
    }
  } catch (const rfb::AuthCancelledException& e) {
    failure = e.what();
    setError(QovViewerErrorAuthenticationFailure);
  } catch (const plat::Exception& e) {
    failure = e.what();
    setError(QovViewerErrorFailed);
  } catch (const std::exception& e) {
    failure = e.what();
    setError(QovViewerErrorFailed);
  } catch (...) {
    failure = "unknown";
    setError(QovViewerErrorFailed);
  }
  // Runs on every path, exceptions included, so the connection is detached before the error
  // callback fires.
  setConnection(nullptr);
  logError();
  invokeErrorCallback();
}

namespace {

// Carries the real body and argument through pthread_create, so the new thread can wait on the
// gate before running them.
struct HeldStart {
  Gate* gate;
  void* (*body)(void*);
  void* arg;
};

void* heldBody(void* p) {
  // heldBody owns the HeldStart and deletes it when it returns.
  std::unique_ptr<HeldStart> held(static_cast<HeldStart*>(p));
  held->gate->wait();
  return held->body(held->arg);
}

}  // namespace

int TestViewer::createThread(pthread_t* thread, void* (*body)(void*), void* arg) {
  ++creations;
  if (failCreation) return EAGAIN;
  if (!holdThreadStart) return Servicer::createThread(thread, body, arg);
  HeldStart* held = new HeldStart{holdThreadStart.get(), body, arg};
  const int result = pthread_create(thread, nullptr, heldBody, held);
  // The thread never started, so heldBody cannot free the HeldStart here.
  if (result != 0) delete held;
  return result;
}

void TestViewer::stop() {
  // Posted asynchronously, so stop() returns without waiting for the viewer thread. The post takes
  // its own copy, so a stack message is enough.
  RunMessage message(
      this, [this] { stopRequested_ = true; }, qovviewersdk::ControlMessages::KindAsynchronous);
  dispatchControlMessage(message);
}

void TestViewer::stopAndJoin() {
  // A start still creating its thread gets it running first.
  beginStart();
  endStart();
  stop();
  waitStopped();
}

void TestViewer::runOnViewer(const std::function<void()>& work) {
  // Uses the synchronous default kind, so the message can stay on this stack until the viewer has
  // run it.
  RunMessage message(this, work);
  dispatchControlMessage(message);
}

int TrackedBuffer::release() {
  const int left = refs_.release();
  // freed_ points outside the object, so the flag is set before the delete and stays readable
  // afterwards.
  if (left == 0) {
    *freed_ = true;
    delete this;
  }
  return left;
}

}  // namespace rig
