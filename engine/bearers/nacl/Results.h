// The three classes of a browser result, tested in this order wherever the
// socket layer classifies one: pending (exactly -1, the callback will run),
// OK (0 or more; for reads and writes the byte count), error (below -1).
// Exactly one holds for any value.
#ifndef NACL_RESULTS_H
#define NACL_RESULTS_H

#include <cstdint>

#include "pp/Types.h"

namespace nacl {

inline bool isCompletionPending(std::int32_t result) {
  return result == PP_OK_COMPLETIONPENDING;
}

inline bool isOk(std::int32_t result) {
  return result >= PP_OK;
}

inline bool isError(std::int32_t result) {
  return result < PP_OK_COMPLETIONPENDING;
}

}  // namespace nacl

#endif  // NACL_RESULTS_H
