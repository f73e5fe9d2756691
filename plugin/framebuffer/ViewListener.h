// Told when the plug-in's view moves or changes size. Main thread.
#ifndef NACL_FRAMEBUFFER_VIEWLISTENER_H
#define NACL_FRAMEBUFFER_VIEWLISTENER_H

#include "pp/InstanceHandle.h"
#include "pp/View.h"

namespace nacl {

class ViewListener {
 public:
  virtual ~ViewListener() = default;

  virtual void onViewChange(const pp::InstanceHandle& instance, const pp::View& view) = 0;
};

}  // namespace nacl

#endif  // NACL_FRAMEBUFFER_VIEWLISTENER_H
