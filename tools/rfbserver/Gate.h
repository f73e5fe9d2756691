// A one-shot gate a scripted session can stop at until a test opens it:
// how a test holds the server between two sends without sleeping. Safe from
// any thread.
#ifndef RFBSERVER_GATE_H
#define RFBSERVER_GATE_H

#include <chrono>
#include <condition_variable>
#include <mutex>

namespace rfbserver {

class Gate {
 public:
  void open();
  bool isOpen() const;
  // Blocks until the gate is open; throws std::runtime_error when it stays
  // shut for the whole timeout (a stuck test fails instead of hanging).
  void wait(std::chrono::milliseconds timeout = std::chrono::seconds(30)) const;

 private:
  mutable std::mutex mutex_;
  mutable std::condition_variable opened_;
  bool open_ = false;
};

}  // namespace rfbserver

#endif  // RFBSERVER_GATE_H
