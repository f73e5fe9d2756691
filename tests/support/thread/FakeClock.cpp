#include "support/thread/FakeClock.h"

namespace support {

FakeClock::FakeClock(thread::TimePoint now) : mNow(now) {}

std::shared_ptr<FakeClock> FakeClock::create(thread::TimePoint now) {
  return std::make_shared<FakeClock>(now);
}

thread::Clock FakeClock::clockOver(const std::shared_ptr<FakeClock>& fake) {
  return thread::Clock(fake);
}

thread::TimePoint FakeClock::getCurrentTime() const {
  std::lock_guard<std::mutex> lock(mMutex);
  ++mReadCount;
  if (!mScript.empty()) {
    mNow = mScript.front();
    mScript.pop_front();
  }
  return mNow;
}

void FakeClock::setTime(thread::TimePoint now) {
  std::lock_guard<std::mutex> lock(mMutex);
  mNow = now;
}

void FakeClock::advanceMs(std::uint32_t ms) {
  std::lock_guard<std::mutex> lock(mMutex);
  const std::uint64_t micros = std::uint64_t{mNow.getMicroSeconds()} + std::uint64_t{ms} * 1000;
  mNow = thread::TimePoint(
      mNow.getSeconds() + static_cast<std::uint32_t>(micros / 1000000),
      static_cast<std::uint32_t>(micros % 1000000));
}

void FakeClock::script(std::initializer_list<thread::TimePoint> readings) {
  std::lock_guard<std::mutex> lock(mMutex);
  mScript.insert(mScript.end(), readings.begin(), readings.end());
}

int FakeClock::getReadCount() const {
  std::lock_guard<std::mutex> lock(mMutex);
  return mReadCount;
}

}  // namespace support
