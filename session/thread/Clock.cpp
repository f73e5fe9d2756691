#include "thread/Clock.h"

#include "thread/posix/Clock.h"
#include "util/Exception.h"

namespace thread {

Clock::Clock() : mProvider(std::make_shared<posix::Clock>()) {}

Clock::Clock(std::shared_ptr<const TimeProvider> provider)
    : mProvider(std::move(provider)) {
  if (!mProvider) UTIL_THROW(util::Exception);
}

TimePoint Clock::getCurrentTime() const { return mProvider->getCurrentTime(); }

}  // namespace thread
