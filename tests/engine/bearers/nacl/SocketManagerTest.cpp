// The socket manager and the socket provider: creating, finding and
// destroying sockets over kinds, handles and states; references that outlive
// removal; a provider whose instance has gone.
#include "bearers/nacl/SocketManager.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "bearers/nacl/ConnectionState.h"
#include "bearers/nacl/ISocketManagerProvider.h"
#include "bearers/nacl/SocketProvider.h"
#include "bearers/nacl/TcpSocket.h"
#include "common/AssertionFailureException.h"
#include "common/BufferAllocator.h"
#include "common/ScopedLock.h"
#include "pp/Instance.h"
#include "pp/TCPSocketPrivate.h"
#include "support/pp/PluginHost.h"
#include "support/pp/RecordingCallback.h"
#include "support/pp/ScriptedTcp.h"

namespace {

using support::RecordingCallback;
using support::ScriptedTcp;
using testing::ElementsAre;

// A plug-in instance that owns a socket manager, as the application's does.
class ProvidingInstance : public pp::Instance, public nacl::ISocketManagerProvider {
 public:
  // Bases are initialized before members, so the pp::Instance part is fully constructed by the
  // time manager_ receives an InstanceHandle built from this.
  explicit ProvidingInstance(PP_Instance handle)
      : pp::Instance(handle), manager_(pp::InstanceHandle(this)) {}
  // Returns the owned member itself, so a SocketProvider resolving this instance's handle reaches
  // the very object the tests drive through manager(); the provider test checks that pointer
  // equality.
  nacl::ISocketManager* getSocketManager() override { return &manager_; }
  nacl::SocketManager& manager() { return manager_; }

 private:
  // Destroyed with the instance, which is what TearDown relies on to close sockets and abort their
  // pending browser calls.
  nacl::SocketManager manager_;
};

class SocketManagerTest : public testing::Test {
 protected:
  void TearDown() override {
    instance.reset();  // its manager's sockets abort what is pending
    // Draining after the reset delivers the aborted completions while the host still exists, so
    // the exception count also covers exceptions thrown in those late callbacks.
    host.drain();
    EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
  }

  // findSocket adds one reference for the caller, and the RefPtr takes it over, so it is released
  // when the RefPtr goes; an unknown handle gives an empty RefPtr.
  qov::RefPtr<nacl::ISocket> find(std::int32_t handle) {
    return qov::RefPtr<nacl::ISocket>(manager.findSocket(handle));
  }

  // Moves the socket of `handle` into `state` through the scripted browser.
  void bringTo(std::int32_t handle, std::int32_t state) {
    qov::RefPtr<nacl::ISocket> socket = find(handle);
    ASSERT_TRUE(socket);
    // A freshly created socket is already NotConnected, so nothing needs doing.
    if (state == nacl::NotConnected) return;
    if (state == nacl::Connecting) {
      // The held connect leaves the browser call pending, so the socket stays in Connecting until
      // a disconnect or the teardown aborts it.
      net.queue(ScriptedTcp::kConnect, ScriptedTcp::held());
      ASSERT_EQ(socket->connectAsyncBegin(address, callbacks.make()), PP_OK_COMPLETIONPENDING);
      return;
    }
    // Any other state is treated as Connected: with nothing queued, the scripted connect completes
    // with PP_OK on drain, and ending it moves the socket on; `callbacks` is one recorder shared
    // by every call.
    ASSERT_EQ(socket->connectAsyncBegin(address, callbacks.make()), PP_OK_COMPLETIONPENDING);
    host.drain();
    ASSERT_EQ(socket->connectAsyncEnd(PP_OK), nacl::Connected);
  }

