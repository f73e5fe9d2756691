#include "rdr/Random.h"

#include <atomic>

#include "common/AssertionFailureException.h"
#include "common/ScopedLock.h"
#include "plat/Exception.h"

namespace rdr {
namespace impl {

namespace {

std::atomic<Random*> theInstance{nullptr};

qov::Mutex& creationMutex() {
  static qov::Mutex mutex;
  return mutex;
}

}  // namespace

Random::Random() {
  qov::ScopedLock lock(mutex_);
  // Compared with the table's own size: one entry is a pointer, not 4 bytes.
  if (irt::nacl_interface_query(irt::kNaclIrtRandomV0_1, &random_, sizeof(random_)) !=
      sizeof(random_))
    throw plat::Exception("unable to nacl query interface NACL_IRT_RANDOM_v0_1");
  ready_ = true;
}

void Random::initialise() {
  qov::ScopedLock lock(creationMutex());
  if (theInstance.load(std::memory_order_acquire)) return;
  // Kept for the life of the process (see the header); still reachable at
  // exit through theInstance.
  theInstance.store(new Random(), std::memory_order_release);
}

Random& Random::instance() {
  Random* instance = theInstance.load(std::memory_order_acquire);
  QOV_CHECK(instance);
  return *instance;
}

Random::Notifier::Notifier(Random& random) : random_(random) {
  qov::ScopedLock lock(random_.mutex_);
  while (!random_.ready_) random_.condition_.wait(random_.mutex_);
  random_.ready_ = false;
}

Random::Notifier::~Notifier() {
  try {
    qov::ScopedLock lock(random_.mutex_);
    random_.ready_ = true;
    random_.condition_.notifyAll();
  } catch (...) {
    // The lock's own check has reported it on stderr.
  }
}

size_t Random::read(void* buf, size_t length) {
  Notifier taken(*this);
  if (!buf) throw plat::Exception("Random::read: !buf");
  if (length == 0) throw plat::Exception("Random::read: len <= 0");
  size_t nread = 0;
  int err = random_.get_random_bytes(buf, length, &nread);
  if (err != 0) throw plat::SystemException("nacl_irt_random get_random_bytes failed", err);
  if (nread > length) throw plat::Exception("Random::read: nBytesRead > len");
  return nread;
}

}  // namespace impl
}  // namespace rdr
