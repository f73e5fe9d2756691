// The browser side as the plug-in interface sees it: where an instance's
// posted messages and flushed surfaces go, what the browser answers when an
// image or a flush is asked for, and whether an instance is still on its
// page. platform/browser implements it and attaches it to the module beside
// the main loop (Module::attachEmbedder). Without one the interface answers
// as a plain browser with its defaults, and messages and surfaces go nowhere.
//
// Called on the main thread, except nativeImageFormat (any thread).
#ifndef PP_EMBEDDER_H
#define PP_EMBEDDER_H

#include <cstdint>

#include "pp/FlushCompletion.h"
#include "pp/Size.h"
#include "pp/Surface.h"
#include "pp/Types.h"
#include "pp/Var.h"

namespace pp {

class Embedder {
 public:
  // How the browser makes an image that was asked for.
  struct ImagePlan {
    bool fail = false;          // no image: a null pp::ImageData
    Size size;                  // the size it gets (normally the one asked for)
    std::int32_t padding = 0;   // bytes after each row's pixels (a multiple of 4)
  };
  // How the browser answers a flush.
  struct FlushPlan {
    enum Mode {
      kComplete,     // pending; completes once the page lets go, a frame interval later
      kHold,         // as kComplete, and the browser side holds it too (holdFlush)
      kFail,         // refused with `error`; the callback never runs
      kSynchronous,  // shown and done at once: PP_OK, the callback runs only if required
    };
    Mode mode = kComplete;
    std::int32_t error = PP_ERROR_FAILED;
    std::int64_t frameIntervalMs = 0;
  };

  virtual ~Embedder() = default;

  // Whether the browser still has the instance.
  virtual bool isLiveInstance(PP_Instance instance) = 0;
  // A message `instance` posted, handed over on a later turn of the loop, in
  // posting order, interleaved in loop order with everything else.
  virtual void deliverMessage(PP_Instance instance, const Var& message) = 0;
  // The surface a flush of the graphics bound to `instance` showed, on a
  // later turn of the loop. The flush completes once `completion` and its
  // copies are released.
  virtual void deliverFlush(PP_Instance instance, const Surface& surface,
                            FlushCompletion completion) = 0;
  // The instance asked for the input-event classes `classes` (a mask of
  // PP_InputEvent_Class), filtered or not; each call replaces that kind's mask.
  virtual void requestInputEvents(PP_Instance instance, std::uint32_t classes, bool filtering) = 0;

  // The browser's answers.
  virtual PP_ImageDataFormat nativeImageFormat() = 0;
  virtual ImagePlan planImage(PP_ImageDataFormat format, const Size& size) = 0;
  virtual FlushPlan planFlush() = 0;
  // Keeps a share of a flush planned kHold until the browser side lets go.
  virtual void holdFlush(FlushCompletion completion) = 0;
};

}  // namespace pp

#endif  // PP_EMBEDDER_H
