/*
 * Implements the browser's side of the plug-in interface: it owns the main loop and the loaded
 * module, and maps each instance handle to a Record holding the instance, its page, the
 * input-event classes it asked for and its last flushed surface. Most public operations first
 * check they are on the loop's thread. postMessage, changeView and sendInputEvent instead post
 * tasks that look the handle up again when they run, so a task for an instance destroyed in
 * between does nothing. Instances call back through the pp::Embedder overrides: messages and
 * flushes go to the Record's page, while image and flush plans come from the test hooks, each use
 * counted down by takeOne.
 */
#include "browser/Browser.h"

#include <stdexcept>
#include <utility>

#include "pp/Instance.h"
#include "pp/TCPSocketPrivate.h"
#include "pp/View.h"

namespace browser {

Browser::Browser(std::shared_ptr<const pp::TickClock> clock) : loop_(std::move(clock)) {}

// The map is ordered, so instances go in handle order. Held completions are let go before the loop
// runs, so what their release queues still runs. The module goes last, after every instance it
// made and every queued task.
Browser::~Browser() {
  while (!instances_.empty()) destroyInstance(instances_.begin()->first);
  held_.clear();
  loop_.runUntilIdle();
  module_.reset();
}

bool Browser::loadModule(const ModuleFactory& factory) {
  requireLoopThread("loadModule");
  if (module_) throw std::logic_error("browser::Browser::loadModule: a module is loaded");
  // An empty factory fails the load the same way as a factory that returns null.
  module_.reset(factory != nullptr ? factory() : nullptr);
  if (!module_) return false;
  module_->attachMainLoop(loop_);
  module_->attachEmbedder(this);
  if (!module_->Init()) {
    // The module is dropped so that a later loadModule can try again; that call throws only while
    // module_ is set.
    module_.reset();
    return false;
  }
  return true;
}

PP_Instance Browser::createInstance(Page& page, const Attributes& attributes) {
  requireLoopThread("createInstance");
  if (!module_) return 0;
  // Pre-increment makes the first handle 1, so 0 stays free to mean failure. The counter advances
  // even when CreateInstance or Init fails, so a handle is never handed out twice.
  const PP_Instance handle = ++lastHandle_;
  std::unique_ptr<pp::Instance> made(module_->CreateInstance(handle));
  if (!made) return 0;
  // The Record is in the map before Init, so an instance that posts or requests input events
  // during Init is already found live.
  Record& record = instances_[handle];
  record.instance = std::move(made);
  record.page = &page;
  // These pointers point into the strings of `attributes` and are passed only to this Init call.
  // For example, two attributes give Init a count of 2 and two parallel arrays.
  std::vector<const char*> names;
  std::vector<const char*> values;
  for (const auto& attribute : attributes) {
    names.push_back(attribute.first.c_str());
    values.push_back(attribute.second.c_str());
  }
  if (!record.instance->Init(static_cast<std::uint32_t>(attributes.size()), names.data(),
                             values.data())) {
    destroyInstance(handle);
    return 0;
  }
  return handle;
}

bool Browser::destroyInstance(PP_Instance instance) {
  requireLoopThread("destroyInstance");
  const auto found = instances_.find(instance);
  if (found == instances_.end()) return false;
  // Out of the map first: the instance's destructor finds itself gone.
  std::unique_ptr<pp::Instance> gone = std::move(found->second.instance);
  instances_.erase(found);
  // Its connections close now, as the browser's own: the peers see the
  // instance go even while its teardown waits on something.
  pp::TCPSocketPrivate::DisconnectAllOf(instance);
  // The instance is destroyed after it is erased and its sockets are disconnected. Anything it
  // delivers from its destructor finds no Record and is dropped.
  gone.reset();
  return true;
}

pp::Instance* Browser::instance(PP_Instance instance) {
  requireLoopThread("instance");
  Record* record = find(instance);
  return record != nullptr ? record->instance.get() : nullptr;
}

void Browser::postMessage(PP_Instance instance, const pp::Var& message) {
  // The message is captured by value because the task runs later. A result other than PP_OK means
  // the loop aborted the task, so nothing is delivered.
  loop_.post([this, instance, message](std::int32_t result) {
    if (result == PP_OK) handleMessageNow(instance, message);
  });
}

void Browser::changeView(PP_Instance instance, const pp::Rect& rect) {
  loop_.post([this, instance, rect](std::int32_t result) {
    if (result == PP_OK) changeViewNow(instance, rect);
  });
}

bool Browser::handleMessageNow(PP_Instance instance, const pp::Var& message) {
  requireLoopThread("handleMessageNow");
  Record* record = find(instance);
  if (record == nullptr) return false;
  record->instance->HandleMessage(message);
  return true;
}

bool Browser::changeViewNow(PP_Instance instance, const pp::Rect& rect) {
  requireLoopThread("changeViewNow");
  Record* record = find(instance);
  if (record == nullptr) return false;
  record->instance->DidChangeView(pp::View(rect));
  return true;
}

void Browser::sendInputEvent(PP_Instance instance, const pp::InputEvent& event,
                             std::function<void(bool handled)> answer) {
  loop_.post([this, instance, event, answer](std::int32_t result) {
    if (result != PP_OK) return;
    bool handled = false;
    Record* record = find(instance);
    const std::uint32_t eventClass = pp::InputEvent::ClassOf(event.GetType());
    // The event is delivered when its class bit is in either set. For example, class 0x4 with
    // inputEvents 0x1 and filteringInputEvents 0x4 is delivered.
    if (record != nullptr &&
        (eventClass & (record->inputEvents | record->filteringInputEvents)) != 0) {
      handled = record->instance->HandleInputEvent(event);
    }
    // The answer is false when the instance is gone or did not ask for the event's class. An
    // aborted task never calls it.
    if (answer) answer(handled);
  });
}

std::uint32_t Browser::requestedInputEvents(PP_Instance instance, bool filtering) const {
  requireLoopThread("requestedInputEvents");
  const auto found = instances_.find(instance);
  if (found == instances_.end()) return 0;
  return filtering ? found->second.filteringInputEvents : found->second.inputEvents;
}

pp::Surface Browser::lastSurface(PP_Instance instance) const {
  requireLoopThread("lastSurface");
  const auto found = instances_.find(instance);
  return found == instances_.end() ? pp::Surface() : found->second.lastSurface;
}

void Browser::setImageRowPadding(std::int32_t bytes) {
  requireLoopThread("setImageRowPadding");
  // A value of 6 throws and 8 is accepted.
  if (bytes < 0 || bytes % 4 != 0) {
    throw std::invalid_argument("browser::Browser::setImageRowPadding: not a multiple of 4");
  }
  rowPadding_ = bytes;
}

void Browser::setImageFault(ImageFault fault, int count) {
  requireLoopThread("setImageFault");
  imageFault_ = fault;
  imageFaultCount_ = count;
}

void Browser::setFlushMode(FlushMode mode, int count, std::int32_t error) {
  requireLoopThread("setFlushMode");
  flushMode_ = mode;
  flushModeCount_ = count;
  flushError_ = error;
}

void Browser::setFrameIntervalMs(std::int64_t ms) {
  requireLoopThread("setFrameIntervalMs");
  frameIntervalMs_ = ms < 0 ? 0 : ms;
}

std::size_t Browser::releaseHeldFlushes() {
  requireLoopThread("releaseHeldFlushes");
  std::vector<pp::FlushCompletion> released;
  // held_ is already empty when the completions are let go, at return, after their count has been
  // taken.
  released.swap(held_);
  return released.size();  // each lets go as the vector goes
}

bool Browser::isLiveInstance(PP_Instance instance) {
  return find(instance) != nullptr;
}

void Browser::deliverMessage(PP_Instance instance, const pp::Var& message) {
  Record* record = find(instance);
  if (record != nullptr) record->page->onMessage(message);
}

void Browser::deliverFlush(PP_Instance instance, const pp::Surface& surface,
                           pp::FlushCompletion completion) {
  Record* record = find(instance);
  if (record == nullptr) return;
  // The surface is stored before the page is called, so lastSurface reports this flush even while
  // the page still holds its completion.
  record->lastSurface = surface;
  record->page->onFlush(surface, std::move(completion));
}

void Browser::requestInputEvents(PP_Instance instance, std::uint32_t classes, bool filtering) {
  Record* record = find(instance);
  if (record == nullptr) return;
  (filtering ? record->filteringInputEvents : record->inputEvents) = classes;
}

pp::Embedder::ImagePlan Browser::planImage(PP_ImageDataFormat, const pp::Size& size) {
  ImagePlan plan;
  plan.size = size;
  plan.padding = rowPadding_;
  // A count is spent only while a fault is set. For example, kWrongSize with a count of 2 widens
  // the next two images by one pixel, and the third gets the size asked for. Padding applies
  // either way.
  if (imageFault_ != ImageFault::kNone && takeOne(&imageFaultCount_)) {
    if (imageFault_ == ImageFault::kNull) plan.fail = true;
    if (imageFault_ == ImageFault::kWrongSize) plan.size.set_width(size.width() + 1);
  }
  return plan;
}

pp::Embedder::FlushPlan Browser::planFlush() {
  FlushPlan plan;
  plan.frameIntervalMs = frameIntervalMs_;
  plan.error = flushError_;
  // kComplete never spends the count and leaves the plan's default mode. The error is copied
  // whatever the mode.
  if (flushMode_ != FlushMode::kComplete && takeOne(&flushModeCount_)) {
    switch (flushMode_) {
      case FlushMode::kFail:
        plan.mode = FlushPlan::kFail;
        break;
      case FlushMode::kHold:
        plan.mode = FlushPlan::kHold;
        break;
      case FlushMode::kSynchronous:
        plan.mode = FlushPlan::kSynchronous;
        break;
      case FlushMode::kComplete:
        break;
    }
  }
  return plan;
}

void Browser::holdFlush(pp::FlushCompletion completion) {
  held_.push_back(std::move(completion));
}

void Browser::requireLoopThread(const char* function) const {
  if (!loop_.isLoopThread()) {
    throw std::logic_error(std::string("browser::Browser::") + function +
                           ": not on the loop's thread");
  }
}

Browser::Record* Browser::find(PP_Instance instance) {
  const auto found = instances_.find(instance);
  return found == instances_.end() ? nullptr : &found->second;
}

bool Browser::takeOne(int* count) {
  // kAlways is -1, so it must be tested before the `<= 0` case, which means the hook is spent. A
  // count of 1 applies once and then leaves 0.
  if (*count == kAlways) return true;
  if (*count <= 0) return false;
  --*count;
  return true;
}

}  // namespace browser
