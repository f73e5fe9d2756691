// The util::Exception thrown by the stop task of a task queue: it ends a
// task runner's loop quietly; tasks queued behind it never run.
#ifndef THREAD_TASKEXECUTORSTOPPEDEXCEPTION_H
#define THREAD_TASKEXECUTORSTOPPEDEXCEPTION_H

#include <string>

#include "util/Exception.h"

namespace thread {

class TaskExecutorStoppedException : public util::Exception {
 public:
  using util::Exception::Exception;
  std::string getTypeName() const override { return "TaskExecutorStoppedException"; }
};

}  // namespace thread

#endif  // THREAD_TASKEXECUTORSTOPPEDEXCEPTION_H
