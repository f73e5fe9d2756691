/*
 * Creates TCP sockets on the loopback address with system-chosen ports, and counts the process's
 * descriptors. bindLoopback is shared by both types: the listener adds listen(), while the
 * refusing port stops after bind, so connects to it are refused. Any failed step closes the socket
 * and leaves fd_ at -1, which ok() and accept() check.
 */
#include "support/pp/Loopback.h"

#include <arpa/inet.h>
#include <dirent.h>
#include <netinet/in.h>
#include <poll.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <thread>

namespace support {

namespace {

// Binds a new TCP socket to the loopback address of `family`, port chosen by
// the system; returns the descriptor (or -1) and the port.
int bindLoopback(int family, std::uint16_t* port) {
  const int fd = socket(family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  if (fd < 0) return -1;
  sockaddr_storage storage;
  std::memset(&storage, 0, sizeof storage);
  socklen_t length;
  if (family == AF_INET6) {
    auto* address = reinterpret_cast<sockaddr_in6*>(&storage);
    address->sin6_family = AF_INET6;
    address->sin6_addr = in6addr_loopback;
    length = sizeof *address;
  } else {
    auto* address = reinterpret_cast<sockaddr_in*>(&storage);
    address->sin_family = AF_INET;
    address->sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    length = sizeof *address;
  }
  // The zeroed port makes bind pick a free one; getsockname then writes the assigned address, port
  // included, back into storage.
  if (bind(fd, reinterpret_cast<sockaddr*>(&storage), length) != 0 ||
      getsockname(fd, reinterpret_cast<sockaddr*>(&storage), &length) != 0) {
    close(fd);
    return -1;
  }
  *port = ntohs(family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&storage)->sin6_port
                                   : reinterpret_cast<sockaddr_in*>(&storage)->sin_port);
  return fd;
}

}  // namespace

LoopbackListener::LoopbackListener(int family) {
  fd_ = bindLoopback(family, &port_);
  // Listens with a backlog of 16 pending connections.
  if (fd_ >= 0 && listen(fd_, 16) != 0) {
    close(fd_);
    fd_ = -1;
  }
}

LoopbackListener::~LoopbackListener() {
  if (fd_ >= 0) close(fd_);
}

int LoopbackListener::accept(int timeoutMs) {
  if (fd_ < 0) return -1;
  pollfd p{fd_, POLLIN, 0};
  // A timeout (0) or a poll error (-1) both return -1 without calling accept4, so accept never
  // blocks past timeoutMs on an idle listener.
  if (poll(&p, 1, timeoutMs) != 1) return -1;
  return accept4(fd_, nullptr, nullptr, SOCK_CLOEXEC);
}

RefusingPort::RefusingPort() {
  fd_ = bindLoopback(AF_INET, &port_);
}

RefusingPort::~RefusingPort() {
  if (fd_ >= 0) close(fd_);
}

namespace {

int descriptorsNow() {
  DIR* dir = opendir("/proc/self/fd");
  if (dir == nullptr) return -1;
  int count = 0;
  while (const dirent* entry = readdir(dir)) {
    // Skipping names that start with '.' drops the "." and ".." entries.
    if (entry->d_name[0] != '.') ++count;
  }
  closedir(dir);
  return count - 1;  // the directory's own descriptor
}

}  // namespace

int openDescriptorCount() {
  int count = descriptorsNow();
  int agreeing = 1;
  // Example: readings 5, 6, 6, 6 set agreeing to 1, 1, 2, 3 and stop with 6. After 100 rounds
  // without three matches the latest reading is returned anyway.
  for (int i = 0; i < 100 && agreeing < 3; ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
    const int next = descriptorsNow();
    agreeing = next == count ? agreeing + 1 : 1;
    count = next;
  }
  return count;
}

}  // namespace support
