// Runnables for tests, built from lambdas: one that runs a body (and may tell
// the test when it is destroyed), and one that throws a util::Exception.
// A runnable holds copies of its functions; the test owns what they capture.
#ifndef SUPPORT_THREAD_FUNCTIONRUNNABLE_H
#define SUPPORT_THREAD_FUNCTIONRUNNABLE_H

#include <functional>
#include <memory>

#include "thread/Runnable.h"

namespace support {

class FunctionRunnable : public thread::Runnable {
 public:
  // `onDestroy`, if given, runs in the destructor: lets a test observe when
  // the last owner let go.
  explicit FunctionRunnable(std::function<void()> body, std::function<void()> onDestroy = nullptr);
  ~FunctionRunnable() override;

  void run() override;

 private:
  const std::function<void()> mBody;
  const std::function<void()> mOnDestroy;
};

// A runnable that runs `body`.
std::shared_ptr<thread::Runnable> runnable(std::function<void()> body);

// A runnable whose run throws a util::Exception.
std::shared_ptr<thread::Runnable> throwingRunnable();

}  // namespace support

#endif  // SUPPORT_THREAD_FUNCTIONRUNNABLE_H
