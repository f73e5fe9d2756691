/*
 * Wires the harness's two threads to the test hooks of the pp transport. The constructor installs
 * a resolver and a backend factory, starts the loop thread, waits for it to publish host_ and
 * instance_, and then starts the viewer thread; the destructor undoes this in reverse order. The
 * test's thread reaches the viewer through the tasks_ queue and the loop through posted callbacks,
 * in each case waiting on a promise.
 */
#include "support/nacltcp/TwoThreadHarness.h"

#include <gtest/gtest.h>
#include <netdb.h>

#include <atomic>
#include <cstdint>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "bearers/nacl/SocketManager.h"
#include "bearers/nacl/SocketManagerProvider.h"
#include "pp/MainLoop.h"
#include "pp/PosixTcpSocketBackend.h"
#include "pp/TCPSocketPrivate.h"
#include "support/pp/PluginHost.h"

namespace support {

namespace {

using Address = pp::PosixTcpSocketBackend::Address;

// Process-wide: each constructor zeroes it, and every CheckedBackend adds to it.
std::atomic<int> gTransportCallsOffLoop{0};

std::mutex gHeldMutex;
std::condition_variable gHeldChanged;
// Reset by each constructor, so lookups of kHeldName block again for a new harness.
bool gHeldReleased = false;  // guarded by gHeldMutex

// The POSIX transport, counting every call that comes from another thread
// than the loop's.
class CheckedBackend : public pp::TcpSocketBackend {
 public:
  explicit CheckedBackend(pp::MainLoop& loop) : loop_(loop), inner_(loop) {}
  // The destructor counts too, so destroying a socket off the loop thread shows up.
  ~CheckedBackend() override { check(); }

  std::int32_t connect(const std::string& host, std::uint16_t port, Done done) override {
    check();
    return inner_.connect(host, port, std::move(done));
  }
  std::int32_t read(char* buffer, std::int32_t bytes, Done done) override {
    check();
    return inner_.read(buffer, bytes, std::move(done));
  }
  std::int32_t write(const char* buffer, std::int32_t bytes, Done done) override {
    check();
    return inner_.write(buffer, bytes, std::move(done));
  }
  void close() override {
    check();
    inner_.close();
  }

 private:
  void check() {
    if (!loop_.isLoopThread()) ++gTransportCallsOffLoop;
  }

  pp::MainLoop& loop_;
  pp::PosixTcpSocketBackend inner_;
};

// Numeric addresses only: a name never reaches the system's resolver.
int resolveNumeric(const std::string& host, std::uint16_t port, std::vector<Address>* out) {
  addrinfo hints;
  std::memset(&hints, 0, sizeof hints);
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_protocol = IPPROTO_TCP;
  // With AI_NUMERICHOST, getaddrinfo fails on a name instead of looking it up; its error code is
  // returned and out is left unchanged.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV;
  addrinfo* list = nullptr;
  const int error = getaddrinfo(host.c_str(), std::to_string(port).c_str(), &hints, &list);
  if (error != 0) return error;
  for (const addrinfo* entry = list; entry != nullptr; entry = entry->ai_next) {
    Address address;
    std::memset(&address, 0, sizeof address);
    std::memcpy(&address.storage, entry->ai_addr, entry->ai_addrlen);
    address.length = entry->ai_addrlen;
    out->push_back(address);
  }
  freeaddrinfo(list);
  return 0;
}

int resolve(const std::string& host, std::uint16_t port, std::vector<Address>* out) {
  if (host == TwoThreadHarness::kHeldName) {
    std::unique_lock<std::mutex> lock(gHeldMutex);
    // The lock is dropped before resolving, so other held lookups can wake at the same time.
    gHeldChanged.wait(lock, [] { return gHeldReleased; });
    lock.unlock();
    return resolveNumeric("127.0.0.1", port, out);
  }
  return resolveNumeric(host, port, out);
}

}  // namespace

TwoThreadHarness::Viewer::Viewer() : runner(callbacks) {
  // The instance number is stored as the native context pointer, so the viewer's callbacks name
  // the instance the loop thread made under kInstance.
  callbacks.setNativeContext(reinterpret_cast<void*>(static_cast<std::intptr_t>(kInstance)));
}

TwoThreadHarness::TwoThreadHarness() {
  {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    gHeldReleased = false;
  }
  gTransportCallsOffLoop = 0;
  // The hooks go in before either thread starts, so no socket gets the unwrapped backend.
  pp::PosixTcpSocketBackend::setResolverForTesting(resolve);
  pp::TCPSocketPrivate::setBackendFactoryForTesting([](pp::MainLoop& loop) {
    return std::unique_ptr<pp::TcpSocketBackend>(new CheckedBackend(loop));
  });
  std::promise<void> ready;
  std::future<void> started = ready.get_future();
  std::shared_future<void> released = loopReleased_.get_future().share();
  loopThread_ = std::thread([this, &ready, released] { runLoop(ready, released); });
  // ready lives in this frame; waiting keeps it alive until runLoop has set it and published host_
  // and instance_.
  started.get();
  viewerThread_ = std::thread([this] { runViewer(); });
}

TwoThreadHarness::~TwoThreadHarness() {
  {
    std::lock_guard<std::mutex> lock(mutex_);
    stopping_ = true;
  }
  changed_.notify_all();
  // Joined first, so no viewer task posts more work while the loop settles.
  viewerThread_.join();
  // Without this, settle() would wait forever on a held lookup still counted in lookupsInFlight().
  releaseHeldLookups();
  EXPECT_TRUE(settle()) << "the loop did not settle";
  host_->loop().quit();
  // host lives on the loop thread's stack, so that thread may leave only after quit() has
  // returned.
  loopReleased_.set_value();
  loopThread_.join();
  pp::TCPSocketPrivate::setBackendFactoryForTesting(pp::TcpSocketBackendFactory());
  pp::PosixTcpSocketBackend::setResolverForTesting(pp::PosixTcpSocketBackend::Resolver());
}

void TwoThreadHarness::runLoop(std::promise<void>& ready, std::shared_future<void> released) {
  PluginHost host;
  std::unique_ptr<nacl::SocketManagerProvider> instance(new nacl::SocketManagerProvider(kInstance));
  host_ = &host;
  instance_ = instance.get();
  ready.set_value();
  host.loop().run();
  instance_ = nullptr;
  instance.reset();  // its sockets abort what is still pending
  // Runs what the instance's teardown posted before the exception count is read.
  host.drain();
  EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u) << "exceptions reached the main loop";
  // The loop may end before the destructor's quit() has woken it: it stays
  // until that call is over.
  released.wait();
}

