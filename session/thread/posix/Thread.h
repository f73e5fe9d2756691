// A POSIX thread running one thread::Runner. Used through thread::Thread.
// Destroying this object does nothing to the platform thread.
#ifndef THREAD_POSIX_THREAD_H
#define THREAD_POSIX_THREAD_H

#include <pthread.h>

#include "thread/Identifiable.h"
#include "thread/Joinable.h"
#include "thread/posix/Id.h"
#include "util/Uncopyable.h"

namespace thread {

class Runner;

namespace posix {

class Thread : public util::Uncopyable, public Identifiable<Thread, Id>, public Joinable {
 public:
  // Creates and starts the platform thread, which runs `runner`; a null
  // runner is a fatal check. Throws util::Exception ("Thread") when the
  // platform thread cannot be created.
  explicit Thread(Runner* runner);

  // Waits for the platform thread to end. A thread never joins itself: that
  // is refused with an "Error" line and util::Exception ("join"). Any other
  // platform failure (except "no such thread", which counts as joined)
  // throws util::Exception ("join").
  void join() override;

  // Lets the platform thread end on its own; it must not be joined after.
  void detach();

  Id getId() const override { return Id(mHandle); }
  bool isCurrentThread() const override;

  // The start routine: runs the runner, writes an escaping util::Exception as
  // an "Error" line ("executeRunner"), then deletes the runner if its owner
  // gave it up.
  static void* executeRunner(void* argument);

 private:
  pthread_t mHandle;
};

}  // namespace posix
}  // namespace thread

#endif  // THREAD_POSIX_THREAD_H
