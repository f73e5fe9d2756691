/*
 * Hands out resource handles 1, 2, 3… from one atomic counter shared by every thread, using a
 * compare-exchange loop that returns 0 once INT32_MAX is reached.
 */
#include "pp/Resource.h"

#include <atomic>
#include <climits>

namespace pp {

namespace {

std::atomic<PP_Resource> gLastResource{0};

}  // namespace

PP_Resource takeResourceId() {
  PP_Resource last = gLastResource.load();
  do {
    if (last == INT32_MAX) return 0;
  } while (!gLastResource.compare_exchange_weak(last, last + 1));
  return last + 1;
}

}  // namespace pp