  support::PluginHost host;
  ScriptedTcp net;
  RecordingCallback callbacks;
  // Members initialize in declaration order, so `manager` binds after instance exists; the
  // reference is valid only until TearDown resets instance.
  std::unique_ptr<ProvidingInstance> instance{new ProvidingInstance(7)};
  nacl::SocketManager& manager = instance->manager();
  const nacl::SocketAddress address{"server.test", 5900};
};

TEST_F(SocketManagerTest, CreatesTcpSocketsOnly) {
  // Any kind but SocketTypeTcp, zero and negative ones included, gives handle 0 and adds no
  // socket.
  for (std::int32_t kind : {0, 2, -1}) {
    EXPECT_EQ(manager.createSocket(kind), 0) << kind;
  }
  EXPECT_EQ(manager.getSocketCount(), 0u);
  const std::int32_t first = manager.createSocket(nacl::SocketTypeTcp);
  const std::int32_t second = manager.createSocket(nacl::SocketTypeTcp);
  // Handles are positive and distinct, which lets 0 mean "no socket" in every lookup and destroy;
  // each socket reports its own handle as its id.
  EXPECT_GT(first, 0);
  EXPECT_GT(second, 0);
  EXPECT_NE(first, second);
  EXPECT_EQ(find(first)->getSocketId(), first);
  EXPECT_EQ(find(second)->getSocketId(), second);
  EXPECT_EQ(manager.getSocketCount(), 2u);
}

TEST_F(SocketManagerTest, MakesNothingWithoutTheInterfaceOrAResource) {
  struct Case {
    const char* name;
    bool available;
    bool noResource;
  };
  const Case cases[] = {{"no interface", false, false}, {"no resource", true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Both switches are restored right after the create, before any expectation can fail, so later
    // tests see a working interface.
    pp::TCPSocketPrivate::setAvailableForTesting(c.available);
    pp::TCPSocketPrivate::setNoResourceForTesting(c.noResource);
    const std::int32_t handle = manager.createSocket(nacl::SocketTypeTcp);
    pp::TCPSocketPrivate::setAvailableForTesting(true);
    pp::TCPSocketPrivate::setNoResourceForTesting(false);
    EXPECT_EQ(handle, 0);
    EXPECT_EQ(manager.getSocketCount(), 0u) << "released, not kept unreachable";
    // Handle 0, the failure value, never finds a socket.
    EXPECT_EQ(manager.findSocket(0), nullptr);
  }
}

TEST_F(SocketManagerTest, FindsOnlyLiveHandles) {
  const std::int32_t handle = manager.createSocket(nacl::SocketTypeTcp);
  EXPECT_EQ(manager.findSocket(0), nullptr);
  // An unused handle and the negated handle both miss, so matching is exact.
  EXPECT_EQ(manager.findSocket(handle + 1000), nullptr);
  EXPECT_EQ(manager.findSocket(-handle), nullptr);
  nacl::ISocket* found = manager.findSocket(handle);
  ASSERT_NE(found, nullptr);
  // release returns the count left: 1 is the manager's own reference, so the raw pointer must not
  // also be wrapped in a RefPtr.
  EXPECT_EQ(found->release(), 1) << "one reference was added for the caller";
}

// result is destroySocket's return, 0 when the socket goes and -1 when refused; stays tells
// whether the handle is still found afterwards.
TEST_F(SocketManagerTest, DestroysOnlyIdleOrDisconnectedSockets) {
  struct Case {
    const char* name;
    std::int32_t state;
    std::int32_t result;
    bool stays;
  };
  const Case cases[] = {
      {"not connected", nacl::NotConnected, 0, false},
      {"connecting", nacl::Connecting, -1, true},
      {"connected", nacl::Connected, -1, true},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    // Sockets pile up over the rounds, so counts are taken relative to `count`, and a fresh
    // neighbour each round shows that only the target is touched.
    const std::int32_t neighbour = manager.createSocket(nacl::SocketTypeTcp);
    const std::int32_t handle = manager.createSocket(nacl::SocketTypeTcp);
    ASSERT_NO_FATAL_FAILURE(bringTo(handle, c.state));
    const std::size_t count = manager.getSocketCount();
    EXPECT_EQ(manager.destroySocket(handle), c.result);
    EXPECT_EQ(static_cast<bool>(find(handle)), c.stays);
    EXPECT_EQ(manager.getSocketCount(), c.stays ? count : count - 1);
    EXPECT_TRUE(find(neighbour)) << "no other socket is affected";
  }
  // Handle 0 and an unknown handle are both refused with -1, and the count stays the same.
  EXPECT_EQ(manager.destroySocket(0), -1);
  const std::size_t count = manager.getSocketCount();
  EXPECT_EQ(manager.destroySocket(999999), -1);
  EXPECT_EQ(manager.getSocketCount(), count);
}

TEST_F(SocketManagerTest, ASocketThatDisconnectsLeavesTheManager) {
  struct Case {
    const char* name;
    std::int32_t from;
  };
  // Disconnecting in any state closes and drops the socket, so a connect
  // abandoned midway leaves nothing behind.
  const Case cases[] = {{"connected", nacl::Connected},
                        {"connecting", nacl::Connecting},
                        {"not connected", nacl::NotConnected}};
  // `other` lives through all three rounds, so a final count of 1 shows that every disconnected
  // socket was removed.
  const std::int32_t other = manager.createSocket(nacl::SocketTypeTcp);
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const std::int32_t handle = manager.createSocket(nacl::SocketTypeTcp);
    ASSERT_NO_FATAL_FAILURE(bringTo(handle, c.from));
    // Each createSocket adds one scripted peer, so the latest index belongs to `handle`.
    const std::size_t scripted = net.socketCount() - 1;
    {
      // Scoped so the test's reference is gone before the lookup below, which then shows the
      // manager holds none either.
      qov::RefPtr<nacl::ISocket> socket = find(handle);
      socket->disconnect();
      EXPECT_EQ(socket->getConnectionState(), nacl::Disconnected);
    }
    EXPECT_EQ(manager.findSocket(handle), nullptr);
    EXPECT_TRUE(find(other));
    EXPECT_TRUE(net.peer(scripted).closed);
  }
  EXPECT_EQ(manager.getSocketCount(), 1u);
}

TEST_F(SocketManagerTest, AFoundReferenceOutlivesRemoval) {
  const std::int32_t handle = manager.createSocket(nacl::SocketTypeTcp);
  ASSERT_NO_FATAL_FAILURE(bringTo(handle, nacl::Connected));
  qov::RefPtr<nacl::ISocket> socket = find(handle);
  // The peer closes: the read ends with 0 bytes, the socket reports
  // Disconnected from inside its own operation and the manager drops it.
  net.queue(ScriptedTcp::kRead, ScriptedTcp::later(0));
  qov::RefPtr<qov::BufferAllocator> allocator(qov::BufferAllocator::create(64, 1));
  qov::RefPtr<qov::IBuffer> buffer;
  {
    // allocateBuffer is called under the allocator's lock, as everywhere in these tests.
    qov::ScopedLock lock(*allocator);
    buffer = qov::RefPtr<qov::IBuffer>(allocator->allocateBuffer());
  }
  // The range is set to the whole block so the read has room; a zero-length range fails the
  // begin's check.
  buffer->setRange(buffer->getBlockStart(), buffer->getBlockEnd());
  RecordingCallback read;
  ASSERT_EQ(socket->readBytesAsyncBegin(buffer.get(), read.make()), PP_OK_COMPLETIONPENDING);
  host.drain();
  // Ending with the callback's 0 makes the socket report Disconnected to the manager from inside
  // the end, while `socket` and `back` still hold it and its buffer.
  qov::RefPtr<qov::IBuffer> back(socket->readBytesAsyncEnd(read.results().at(0)));
  EXPECT_EQ(manager.findSocket(handle), nullptr);
  EXPECT_EQ(manager.getSocketCount(), 0u);
  EXPECT_EQ(socket->getSocketId(), handle);
  EXPECT_EQ(socket->getConnectionState(), nacl::Disconnected);
  // A Disconnected socket refuses new reads with PP_ERROR_FAILED.
  EXPECT_EQ(socket->readBytesAsyncBegin(buffer.get(), read.make()), PP_ERROR_FAILED);
  // addRef returns the new count; the release below restores it.
  EXPECT_EQ(socket->addRef(), 2) << "ours is the only reference left";
  socket->release();
}

TEST_F(SocketManagerTest, ReportsWithHandle0OrAnInvalidStateAreFailedChecks) {
  const std::int32_t handle = manager.createSocket(nacl::SocketTypeTcp);
  // Failed checks write to stderr before throwing; capturing keeps the output quiet and lets its
  // text be checked.
  testing::internal::CaptureStderr();
  EXPECT_THROW(manager.onConnectionStateChange(0, nacl::Disconnected),
               qov::AssertionFailureException);
  // States 4 and -1 both fail the check, as does handle 0 above.
  EXPECT_THROW(manager.onConnectionStateChange(handle, 4), qov::AssertionFailureException);
  EXPECT_THROW(manager.onConnectionStateChange(handle, -1), qov::AssertionFailureException);
  const std::string err = testing::internal::GetCapturedStderr();
  EXPECT_THAT(err, testing::HasSubstr("onConnectionStateChange: Assertion Failure"));
  // A valid report other than Disconnected keeps the socket in the manager.
  manager.onConnectionStateChange(handle, nacl::Connected);
  EXPECT_TRUE(find(handle));
}

TEST_F(SocketManagerTest, ASocketOutlivesItsManagerWhileReferenced) {
  qov::RefPtr<nacl::ISocket> kept;
  {
    // A second manager on the same instance, destroyed at the end of this block while the test
    // still holds one of its sockets.
    nacl::SocketManager local{pp::InstanceHandle(instance.get())};
    // createSocket's handle goes straight into findSocket, and the RefPtr takes over the reference
    // findSocket added.
    kept = qov::RefPtr<nacl::ISocket>(local.findSocket(local.createSocket(nacl::SocketTypeTcp)));
  }
  ASSERT_TRUE(kept);
  EXPECT_GT(kept->getSocketId(), 0);
  EXPECT_EQ(kept->getConnectionState(), nacl::NotConnected);
}

TEST(SocketProvider, AnswersOnlyThroughALiveProvidingInstance) {
  enum class Situation { kLive, kNotAProvider, kGone, kUnknownHandle, kNoModule };
  struct Case {
    const char* name;
    Situation situation;
    bool reachable;
  };
  const Case cases[] = {
      {"live instance", Situation::kLive, true},
      {"instance without a manager", Situation::kNotAProvider, false},
      {"instance gone", Situation::kGone, false},
      {"no such instance", Situation::kUnknownHandle, false},
      {"no module", Situation::kNoModule, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::unique_ptr<support::PluginHost> host;
    // kNoModule creates no PluginHost, so no module exists to map a handle to an instance.
    if (c.situation != Situation::kNoModule) host.reset(new support::PluginHost);
    ScriptedTcp net;
    std::unique_ptr<ProvidingInstance> providing;
    std::unique_ptr<pp::Instance> plain;
    // The provider always asks about handle 3; kUnknownHandle puts its providing instance on
    // handle 4, so a live provider exists, just under another handle.
    PP_Instance handle = 3;
    if (c.situation == Situation::kLive || c.situation == Situation::kGone) {
      providing.reset(new ProvidingInstance(handle));
    } else if (c.situation == Situation::kNotAProvider) {
      plain.reset(new pp::Instance(handle));
    } else if (c.situation == Situation::kUnknownHandle) {
      providing.reset(new ProvidingInstance(4));
    }
    // Built while the instance lives; kGone destroys the instance only afterwards, and the
    // provider must then answer null.
    nacl::SocketProvider provider(handle);
    std::int32_t made = 0;
    // `made` stays 0 without a providing instance, and 0 is never found anyway.
    if (providing) made = providing->manager().createSocket(nacl::SocketTypeTcp);
    if (c.situation == Situation::kGone) providing.reset();

    EXPECT_EQ(provider.getSocketManager() != nullptr, c.reachable);
    // The provider creates a TCP socket; the result is positive only when the manager is
    // reachable.
    const std::int32_t created = provider.createSocket();
    EXPECT_EQ(created > 0, c.reachable);
    qov::RefPtr<nacl::ISocket> found(provider.findSocket(made));
    EXPECT_EQ(static_cast<bool>(found), c.reachable);
    EXPECT_EQ(provider.findSocket(0), nullptr);
    if (c.reachable) {
      // Reachable means the instance's own member manager, compared by address.
      EXPECT_EQ(provider.getSocketManager(), &providing->manager());
    }
  }
}

}  // namespace
