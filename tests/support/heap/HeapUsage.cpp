#include "support/heap/HeapUsage.h"

#include <fcntl.h>
#include <malloc.h>
#include <string.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <memory>

namespace support {

const char kHeapNotMeasured[] = "this allocator does not report its heap";

std::size_t heapBytes() {
  const struct mallinfo2 info = mallinfo2();
  return info.uordblks + info.hblkhd;
}

bool heapIsMeasured() {
  constexpr std::size_t kBlock = std::size_t{1} << 16;
  const std::size_t before = heapBytes();
  const auto block = std::make_unique<char[]>(kBlock);
  volatile char* touch = block.get();
  touch[0] = 1;
  const std::size_t during = heapBytes();
  return during >= before + kBlock;
}

namespace {

struct Range {
  std::uintptr_t begin, end;
};

// The line of /proc/self/maps as a range to search; false for others:
// anything but private anonymous read-write memory or the heap, and the
// range holding `skip`.
bool searched(const char* line, std::uintptr_t skip, Range* range) {
  char* at = nullptr;
  range->begin = strtoul(line, &at, 16);
  if (*at != '-') return false;
  range->end = strtoul(at + 1, &at, 16);
  while (*at == ' ') ++at;
  if (at[0] != 'r' || at[1] != 'w' || at[3] != 'p') return false;
  // Past the permissions, the offset, the device and the inode: the path.
  for (int field = 0; field < 4; ++field) {
    while (*at && *at != ' ') ++at;
    while (*at == ' ') ++at;
  }
  const bool anonymous = *at == '\0' || strcmp(at, "[heap]") == 0;
  return anonymous && !(skip >= range->begin && skip < range->end);
}

}  // namespace

bool memoryHolds(const void* bytes, std::size_t length) {
  // Nothing here takes memory from the heap, which would reuse (and
  // overwrite) the very blocks searched: the list of ranges, the text of
  // the map and the blocks read all live on this stack.
  static constexpr std::size_t kMaxRanges = 4096;
  Range ranges[kMaxRanges];
  std::size_t count = 0;
  const auto here = reinterpret_cast<std::uintptr_t>(&count);
  char block[1 << 16];
  const int maps = open("/proc/self/maps", O_RDONLY | O_CLOEXEC);
  if (maps < 0) return false;
  std::size_t held = 0;
  for (;;) {
    const ssize_t got = read(maps, block + held, sizeof block - 1 - held);
    if (got <= 0) break;
    held += static_cast<std::size_t>(got);
    block[held] = '\0';
    char* line = block;
    for (char* end; (end = strchr(line, '\n')) != nullptr; line = end + 1) {
      *end = '\0';
      if (count < kMaxRanges && searched(line, here, &ranges[count])) ++count;
    }
    held = static_cast<std::size_t>(block + held - line);
    memmove(block, line, held);
  }
  close(maps);
  // Read through /proc/self/mem, so that a range unmapped meanwhile answers
  // an error rather than a fault.
  const int mem = open("/proc/self/mem", O_RDONLY | O_CLOEXEC);
  if (mem < 0) return false;
  bool found = false;
  for (std::size_t i = 0; i < count && !found; ++i) {
    for (std::uintptr_t at = ranges[i].begin; !found && at < ranges[i].end;) {
      const std::size_t want = std::min<std::uintptr_t>(sizeof block, ranges[i].end - at);
      const ssize_t got = pread(mem, block, want, static_cast<off_t>(at));
      if (got <= 0) break;
      found = memmem(block, static_cast<std::size_t>(got), bytes, length) != nullptr;
      // The next block starts early enough to see the bytes across the seam.
      const std::size_t step = static_cast<std::size_t>(got);
      at += step > length ? step - length + 1 : step;
    }
  }
  close(mem);
  explicit_bzero(block, sizeof block);
  return found;
}

bool writeUnbuffered(const std::string& path, const char* bytes, mode_t mode) {
  const int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
  if (fd < 0) return false;
  const size_t length = strlen(bytes);
  const bool written = write(fd, bytes, length) == static_cast<ssize_t>(length);
  close(fd);
  return written && chmod(path.c_str(), mode) == 0;
}

}  // namespace support
