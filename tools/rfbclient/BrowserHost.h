// rfbclient::BrowserHost: the browser's side of the engine's "NACL_TCP"
// bearer in a program: a thread that plays the browser's main thread (the
// main loop with the plug-in module attached) and the plug-in instance whose
// sockets the bearer uses. The instance's handle is what the viewer takes as
// its native context.
//
// Every viewer that uses the bearer must be destroyed before the host. Make
// and destroy it on one thread.
#ifndef RFBCLIENT_BROWSERHOST_H
#define RFBCLIENT_BROWSERHOST_H

#include <cstdint>
#include <future>
#include <memory>
#include <thread>

#include "pp/Types.h"

namespace pp {
class MainLoop;
}

namespace rfbclient {

class BrowserHost {
 public:
  static constexpr PP_Instance kInstance = 1;

  // Starts the loop thread; returns once the instance exists.
  BrowserHost();
  // Ends the loop thread: the instance goes (its sockets abort what is
  // pending), the loop drains, the thread is joined.
  ~BrowserHost();

  BrowserHost(const BrowserHost&) = delete;
  BrowserHost& operator=(const BrowserHost&) = delete;

  // The native context to give the viewer (QovViewerSetNativeContext).
  void* nativeContext() const {
    return reinterpret_cast<void*>(static_cast<std::intptr_t>(kInstance));
  }

 private:
  void runLoop();

  pp::MainLoop* loop_ = nullptr;  // lives on the loop thread's stack
  std::promise<void> released_;   // set once the destructor's quit() is over
  std::thread thread_;
};

}  // namespace rfbclient

#endif  // RFBCLIENT_BROWSERHOST_H
