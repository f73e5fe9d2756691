// The per-thread object a thread holds while its runnable runs: created on
// the new thread after the start handshake and released there before the
// thread ends (also when the runnable throws).
#ifndef THREAD_THREADLOCAL_H
#define THREAD_THREADLOCAL_H

#include "util/Uncopyable.h"

namespace thread {

class ThreadLocal : public util::Uncopyable {};

}  // namespace thread

#endif  // THREAD_THREADLOCAL_H
