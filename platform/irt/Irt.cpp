/*
 * Serves the random interface's one-entry table by name. The table's entry forwards through an
 * atomic backend pointer to getrandom(2) or to a test backend, and a flag can hide the interface
 * from queries.
 */
#include "irt/Irt.h"

#include <errno.h>
#include <sys/random.h>

#include <atomic>
#include <cstring>

namespace irt {

namespace {

class GetrandomBackend : public RandomBackend {
 public:
  int getRandomBytes(void* buf, size_t count, size_t* nread) override {
    char* out = static_cast<char*>(buf);
    size_t done = 0;
    while (done < count) {
      ssize_t n = getrandom(out + done, count - done, 0);
      if (n < 0) {
        // An interrupted call is retried; any other error reports the bytes filled so far,
        // together with errno.
        if (errno == EINTR) continue;
        *nread = done;
        return errno;
      }
      done += static_cast<size_t>(n);
    }
    *nread = done;
    return 0;
  }
};

GetrandomBackend kernelBackend;
std::atomic<RandomBackend*> currentBackend{&kernelBackend};
std::atomic<bool> randomMissing{false};

int getRandomBytes(void* buf, size_t count, size_t* nread) {
  // Acquire pairs with the release store in setRandomBackendForTesting, so a newly set backend is
  // seen fully constructed.
  return currentBackend.load(std::memory_order_acquire)->getRandomBytes(buf, count, nread);
}

}  // namespace

size_t nacl_interface_query(const char* interfaceName, void* table, size_t tableSize) {
  if (!interfaceName || strcmp(interfaceName, kNaclIrtRandomV0_1) != 0) return 0;
  if (randomMissing.load(std::memory_order_acquire)) return 0;
  const nacl_irt_random random = {&getRandomBytes};
  // A table that is too small gets nothing copied, not a part of it.
  if (tableSize < sizeof(random)) return 0;
  memcpy(table, &random, sizeof(random));
  return sizeof(random);
}

void setRandomBackendForTesting(RandomBackend* backend) {
  currentBackend.store(backend ? backend : &kernelBackend, std::memory_order_release);
}

void setRandomInterfaceMissingForTesting(bool missing) {
  randomMissing.store(missing, std::memory_order_release);
}

}  // namespace irt
