// A one-shot gate for tests: threads wait until it is opened. Lets a test
// hold a runnable at a known point and release it, without sleeping.
#ifndef SUPPORT_THREAD_LATCH_H
#define SUPPORT_THREAD_LATCH_H

#include <condition_variable>
#include <mutex>

namespace support {

class Latch {
 public:
  void open() {
    std::lock_guard<std::mutex> lock(mMutex);
    mOpen = true;
    mCondition.notify_all();
  }

  void wait() {
    std::unique_lock<std::mutex> lock(mMutex);
    mCondition.wait(lock, [this] { return mOpen; });
  }

  bool isOpen() {
    std::lock_guard<std::mutex> lock(mMutex);
    return mOpen;
  }

 private:
  std::mutex mMutex;
  std::condition_variable mCondition;
  bool mOpen = false;
};

}  // namespace support

#endif  // SUPPORT_THREAD_LATCH_H
