// The plug-in instance's base: its socket manager is reachable by the
// instance's handle for exactly the instance's life, and its default
// answers to the browser.
#include "bearers/nacl/SocketManagerProvider.h"

#include <gtest/gtest.h>

#include <memory>

#include "bearers/nacl/SocketParams.h"
#include "bearers/nacl/SocketProvider.h"
#include "pp/Module.h"
#include "support/pp/PluginHost.h"
#include "support/pp/ScriptedTcp.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace socket_manager_provider_test {

namespace {

constexpr PP_Instance kInstance = 11;

TEST(SocketManagerProvider, ManagerLivesAndIsFoundWithTheInstance) {
  support::PluginHost host;
  support::ScriptedTcp net;
  nacl::SocketProvider provider(kInstance);
  nacl::SocketProvider other(kInstance + 1);
  EXPECT_EQ(provider.getSocketManager(), nullptr);

  std::unique_ptr<nacl::SocketManagerProvider> instance(new nacl::SocketManagerProvider(kInstance));
  EXPECT_EQ(host.module().InstanceForPPInstance(kInstance), instance.get());
  ASSERT_NE(instance->getSocketManager(), nullptr);
  EXPECT_EQ(provider.getSocketManager(), instance->getSocketManager());
  EXPECT_EQ(other.getSocketManager(), nullptr);

  const std::int32_t handle = provider.createSocket();
  ASSERT_NE(handle, 0);
  ASSERT_EQ(net.socketCount(), 1u);
  instance.reset();
  EXPECT_TRUE(net.peer(0).closed) << "the manager's sockets go with it";
  EXPECT_EQ(provider.getSocketManager(), nullptr);
  EXPECT_EQ(provider.findSocket(handle), nullptr);
  EXPECT_EQ(provider.createSocket(), 0);
  host.drain();
  EXPECT_EQ(host.loop().getCaughtExceptionCount(), 0u);
}

TEST(SocketManagerProvider, DefaultAnswersToTheBrowser) {
  support::PluginHost host;
  nacl::SocketManagerProvider instance(kInstance);
  const char* names[] = {"src"};
  const char* values[] = {"viewer.nmf"};
  EXPECT_TRUE(instance.Init(0, nullptr, nullptr));
  EXPECT_TRUE(instance.Init(1, names, values));
  instance.DidChangeFocus(true);
  instance.DidChangeFocus(false);
  EXPECT_NE(instance.getSocketManager(), nullptr);
}

}  // namespace

}  // namespace socket_manager_provider_test
