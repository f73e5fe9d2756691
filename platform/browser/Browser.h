// The browser's side of the plug-in interface, for the host program, the web
// bridge and tests: it owns the main loop, loads the module through its
// entry point, creates and destroys instances (handles count up from 1 and
// are never reused), delivers page messages, view changes and input events
// as loop tasks (messages and view changes also at once, for a caller that
// is on the loop already), and hands each instance's page (browser::Page) the
// messages it posted and the surfaces its flushes showed, in loop order.
//
// Test hooks change how the browser answers: the native image format, padded
// image rows, images refused or of the wrong size, flushes that fail, are
// held until released, or complete at once, and a frame interval before a
// flush completes.
//
// The loop's thread is the thread that constructs the browser; every
// operation runs there (others throw std::logic_error) except postMessage,
// changeView and sendInputEvent, which are safe from any thread. Destruction
// destroys the instances (in handle order), runs what they left on the loop,
// unloads the module and ends the loop, aborting what is still queued.
// Every pp::FlushCompletion a page kept must have been released by then.
#ifndef BROWSER_BROWSER_H
#define BROWSER_BROWSER_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "browser/Page.h"
#include "pp/Embedder.h"
#include "pp/InputEvent.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"
#include "pp/Rect.h"
#include "pp/Surface.h"
#include "pp/TickClock.h"
#include "pp/Types.h"
#include "pp/Var.h"

namespace pp {
class Instance;
}

namespace browser {

class Browser : private pp::Embedder {
 public:
  using ModuleFactory = std::function<pp::Module*()>;
  using Attributes = std::vector<std::pair<std::string, std::string>>;

  // A hook's count that never runs out.
  static constexpr int kAlways = -1;

  enum class ImageFault {
    kNone,
    kNull,       // the image is not made (null)
    kWrongSize,  // one pixel wider than asked for
  };
  enum class FlushMode {
    kComplete,     // pending, completes once the page lets go (the default)
    kFail,         // refused with an error; the callback never runs
    kHold,         // pending until releaseHeldFlushes (and the page) let go
    kSynchronous,  // shown and done at once: PP_OK, no callback run when optional
  };

  explicit Browser(std::shared_ptr<const pp::TickClock> clock = pp::TickClock::monotonic());
  ~Browser() override;

  Browser(const Browser&) = delete;
  Browser& operator=(const Browser&) = delete;

  pp::MainLoop& loop() { return loop_; }

  // Makes the module with `factory` (by default the plug-in's entry point),
  // gives it the loop and this browser, and calls its Init. False, with no
  // module left, when the factory gives null or Init refuses. Throws
  // std::logic_error when a module is loaded already.
  bool loadModule(const ModuleFactory& factory = &pp::CreateModule);
  // The loaded module, or null.
  pp::Module* module() { return module_.get(); }

  // A new instance on `page` (which must outlive it) with the embedding
  // element's attributes: CreateInstance, then the instance's Init. Its
  // handle, or 0 when there is no module, CreateInstance gives null or Init
  // refuses (the instance is then destroyed; the handle stays used).
  PP_Instance createInstance(Page& page, const Attributes& attributes = Attributes());
  // Destroys the instance now, its TCP sockets disconnected first; what it
  // posted and flushed reaches no page from here on. False for a handle not
  // live.
  bool destroyInstance(PP_Instance instance);
  // The live instance with this handle, or null.
  pp::Instance* instance(PP_Instance instance);

