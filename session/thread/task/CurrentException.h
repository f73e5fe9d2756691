// The text of the exception being handled, for the failure record of a future
// whose task threw: its what() for a standard exception, else a fixed text.
// Call it only inside a catch block.
#ifndef THREAD_TASK_CURRENTEXCEPTION_H
#define THREAD_TASK_CURRENTEXCEPTION_H

#include <string>

namespace thread {

std::string describeCurrentException();

}  // namespace thread

#endif  // THREAD_TASK_CURRENTEXCEPTION_H
