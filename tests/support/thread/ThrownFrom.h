// Where a util::Exception came from, as a string a test can compare: calls
// `call` and reports what the exception it threw names.
#ifndef SUPPORT_THREAD_THROWNFROM_H
#define SUPPORT_THREAD_THROWNFROM_H

#include <functional>
#include <string>

namespace support {

enum class Thrown {
  kFunction,         // "getId"
  kTypeAndFunction,  // "Exception getId"
};

// Runs `call`; returns the throwing function's name (after the exception's
// type name with kTypeAndFunction), or "" when nothing was thrown. Other
// exceptions pass through.
std::string thrownFrom(const std::function<void()>& call, Thrown report = Thrown::kFunction);

}  // namespace support

#endif  // SUPPORT_THREAD_THROWNFROM_H