  // Any thread. Loop tasks, run in the order given among themselves and with
  // every other call posted to the loop; one for an instance gone by then is
  // dropped. `message` goes to HandleMessage, `rect` to DidChangeView, and
  // `event` to HandleInputEvent when the instance asked for its class
  // (`answer`, when given, gets the result on the loop; false when not
  // delivered).
  void postMessage(PP_Instance instance, const pp::Var& message);
  void changeView(PP_Instance instance, const pp::Rect& rect);
  void sendInputEvent(PP_Instance instance, const pp::InputEvent& event,
                      std::function<void(bool handled)> answer = nullptr);
  // Loop thread only. The same two at once, inside the call: for a caller
  // whose own loop task must reach the instance before what is queued after
  // it (its destruction, say); a message still queued by postMessage comes
  // later, so one caller keeps to one of the two. False, nothing called,
  // for an instance not live.
  bool handleMessageNow(PP_Instance instance, const pp::Var& message);
  bool changeViewNow(PP_Instance instance, const pp::Rect& rect);

  // Runs the loop until nothing is ready or due; the callbacks run.
  std::size_t pumpUntilIdle() { return loop_.runUntilIdle(); }

  // What the instance asked for with RequestInputEvents (filtering false)
  // or RequestFilteringInputEvents (true); 0 for an unknown instance.
  std::uint32_t requestedInputEvents(PP_Instance instance, bool filtering) const;
  // The last surface a flush showed the instance's page (no pixels before
  // the first).
  pp::Surface lastSurface(PP_Instance instance) const;

  // Hooks; each holds until changed. Counts say how many of the next
  // requests the hook applies to (kAlways: all), the later ones answered
  // normally.
  void setNativeImageFormat(PP_ImageDataFormat format) { nativeFormat_.store(format); }
  // Bytes after each image row's pixels (a multiple of 4; 0 by default).
  void setImageRowPadding(std::int32_t bytes);
  void setImageFault(ImageFault fault, int count = kAlways);
  void setFlushMode(FlushMode mode, int count = kAlways, std::int32_t error = PP_ERROR_FAILED);
  // The wait between a flush's release and its completion (0 by default).
  void setFrameIntervalMs(std::int64_t ms);
  // Lets go of every flush held by FlushMode::kHold; returns how many.
  std::size_t releaseHeldFlushes();
  std::size_t heldFlushCount() const { return held_.size(); }

 private:
  struct Record {
    std::unique_ptr<pp::Instance> instance;
    Page* page;
    std::uint32_t inputEvents = 0;
    std::uint32_t filteringInputEvents = 0;
    pp::Surface lastSurface;
  };

  // pp::Embedder, on the loop's thread.
  bool isLiveInstance(PP_Instance instance) override;
  void deliverMessage(PP_Instance instance, const pp::Var& message) override;
  void deliverFlush(PP_Instance instance, const pp::Surface& surface,
                    pp::FlushCompletion completion) override;
  void requestInputEvents(PP_Instance instance, std::uint32_t classes, bool filtering) override;
  PP_ImageDataFormat nativeImageFormat() override { return nativeFormat_.load(); }
  ImagePlan planImage(PP_ImageDataFormat format, const pp::Size& size) override;
  FlushPlan planFlush() override;
  void holdFlush(pp::FlushCompletion completion) override;

  void requireLoopThread(const char* function) const;
  Record* find(PP_Instance instance);
  // Counts one use of a hook; true while it applies.
  static bool takeOne(int* count);

  pp::MainLoop loop_;  // first in, last out: outlives the module and the instances
  std::unique_ptr<pp::Module> module_;
  std::map<PP_Instance, Record> instances_;
  PP_Instance lastHandle_ = 0;

  std::atomic<PP_ImageDataFormat> nativeFormat_{PP_IMAGEDATAFORMAT_BGRA_PREMUL};
  std::int32_t rowPadding_ = 0;
  ImageFault imageFault_ = ImageFault::kNone;
  int imageFaultCount_ = 0;
  FlushMode flushMode_ = FlushMode::kComplete;
  int flushModeCount_ = 0;
  std::int32_t flushError_ = PP_ERROR_FAILED;
  std::int64_t frameIntervalMs_ = 0;
  std::vector<pp::FlushCompletion> held_;
};

}  // namespace browser

#endif  // BROWSER_BROWSER_H
