#include "rfbclient/BrowserHost.h"

#include <future>

#include "bearers/nacl/SocketManagerProvider.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"

namespace rfbclient {

BrowserHost::BrowserHost() {
  std::promise<pp::MainLoop*> ready;
  std::future<pp::MainLoop*> started = ready.get_future();
  std::shared_future<void> released = released_.get_future().share();
  thread_ = std::thread([&ready, released] {
    pp::MainLoop loop;
    pp::Module module;
    module.attachMainLoop(loop);
    {
      std::unique_ptr<nacl::SocketManagerProvider> instance(
          new nacl::SocketManagerProvider(kInstance));
      ready.set_value(&loop);
      loop.run();
    }
    loop.runUntilIdle();
    // The loop may end before the destructor's quit() has woken it: it
    // stays until that call is over.
    released.wait();
  });
  loop_ = started.get();
}

BrowserHost::~BrowserHost() {
  loop_->quit();
  released_.set_value();
  thread_.join();
}

}  // namespace rfbclient
