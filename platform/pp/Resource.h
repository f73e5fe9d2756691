// Resource handles of the stand-in: one count for every kind (sockets,
// images, graphics), so a handle names one resource for the process's whole
// life. Any thread.
#ifndef PP_RESOURCE_H
#define PP_RESOURCE_H

#include "pp/Types.h"

namespace pp {

// A positive handle never handed out before, or 0 once the count is spent.
PP_Resource takeResourceId();

}  // namespace pp

#endif  // PP_RESOURCE_H
