// A 2D drawing surface of a fixed size for an instance: the plug-in hands it
// whole images with ReplaceContents and shows them with Flush; bound to its
// instance (pp::Instance::BindGraphics), its flushed contents reach the page.
//
// A value: copies share the surface. Made, used and destroyed on the main
// thread; the constructor and the operations throw std::logic_error
// elsewhere. Without a browser core, for a gone instance or an empty size the
// surface is null. The last copy to go aborts a pending flush: its callback
// runs later with PP_ERROR_ABORTED.
#ifndef PP_GRAPHICS2D_H
#define PP_GRAPHICS2D_H

#include <cstdint>
#include <memory>

#include "pp/CompletionCallback.h"
#include "pp/ImageData.h"
#include "pp/InstanceHandle.h"
#include "pp/Size.h"
#include "pp/Types.h"

namespace pp {

class Graphics2D {
 public:
  // Null.
  Graphics2D();
  // A surface of `size`; `is_always_opaque` tells the browser to ignore alpha.
  Graphics2D(const InstanceHandle& instance, const Size& size, bool is_always_opaque);
  ~Graphics2D();

  Graphics2D(const Graphics2D& other);
  Graphics2D& operator=(const Graphics2D& other);

  bool is_null() const { return state_ == nullptr; }
  PP_Resource pp_resource() const;
  Size size() const;

  // Takes `image`'s pixels, without a copy, as the whole surface's next
  // contents, and leaves *image null (its copies still see the pixels, which
  // must no longer be written). An image that is null or of another size
  // than the surface is not taken (but still left null). A null pointer does
  // nothing.
  void ReplaceContents(ImageData* image);

  // Shows the contents replaced since the last flush. Returns
  // PP_OK_COMPLETIONPENDING and runs `callback` with PP_OK later on the loop,
  // once the page has let go of the surface and a frame interval has passed
  // (the browser side sets both; by default at once). Refused, the callback
  // never running: PP_ERROR_INPROGRESS while a flush is pending,
  // PP_ERROR_BADRESOURCE for a null surface, PP_ERROR_BLOCKS_MAIN_THREAD for
  // a callback without a function, or the browser side's failure. When the
  // browser side completes it synchronously, the result is
  // callback.MayForce(PP_OK).
  std::int32_t Flush(const CompletionCallback& callback);

 private:
  friend class Instance;
  struct State;

  // The instance the surface was made for (0 for null).
  PP_Instance instance() const;

  std::shared_ptr<State> state_;
};

}  // namespace pp

#endif  // PP_GRAPHICS2D_H
