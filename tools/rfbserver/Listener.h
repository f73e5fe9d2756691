// A TCP listener on 127.0.0.1 only, for the test program and for end-to-end
// tests that need a real socket: each accepted connection is handed to the
// handler on its own thread.
//
// The listener owns its socket and its connection threads. stop() may be
// called from any thread (or a signal-safe path through stopFd); it wakes
// the accept loop, shuts every open connection down and joins the threads.
#ifndef RFBSERVER_LISTENER_H
#define RFBSERVER_LISTENER_H

#include <atomic>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

namespace rfbserver {

class Listener {
 public:
  // Binds 127.0.0.1:port (0 picks a free port). Throws std::runtime_error
  // with the system's reason when it cannot.
  explicit Listener(int port);
  ~Listener();
  Listener(const Listener&) = delete;
  Listener& operator=(const Listener&) = delete;

  int port() const { return port_; }
  // Accepts connections until stop(); handler(fd) runs on a thread per
  // connection and the descriptor is closed after it returns.
  void serve(const std::function<void(int fd)>& handler);
  // Ends serve() and every connection. Idempotent; never call it from a
  // handler (it joins the handlers' threads).
  void stop();
  // Writing one byte to this descriptor stops the listener too (safe from a
  // signal handler).
  int stopFd() const { return wakeWrite_; }

 private:
  int listenFd_ = -1;
  int port_ = 0;
  int wakeRead_ = -1;
  int wakeWrite_ = -1;
  std::mutex mutex_;
  bool stopping_ = false;  // guarded by mutex_
  std::set<int> open_;
  struct Connection {
    std::thread thread;
    std::shared_ptr<std::atomic<bool>> done;
  };
  std::vector<Connection> connections_;  // finished ones are joined at the next accept
};

}  // namespace rfbserver

#endif  // RFBSERVER_LISTENER_H
