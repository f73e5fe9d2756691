// An allocator that records every block it hands back, and whether all of
// the block's bytes were zero at that moment: how tests watch secrets being
// wiped before their memory is freed (util::BasicWipedString takes it).
// Header-only; the record is process-wide and for one test thread at a time.
#ifndef SUPPORT_UTIL_RECORDINGALLOCATOR_H
#define SUPPORT_UTIL_RECORDINGALLOCATOR_H

#include <cstddef>
#include <cstdlib>
#include <new>
#include <vector>

namespace support {

struct FreedBlock {
  std::size_t size;
  bool zeroed;
};

// Every block handed back since the test last cleared the list.
inline std::vector<FreedBlock>& freedBlocks() {
  static std::vector<FreedBlock> blocks;
  return blocks;
}

// Blocks handed out and not yet handed back.
inline std::size_t& liveBlocks() {
  static std::size_t count = 0;
  return count;
}

template <class T>
struct RecordingAllocator {
  using value_type = T;
  RecordingAllocator() = default;
  template <class U>
  RecordingAllocator(const RecordingAllocator<U>&) {}  // NOLINT

  T* allocate(std::size_t n) {
    void* p = std::malloc(n * sizeof(T));
    if (p == nullptr) throw std::bad_alloc();
    ++liveBlocks();
    return static_cast<T*>(p);
  }
  void deallocate(T* p, std::size_t n) {
    const unsigned char* bytes = reinterpret_cast<const unsigned char*>(p);
    bool zeroed = true;
    for (std::size_t i = 0; i < n * sizeof(T); ++i) zeroed = zeroed && bytes[i] == 0;
    freedBlocks().push_back(FreedBlock{n * sizeof(T), zeroed});
    --liveBlocks();
    std::free(p);
  }
  template <class U>
  bool operator==(const RecordingAllocator<U>&) const {
    return true;
  }
  template <class U>
  bool operator!=(const RecordingAllocator<U>&) const {
    return false;
  }
};

}  // namespace support

#endif  // SUPPORT_UTIL_RECORDINGALLOCATOR_H
