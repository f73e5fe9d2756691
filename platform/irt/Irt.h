// Stand-in for the sandbox runtime's interface query and its random-bytes
// interface "nacl-irt-random-0.1". The real runtime hands out tables of
// function pointers by name; here the one table served is the random one,
// backed by the kernel's getrandom(2).
//
// Test hooks replace what the table's entry does (to count calls or inject
// errors) and make the interface look missing. Both take effect for tables
// already handed out, since the entry forwards to the current backend.
//
// Everything here is safe from any thread.
#ifndef IRT_IRT_H
#define IRT_IRT_H

#include <cstddef>

namespace irt {

// The interface name, as the runtime spells it.
constexpr char kNaclIrtRandomV0_1[] = "nacl-irt-random-0.1";

// The random interface's table: one entry.
struct nacl_irt_random {
  // Fills up to `count` bytes at `buf` and sets *nread to how many it
  // filled; returns 0, or an error number.
  int (*get_random_bytes)(void* buf, size_t count, size_t* nread);
};

// Copies the named interface's table into `table`, at most `tableSize`
// bytes of it, and returns the bytes copied; 0 when the name is unknown or
// the table does not fit.
size_t nacl_interface_query(const char* interfaceName, void* table, size_t tableSize);

// What get_random_bytes does. The default reads getrandom(2), retrying on
// EINTR and on short reads until `count` bytes are filled.
class RandomBackend {
 public:
  virtual ~RandomBackend() {}
  virtual int getRandomBytes(void* buf, size_t count, size_t* nread) = 0;
};

// Test hook: get_random_bytes calls `backend` from now on (null: back to
// getrandom). The backend must outlive its installation.
void setRandomBackendForTesting(RandomBackend* backend);

// Test hook: the random interface is unknown to nacl_interface_query.
void setRandomInterfaceMissingForTesting(bool missing);

}  // namespace irt

#endif  // IRT_IRT_H
