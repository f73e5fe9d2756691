// rdr::impl::Random: the process-wide source of random bytes, over the
// sandbox runtime's random interface "nacl-irt-random-0.1". Key generation,
// the RA2 handshake and the cryptography library's entropy hook read it
// through rdr::RandomStream.
//
// The process-wide source is created once, by initialise(), and then lives
// as long as the process: a thread may be reading it at any time, so it is
// never replaced or destroyed under a reader.
//
// Safe from any thread: read() admits one reader at a time (a ready flag
// under a mutex, waiters woken when it is given back).
#ifndef RDR_RANDOM_H
#define RDR_RANDOM_H

#include <cstddef>

#include "common/ConditionVariable.h"
#include "common/Mutex.h"
#include "common/Uncopyable.h"
#include "irt/Irt.h"

namespace rdr {
namespace impl {

class Random : public qov::Uncopyable {
 public:
  // Queries the runtime for its random interface. Throws plat::Exception
  // "unable to nacl query interface NACL_IRT_RANDOM_v0_1" when it is
  // missing.
  Random();

  // Creates the process-wide source unless it exists already; throws as the
  // constructor does (a later call tries again).
  static void initialise();
  // The process-wide source. Before a successful initialise() this is a
  // throwing check "instance" (qov::AssertionFailureException).
  static Random& instance();

  // Fills up to `length` bytes at `buf` and returns how many were filled.
  // Waits while another thread reads. Throws plat::Exception for a null
  // buffer or a zero length, and plat::SystemException "nacl_irt_random
  // get_random_bytes failed" with the runtime's error number.
  size_t read(void* buf, size_t length);

 private:
  // Holds the source for one read: takes it on construction, gives it back
  // on destruction (also when the read throws).
  class Notifier : public qov::Uncopyable {
   public:
    explicit Notifier(Random& random);
    ~Notifier() override;

   private:
    Random& random_;
  };

  qov::Mutex mutex_;
  qov::ConditionVariable condition_;
  bool ready_ = false;  // guarded by mutex_
  irt::nacl_irt_random random_;
};

}  // namespace impl
}  // namespace rdr

#endif  // RDR_RANDOM_H
