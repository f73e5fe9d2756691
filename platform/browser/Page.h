// The page that embeds an instance, as the browser side sees it: what the
// instance posted and what its flushes showed arrive here, one call at a
// time on the main loop, in the loop's order. The host program and the web
// bridge implement it; tests record with it.
//
// Called on the loop's thread only. A page must outlive its instance or be
// detached from it first (browser::Browser::destroyInstance).
#ifndef BROWSER_PAGE_H
#define BROWSER_PAGE_H

#include "pp/FlushCompletion.h"
#include "pp/Surface.h"
#include "pp/Var.h"

namespace browser {

class Page {
 public:
  virtual ~Page() = default;

  // A message the instance posted, in posting order.
  virtual void onMessage(const pp::Var& message) = 0;
  // What a flush of the instance's bound graphics showed. The flush
  // completes once `completion` and every copy of it have been released: a
  // page that keeps a copy (until its own screen has taken the frame) holds
  // the plug-in's next paint back; one that lets it go ends the flush now.
  // The surface's pixels stay valid as long as the page keeps the surface.
  virtual void onFlush(const pp::Surface& surface, pp::FlushCompletion completion) = 0;
};

}  // namespace browser

#endif  // BROWSER_PAGE_H