void TwoThreadHarness::runViewer() {
  Viewer viewer;
  for (;;) {
    std::shared_ptr<Task> task;
    {
      std::unique_lock<std::mutex> lock(mutex_);
      changed_.wait(lock, [this] { return stopping_ || !tasks_.empty(); });
      // Stopping ends the thread only once the queue is empty, so tasks queued earlier still run.
      if (tasks_.empty()) return;
      task = tasks_.front();
      tasks_.pop_front();
    }
    try {
      // An exception is stored in the promise and thrown again by onViewer's done.get().
      task->run(viewer);
      task->done.set_value();
    } catch (...) {
      task->done.set_exception(std::current_exception());
    }
  }
}

bool TwoThreadHarness::onViewer(const std::function<void(Viewer&)>& task,
                                std::chrono::milliseconds timeout) {
  // Shared, so a task still queued after a time-out stays valid for the viewer thread.
  auto queued = std::make_shared<Task>();
  queued->run = task;
  std::future<void> done = queued->done.get_future();
  {
    std::lock_guard<std::mutex> lock(mutex_);
    tasks_.push_back(queued);
  }
  changed_.notify_all();
  // On time-out the future is dropped, and the task's promise is set later with no one waiting on
  // it.
  if (done.wait_for(timeout) != std::future_status::ready) return false;
  done.get();
  return true;
}

void TwoThreadHarness::onLoop(const std::function<void()>& task) {
  auto done = std::make_shared<std::promise<void>>();
  std::future<void> finished = done->get_future();
  host_->loop().post([task, done](std::int32_t) {
    try {
      task();
      done->set_value();
    } catch (...) {
      done->set_exception(std::current_exception());
    }
  });
  finished.get();
}

bool TwoThreadHarness::settle(std::chrono::milliseconds timeout) {
  const auto deadline = std::chrono::steady_clock::now() + timeout;
  for (;;) {
    std::size_t queued = 0;
    onLoop([this, &queued] { queued = host_->loop().getQueuedCount(); });
    // Both must hold at once, since a lookup still in flight may yet post its result.
    if (queued == 0 && pp::PosixTcpSocketBackend::lookupsInFlight() == 0) return true;
    if (std::chrono::steady_clock::now() >= deadline) return false;
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  }
}

void TwoThreadHarness::LoopHold::release() {
  // The promise can be set only once, and both release() and the destructor come here.
  if (released_) return;
  released_ = true;
  release_.set_value();
}

std::unique_ptr<TwoThreadHarness::LoopHold> TwoThreadHarness::holdLoop() {
  std::unique_ptr<LoopHold> hold(new LoopHold);
  std::shared_future<void> released = hold->release_.get_future().share();
  auto entered = std::make_shared<std::promise<void>>();
  std::future<void> inside = entered->get_future();
  host_->loop().post([released, entered](std::int32_t) {
    entered->set_value();
    released.wait();
  });
  // Returns only once the loop sits inside the blocking callback, so anything posted after
  // holdLoop() waits for release.
  inside.get();
  return hold;
}

void TwoThreadHarness::releaseHeldLookups() {
  {
    std::lock_guard<std::mutex> lock(gHeldMutex);
    gHeldReleased = true;
  }
  gHeldChanged.notify_all();
}

std::size_t TwoThreadHarness::socketCount() {
  std::size_t count = 0;
  onLoop([this, &count] {
    // Read on the loop thread, where instance_ and its manager live.
    count = static_cast<nacl::SocketManager*>(instance_->getSocketManager())->getSocketCount();
  });
  return count;
}

std::size_t TwoThreadHarness::caughtExceptions() const {
  return host_->loop().getCaughtExceptionCount();
}

int TwoThreadHarness::transportCallsOffLoop() {
  return gTransportCallsOffLoop.load();
}

}  // namespace support
