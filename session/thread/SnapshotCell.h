// thread::SnapshotCell<T> holds the current version of an immutable value
// that many threads read without a lock while one writer at a time (the
// caller serialises writers) publishes new versions.
//
// A reader marks the version it reads in a slot of its own thread (a hazard
// slot), then checks the cell still holds it; a writer frees a version it
// has replaced only once no slot marks it. A read costs one store and two
// loads on a cache line no other thread writes: readers never write a line
// shared with each other or with the writer, so many posters reading the
// same version do not slow each other down.
//
// Each thread has one slot, taken on its first read and handed to another
// thread when it ends. A thread that is already reading a cell (any cell)
// cannot read a second one at once: Reader::get then gives null and the
// caller takes its locked path.
#ifndef THREAD_SNAPSHOTCELL_H
#define THREAD_SNAPSHOTCELL_H

#include <atomic>
#include <memory>
#include <utility>
#include <vector>

#include "util/Uncopyable.h"

namespace thread {

namespace hazard {

// One thread's slot: the version it reads, or null. On a cache line of its
// own.
struct alignas(64) Slot {
  std::atomic<const void*> marked{nullptr};
  std::atomic<bool> owned{false};
  Slot* next = nullptr;  // the list of every slot ever made; never shrinks
};

// The calling thread's slot, taken on its first call; null when none could
// be made (out of memory).
Slot* currentSlot();
// Whether any slot marks `version` now.
bool isMarked(const void* version);

}  // namespace hazard

template <class T>
class SnapshotCell : public util::Uncopyable {
 public:
  explicit SnapshotCell(std::unique_ptr<const T> first) : mCurrent(first.release()) {}

  // No reader may be left: frees every version.
  ~SnapshotCell() override {
    delete mCurrent.load(std::memory_order_relaxed);
    for (const T* version : mRetired) delete version;
  }

  // Writer (serialised by the caller): `next` becomes the version readers
  // get; the versions no reader marks any more are freed here.
  void publish(std::unique_ptr<const T> next) {
    const T* const previous = mCurrent.exchange(next.release(), std::memory_order_seq_cst);
    mRetired.push_back(previous);
    auto kept = mRetired.begin();
    for (const T* version : mRetired) {
      if (hazard::isMarked(version)) {
        *kept++ = version;
      } else {
        delete version;
      }
    }
    mRetired.erase(kept, mRetired.end());
  }

  // The current version for the writer, which alone replaces it.
  const T& current() const { return *mCurrent.load(std::memory_order_relaxed); }

  // Versions replaced but still read (for tests).
  std::size_t retiredCount() const { return mRetired.size(); }

  // Reads the current version and keeps it alive while it lives.
  class Reader {
   public:
    explicit Reader(const SnapshotCell& cell) : mSlot(hazard::currentSlot()), mVersion(nullptr) {
      if (!mSlot || mSlot->marked.load(std::memory_order_relaxed) != nullptr) {
        mSlot = nullptr;  // this thread reads a cell already
        return;
      }
      const T* version = cell.mCurrent.load(std::memory_order_acquire);
      for (;;) {
        mSlot->marked.store(version, std::memory_order_seq_cst);
        // Still current after the mark: a writer replacing it from now on
        // sees the mark and keeps it.
        const T* const again = cell.mCurrent.load(std::memory_order_seq_cst);
        if (again == version) break;
        version = again;
      }
      mVersion = version;
    }
    ~Reader() {
      if (mSlot) mSlot->marked.store(nullptr, std::memory_order_release);
    }
    Reader(const Reader&) = delete;
    Reader& operator=(const Reader&) = delete;
    // Null when this thread was reading another cell already.
    const T* get() const { return mVersion; }

   private:
    hazard::Slot* mSlot;
    const T* mVersion;
  };

 private:
  std::atomic<const T*> mCurrent;
  std::vector<const T*> mRetired;  // writer only
};

}  // namespace thread

#endif  // THREAD_SNAPSHOTCELL_H
