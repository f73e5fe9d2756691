#include "support/session/BrowserLoop.h"

#include <cstdint>
#include <memory>

#include "bearers/nacl/SocketManagerProvider.h"
#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "pp/MainLoop.h"
#include "support/pp/PluginHost.h"
#include "viewersdk/viewer/QovViewerImplBase.h"

namespace support {

namespace {

const PP_Instance kInstance = 1;

}  // namespace

BrowserLoop::BrowserLoop() {
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  std::shared_future<void> released = released_.get_future().share();
  thread_ = std::thread([this, &ready, released] { run(ready, released); });
  started.get();
}

BrowserLoop::~BrowserLoop() {
  host_->loop().quit();
  released_.set_value();
  thread_.join();
}

void BrowserLoop::run(std::promise<void>& ready, std::shared_future<void> released) {
  PluginHost host;
  std::unique_ptr<nacl::SocketManagerProvider> instance(new nacl::SocketManagerProvider(kInstance));
  host_ = &host;
  ready.set_value();
  host.loop().run();
  instance.reset();  // its sockets abort what is still pending
  host.drain();
  // The loop may end before the destructor's quit() has woken it: it stays
  // until that call is over.
  released.wait();
}

int BrowserLoop::nativeContext() { return kInstance; }

void BrowserLoop::attach(QovViewerImplBase& viewer) {
  viewer.registerBearer("NACL_TCP", &QovBearerNaclTcpSocketInitialize);
  viewer.setNativeContext(reinterpret_cast<void*>(static_cast<std::intptr_t>(kInstance)));
}

}  // namespace support
