// The stand-in's TCP transport: a non-blocking POSIX socket watched by the
// main-thread loop.
//
// connect looks the name up on a helper thread of its own (never joined; an
// answer that arrives after close is dropped), then tries the addresses in
// order, each with a non-blocking connect the loop watches, and sets
// TCP_NODELAY. recv and send run only in the loop's callbacks, sends with
// MSG_NOSIGNAL. Every operation returns PP_OK_COMPLETIONPENDING (or an
// immediate PP_ERROR_FAILED when no helper thread can be started) and
// completes from the loop, never inside the call.
//
// Main thread only, except the static test hooks and lookupsInFlight.
#ifndef PP_POSIXTCPSOCKETBACKEND_H
#define PP_POSIXTCPSOCKETBACKEND_H

#include <sys/socket.h>

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "pp/MainLoop.h"
#include "pp/TcpSocketBackend.h"

namespace pp {

class PosixTcpSocketBackend : public TcpSocketBackend {
 public:
  // One address to try.
  struct Address {
    sockaddr_storage storage;
    socklen_t length;
  };
  // Turns a host and port into the addresses to try, in order: 0, or a
  // getaddrinfo error code (EAI_*). Runs on the helper thread.
  using Resolver =
      std::function<int(const std::string& host, std::uint16_t port, std::vector<Address>* out)>;

  explicit PosixTcpSocketBackend(MainLoop& loop);
  ~PosixTcpSocketBackend() override;

  PosixTcpSocketBackend(const PosixTcpSocketBackend&) = delete;
  PosixTcpSocketBackend& operator=(const PosixTcpSocketBackend&) = delete;

  std::int32_t connect(const std::string& host, std::uint16_t port, Done done) override;
  std::int32_t read(char* buffer, std::int32_t bytes, Done done) override;
  std::int32_t write(const char* buffer, std::int32_t bytes, Done done) override;
  void close() override;

  // The completion code of a failed socket call's errno, or of a failed
  // lookup (lookup true: every code is "name not resolved").
  static std::int32_t resultForError(int error, bool lookup = false);

  // Test hooks. An empty resolver restores getaddrinfo; the resolver is taken
  // when a connect starts.
  static void setResolverForTesting(Resolver resolver);
  // Whether new connections set TCP_NODELAY (default true).
  static void setNoDelayForTesting(bool noDelay);
  // The send buffer (SO_SNDBUF) of new connections, so that writes complete
  // in part; 0 (the default) leaves the system's.
  static void setSendBufferForTesting(int bytes);
  // Helper threads still looking names up (or handing over their answer).
  static int lookupsInFlight();

 private:
  struct Lookup;

  void onResolved(int error, std::vector<Address> addresses);
  // Starts the next address's connect; completes the connect when none is
  // left. Calls `done` last, if at all.
  void tryNextAddress();
  void onEvents(unsigned events);
  void updateInterest();
  void closeSocket();
  // Hands `result` to the connect's `done`; the last thing its caller does.
  void finishConnect(std::int32_t result);

  MainLoop& loop_;
  int fd_ = -1;
  MainLoop::WatchId watch_ = 0;
  bool connecting_ = false;  // a non-blocking connect on fd_ is under way
  // Reset before this loop saw the connect done: the next read or write says so.
  bool resetBeforeUse_ = false;
  std::shared_ptr<Lookup> lookup_;
  std::vector<Address> addresses_;
  std::size_t nextAddress_ = 0;
  int lastError_ = 0;

  Done connectDone_;
  Done readDone_;
  char* readBuffer_ = nullptr;
  std::int32_t readBytes_ = 0;
  Done writeDone_;
  const char* writeBuffer_ = nullptr;
  std::int32_t writeBytes_ = 0;
};

}  // namespace pp

#endif  // PP_POSIXTCPSOCKETBACKEND_H
