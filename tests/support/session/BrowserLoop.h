// support::BrowserLoop: the browser's main thread for whole sessions over
// the NACL_TCP bearer: a loop thread with the plug-in module and the
// instance that owns the bearer's socket manager. attach() registers the
// bearer with a viewer and gives it the instance as its native context;
// nativeContext() is that context for whoever registers the bearer itself.
//
// Make it before the viewers that use it and destroy it after them; the
// destructor drains the loop and ends its thread.
#ifndef SUPPORT_SESSION_BROWSERLOOP_H
#define SUPPORT_SESSION_BROWSERLOOP_H

#include <future>
#include <thread>

class QovViewerImplBase;

namespace support {

class PluginHost;

class BrowserLoop {
 public:
  BrowserLoop();
  ~BrowserLoop();

  BrowserLoop(const BrowserLoop&) = delete;
  BrowserLoop& operator=(const BrowserLoop&) = delete;

  void attach(QovViewerImplBase& viewer);
  // The instance handle, for an application that gives the native context
  // itself (a session manager made with it hands it to every session, which
  // gives it to its engine viewer along with "NACL_TCP").
  static int nativeContext();

 private:
  void run(std::promise<void>& ready, std::shared_future<void> released);

  PluginHost* host_ = nullptr;  // lives on the loop thread
  std::promise<void> released_;  // set once the destructor's quit() is over
  std::thread thread_;
};

}  // namespace support

#endif  // SUPPORT_SESSION_BROWSERLOOP_H
