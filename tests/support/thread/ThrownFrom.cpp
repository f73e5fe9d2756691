/*
 * Runs a call and turns the util::Exception it throws into the function name, optionally after the
 * type name.
 */
#include "support/thread/ThrownFrom.h"

#include "util/Exception.h"

namespace support {

std::string thrownFrom(const std::function<void()>& call, Thrown report) {
  try {
    call();
  } catch (const util::Exception& e) {
    if (report == Thrown::kTypeAndFunction) return e.getTypeName() + " " + e.getFunction();
    return e.getFunction();
  }
  // Reached only when the call returned normally.
  return "";
}

}  // namespace support
