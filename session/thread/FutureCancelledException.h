// The util::Exception of a future's wait when the future was cancelled
// before it became ready; the future's getValue catches it.
#ifndef THREAD_FUTURECANCELLEDEXCEPTION_H
#define THREAD_FUTURECANCELLEDEXCEPTION_H

#include <string>

#include "util/Exception.h"

namespace thread {

class FutureCancelledException : public util::Exception {
 public:
  using util::Exception::Exception;
  std::string getTypeName() const override { return "FutureCancelledException"; }
};

}  // namespace thread

#endif  // THREAD_FUTURECANCELLEDEXCEPTION_H
