// The identifier of a thread::Thread (or of the calling thread): a value.
#ifndef THREAD_ID_H
#define THREAD_ID_H

#include "thread/posix/Id.h"

namespace thread {

class Id {
 public:
  explicit Id(const posix::Id& platformId) : mPlatformId(platformId) {}

  // The calling thread's identifier.
  static Id current() { return Id(posix::Id::current()); }

  const posix::Id& getPlatformId() const { return mPlatformId; }

  bool operator==(const Id& other) const { return mPlatformId == other.mPlatformId; }
  bool operator!=(const Id& other) const { return !(*this == other); }

 private:
  posix::Id mPlatformId;
};

}  // namespace thread

#endif  // THREAD_ID_H
