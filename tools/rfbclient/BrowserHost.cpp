#include "rfbclient/BrowserHost.h"

#include <future>

#include "bearers/nacl/SocketManagerProvider.h"
#include "pp/MainLoop.h"
#include "pp/Module.h"

namespace rfbclient {

BrowserHost::BrowserHost() {
  std::promise<pp::MainLoop*> ready;
  std::future<pp::MainLoop*> started = ready.get_future();
  thread_ = std::thread([&ready] {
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
  });
  loop_ = started.get();
}

BrowserHost::~BrowserHost() {
  loop_->quit();
  thread_.join();
}

}  // namespace rfbclient
