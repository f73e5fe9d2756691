// The exception guard of the frame's static entries: no exception derived
// from std::exception crosses the boundary; it becomes one log line
// "<entry> caught exception: <what>" and the entry's failure value.
#ifndef QOVBEARER_ENTRYGUARD_H
#define QOVBEARER_ENTRYGUARD_H

#include <exception>
#include <utility>

#include "bearers/frame/QovBearerImpl.h"

namespace qovbearer {

// The failure value takes the entry's own result type.
template <class Call>
auto guardEntry(QovBearerImpl* bearer, const char* entry, decltype(std::declval<Call&>()()) failure,
                Call&& call) -> decltype(call()) {
  try {
    return call();
  } catch (const std::exception& e) {
    bearer->logf("%s caught exception: %s\n", entry, e.what());
    return failure;
  }
}

}  // namespace qovbearer

#endif  // QOVBEARER_ENTRYGUARD_H
