/*
 * Builds a UNIX viewer whose callbacks go to a TestApplication drawing into a BGRA32 frame buffer,
 * wires in the session clock and the PIPE bearer, and applies options through control messages.
 * The other methods are test-thread helpers: control messages for parameters, properties and code
 * run on the viewer thread, and readings of the recorded callbacks.
 */
#include "support/session/ViewerSession.h"

#include <memory>
#include <thread>

#include "rdr/Random.h"
#include "support/bearers/PipeBearer.h"
#include "support/session/TestKeys.h"
#include "viewersdk/connection/SDKConnection.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

namespace support {

namespace {

// Runs a function on the viewer thread, as a control message does.
class RunOnViewer : public qovviewersdk::ControlMessages::Message {
 public:
  // Dispatching this message runs f with the viewer it was made for; copy() carries the same
  // function into the copy.
  RunOnViewer(QovViewerImplBase* viewer, const std::function<void(QovViewerImplBase&)>& f)
      : Message(viewer, qovviewersdk::ControlMessages::KindSynchronousOutsideCallback), f_(f) {}
  bool execute() override {
    f_(*viewer);
    return false;
  }
  Message* copy() const override { return new RunOnViewer(viewer, f_); }

 private:
  const std::function<void(QovViewerImplBase&)> f_;
};

QovViewerCallbacks callbacksOf(const TestApplication& app, uint32_t slots) {
  return app.callbacks(slots);
}

}  // namespace

ViewerSession::Options ViewerSession::Options::sized(int width, int height) {
  Options options;
  options.width = width;
  options.height = height;
  return options;
}

ViewerSession::ViewerSession() : ViewerSession(Options()) {}

ViewerSession::ViewerSession(const Options& options)
    : frameBuffer_(options.width, options.height, rfb::PixelFormat::littleEndianBGRA32(), 0),
      app_(&frameBuffer_),
      viewer_(nullptr) {
  rdr::impl::Random::initialise();
  const QovViewerCallbacks callbacks = callbacksOf(app_, options.slots);
  viewer_ = new qovviewersdk::QovViewerImplUNIX(&callbacks, sizeof callbacks,
                                                rfb::PixelFormat::littleEndianBGRA32());
  viewer_->setContext(app_.context());
  viewer_->setClock(&clock_);
  // The clock is given the viewer only once the viewer exists; the destructor clears it first, so
  // a later move cannot wake a destroyed viewer.
  clock_.setViewer(viewer_);
  viewer_->registerBearer(PipeBearer::kName, &PipeBearer::initialize);
  if (options.log) set("Log", options.log);
  if (options.clientKey) set("RSAKeys", clientKeyHex().c_str());
  if (options.acceptServer) {
    // The identity check is answered with 1 through an asynchronous verify-result control message
    // sent to the same viewer.
    app_.setAction(TestApplication::kVerifyServerIdentity, [](QovViewer v) {
      qovviewersdk::ControlMessages::AsynchronousVerifyServerIdentityResult accept(v, 1);
      v->dispatchControlMessage(accept);
    });
  }
}

ViewerSession::~ViewerSession() {
  clock_.setViewer(nullptr);
  QovViewerImplBase::destroy(viewer_);
}

QovViewer ViewerSession::handle() {
  return viewer_;
}

bool ViewerSession::set(const char* name, const char* value) {
  qovviewersdk::ControlMessages::SetParameter message(viewer_, name, value);
  viewer_->dispatchControlMessage(message);
  // True only when the viewer reports no error for the parameter.
  return message.error == QovViewerErrorNone;
}

void ViewerSession::setSecurityTypes(const std::vector<int32_t>& types) {
  viewer_->setSecurityTypes(types.data(), static_cast<int32_t>(types.size()));
}

QovViewerError ViewerSession::start(const std::string& commandString) {
  return viewer_->start(commandString.c_str(), true);
}

bool ViewerSession::waitEnded(std::chrono::milliseconds timeout) {
  return app_.waitForCount(TestApplication::kError, 1, timeout);
}

bool ViewerSession::waitEstablished(std::chrono::milliseconds timeout) {
  // Established means some recorded session-progress call whose argument text is exactly "0xf000".
  return app_.waitUntil(
      [](const std::vector<TestApplication::Call>& calls) {
        for (const TestApplication::Call& c : calls)
          if (c.slot == TestApplication::kSessionProgress && c.args == "0xf000") return true;
        return false;
      },
      timeout);
}

int ViewerSession::error() const {
  const std::vector<TestApplication::Call> errors = app_.callsOf(TestApplication::kError);
  // Gives -1 when no error callback came; otherwise it gives the integer after the first '=' in
  // the first error call's arguments, e.g. arguments ending "=7" give 7.
  if (errors.empty()) return -1;
  return std::stoi(errors.front().args.substr(errors.front().args.find('=') + 1));
}

int ViewerSession::resetAndWait(std::chrono::milliseconds timeout) {
  viewer_->reset(false);
  waitEnded(timeout);
  // Read whether or not the wait timed out, so -1 means no error callback had arrived.
  return error();
}

std::vector<std::string> ViewerSession::outline() const {
  std::vector<std::string> out;
  for (const TestApplication::Call& c : app_.calls()) {
    // Log calls and rectangle lock and unlock calls are left out, so the outline keeps the order
    // of the remaining callbacks, each as its name followed by its arguments when it has any.
    if (c.slot == TestApplication::kLog || c.slot == TestApplication::kLockRectangle ||
        c.slot == TestApplication::kUnlockRectangle)
      continue;
    out.push_back(c.args.empty() ? c.name : c.name + " " + c.args);
  }
  return out;
}

std::string ViewerSession::property(QovViewerProperty key) {
  qovviewersdk::ControlMessages::GetPropertyString message(viewer_, key);
  viewer_->dispatchControlMessage(message);
  std::unique_ptr<char[]> text(message.take());
  // The message hands over the string; a null result is shown as "<null>".
  return text ? std::string(text.get()) : std::string("<null>");
}

int32_t ViewerSession::integerProperty(QovViewerProperty key) {
  qovviewersdk::ControlMessages::GetProperty message(viewer_, key);
  viewer_->dispatchControlMessage(message);
  return message.value;
}

void ViewerSession::runOnViewer(const std::function<void(QovViewerImplBase&)>& f) {
  RunOnViewer message(viewer_, f);
  viewer_->dispatchControlMessage(message);
}

qovviewersdk::SDKConnection* ViewerSession::connectionOf(QovViewerImplBase& viewer) {
  // Null when the viewer's connection is null or is not an SDKConnection.
  return dynamic_cast<qovviewersdk::SDKConnection*>(viewer.connection());
}

bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    // done is checked before the deadline, so a condition already true succeeds even with a zero
    // timeout; otherwise it is polled about every millisecond.
    if (done()) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

}  // namespace support
