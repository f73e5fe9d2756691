// qovviewersdk::NaclSelector: the viewer thread's wait for whichever comes
// first -- the bearer ready for what the connection wants, a control
// message queued, or a time-out. A bearer that is already ready is reported
// at once, together with any queued messages, so neither starves the
// other. Stateless; used by one viewer thread.
#ifndef QOVVIEWERSDK_NACLSELECTOR_H
#define QOVVIEWERSDK_NACLSELECTOR_H

#include <cstdint>

#include "common/Uncopyable.h"
#include "viewersdk/viewer/NaclSemaphore.h"

namespace qovviewersdk {

class NaclSelector : public qov::Uncopyable {
 public:
  // Bits and values of select()'s result.
  enum {
    kReady = 1,             // the bearer is ready for something wanted
    kTimedOut = 2,          // nothing happened within the time-out
    kFailed = 3,            // no valid bearer handle, or the wait failed
    kMessagesQueued = 0x10  // the semaphore's count is positive
  };

  NaclSelector() = default;

  // eventState: the bearer's activity bits (bit 0 readable, bit 1
  // writable), -1 for no valid handle. wanted: the same bits. A negative
  // timeoutMs waits without limit. Returns kFailed, kReady or
  // kReady | kMessagesQueued when the bearer is ready (the semaphore only
  // polled), otherwise kMessagesQueued, kTimedOut, kFailed or 0 (woken with
  // nothing queued). Takes no counts from the semaphore.
  int select(int32_t eventState, int32_t wanted, NaclSemaphore& semaphore, int32_t timeoutMs);
};

}  // namespace qovviewersdk

#endif  // QOVVIEWERSDK_NACLSELECTOR_H
