/*
 * Builds shared thread::Runnable objects from lambdas, one of them always throwing.
 */
#include "support/thread/FunctionRunnable.h"

#include <utility>

#include "util/Exception.h"

namespace support {

FunctionRunnable::FunctionRunnable(std::function<void()> body, std::function<void()> onDestroy)
    : mBody(std::move(body)), mOnDestroy(std::move(onDestroy)) {}

FunctionRunnable::~FunctionRunnable() {
  // For a runnable from make_shared this runs when its last shared_ptr lets go.
  if (mOnDestroy) mOnDestroy();
}

void FunctionRunnable::run() {
  mBody();
}

std::shared_ptr<thread::Runnable> runnable(std::function<void()> body) {
  return std::make_shared<FunctionRunnable>(std::move(body));
}

std::shared_ptr<thread::Runnable> throwingRunnable() {
  return runnable([] { UTIL_THROW(util::Exception); });
}

}  // namespace support
