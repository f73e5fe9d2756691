/*
 * Rethrows the active exception to read its text, with a fixed message for non-standard ones.
 */
#include "thread/task/CurrentException.h"

#include <exception>

namespace thread {

std::string describeCurrentException() {
  try {
    throw;
  } catch (const std::exception& e) {
    return e.what();
  } catch (...) {
    return "unknown exception";
  }
}

}  // namespace thread
