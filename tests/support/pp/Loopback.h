// Real peers on this machine's loopback for socket tests and benchmarks:
// a listening socket on 127.0.0.1 or ::1 with an ephemeral port, a port that
// refuses connections, and a count of the process's open descriptors.
// Nothing here reaches beyond the loopback interface.
#ifndef SUPPORT_PP_LOOPBACK_H
#define SUPPORT_PP_LOOPBACK_H

#include <sys/socket.h>

#include <cstdint>

namespace support {

class LoopbackListener {
 public:
  // Listens on 127.0.0.1 (AF_INET) or ::1 (AF_INET6); ok() is false when
  // that address family is missing.
  explicit LoopbackListener(int family = AF_INET);
  ~LoopbackListener();

  LoopbackListener(const LoopbackListener&) = delete;
  LoopbackListener& operator=(const LoopbackListener&) = delete;

  bool ok() const { return fd_ >= 0; }
  std::uint16_t port() const { return port_; }
  // The next connection, waiting up to `timeoutMs`; a blocking descriptor the
  // caller closes, or -1.
  int accept(int timeoutMs = 2000);

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// A loopback port on 127.0.0.1 held bound but never listening, so a connect
// to it is refused while the object lives.
class RefusingPort {
 public:
  RefusingPort();
  ~RefusingPort();

  RefusingPort(const RefusingPort&) = delete;
  RefusingPort& operator=(const RefusingPort&) = delete;

  std::uint16_t port() const { return port_; }

 private:
  int fd_ = -1;
  std::uint16_t port_ = 0;
};

// Open descriptors of this process (entries of /proc/self/fd), read until
// three readings a millisecond apart agree (for at most 100 ms): a descriptor
// another thread holds for an instant, such as the sanitizer runtime's read
// of the memory map as a thread starts, is not counted.
int openDescriptorCount();

}  // namespace support

#endif  // SUPPORT_PP_LOOPBACK_H
