// An append-only list that any thread may add to while a test reads it: the
// record of what ran, and in what order. Header-only, so tests of any layer
// can use it without linking the thread library.
#ifndef SUPPORT_THREAD_SHAREDLOG_H
#define SUPPORT_THREAD_SHAREDLOG_H

#include <cstddef>
#include <mutex>
#include <utility>
#include <vector>

namespace support {

template <class T>
class SharedLog {
 public:
  void add(T value) {
    std::lock_guard<std::mutex> lock(mMutex);
    mValues.push_back(std::move(value));
  }

  // A copy of everything added so far, in the order it was added.
  std::vector<T> read() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues;
  }

  std::size_t size() const {
    std::lock_guard<std::mutex> lock(mMutex);
    return mValues.size();
  }

 private:
  mutable std::mutex mMutex;
  std::vector<T> mValues;
};

}  // namespace support

#endif  // SUPPORT_THREAD_SHAREDLOG_H
