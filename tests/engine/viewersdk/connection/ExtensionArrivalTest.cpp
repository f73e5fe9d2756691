// Incoming application-extension messages however their bytes arrive: whole
// in one read, cut between reads, or spread over several frames. Each one
// reaches the application once, intact.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "support/session/ExtensionPipeServer.h"
#include "support/session/ViewerSession.h"
#include "viewersdk/viewer/QovExtensionImpl.h"
#include "viewersdk/connection/QovViewerImplUNIX.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace extension_arrival_test {

namespace {

const char kName[] = "test.arrival";

struct Received {
  std::mutex mutex;
  std::condition_variable changed;
  std::vector<std::string> messages;
};

void onEnabled(QovViewer, void*, QovExtension, void*, int32_t) {}

void onMessage(QovViewer, void*, QovExtension, void* context, const unsigned char* data,
               size_t length) {
  Received* received = static_cast<Received*>(context);
  std::lock_guard<std::mutex> lock(received->mutex);
  received->messages.emplace_back(reinterpret_cast<const char*>(data), length);
  received->changed.notify_all();
}

std::string header(size_t length, bool last) {
  std::string h;
  h += static_cast<char>((last ? 0x80 : 0) | (length >> 8));
  h += static_cast<char>(length & 0xff);
  return h;
}

// The message in frames cut after each of `cuts` bytes of its body (type,
// name and payload).
std::string framed(const std::string& payload, std::vector<size_t> cuts) {
  std::string body;
  body += '\0';
  body += static_cast<char>(18);
  body += static_cast<char>(sizeof kName - 1);
  body += kName;
  body += payload;
  cuts.push_back(body.size());
  std::string wire;
  size_t at = 0;
  for (size_t i = 0; i < cuts.size(); ++i) {
    wire += header(cuts[i] - at, i + 1 == cuts.size());
    wire += body.substr(at, cuts[i] - at);
    at = cuts[i];
  }
  return wire;
}

TEST(ExtensionArrival, EveryMessageArrivesOnceAndWhole) {
  std::string payload(3000, '\0');
  for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(i * 7 + 1);
  const std::string one = framed(payload, {});
  const std::string twoFrames = framed(payload, {17, 1000});  // name, then payload pieces
  const std::string emptyTail = framed("", {});
  // Sends, in order; a message may straddle two of them.
  const std::vector<std::string> sends = {
      one + one.substr(0, 100), one.substr(100) + twoFrames.substr(0, 1500),
      twoFrames.substr(1500) + emptyTail, one.substr(0, one.size() - 1),
      one.substr(one.size() - 1)};
  const std::vector<std::string> expected = {payload, payload, payload, "", payload};

  support::ExtensionPipeServer server(kName);
  support::ViewerSession session;
  Received received;
  QovExtension extension = nullptr;
  ASSERT_EQ(session.viewer().registerExtension(kName, onEnabled, onMessage, &extension),
            QovViewerErrorNone);
  extension->setContext(&received);
  ASSERT_EQ(session.start(server.commandString()), QovViewerErrorNone);
  ASSERT_TRUE(session.waitEstablished());
  for (const std::string& s : sends) server.peer().send(std::make_shared<const std::string>(s));
  {
    std::unique_lock<std::mutex> lock(received.mutex);
    received.changed.wait_for(lock, std::chrono::seconds(10),
                              [&] { return received.messages.size() >= expected.size(); });
  }
  server.release();
  session.viewer().reset(false);
  ASSERT_TRUE(session.waitEnded());
  std::lock_guard<std::mutex> lock(received.mutex);
  ASSERT_EQ(received.messages.size(), expected.size());
  for (size_t i = 0; i < expected.size(); ++i)
    EXPECT_TRUE(received.messages[i] == expected[i])
        << "message " << i << ": " << received.messages[i].size() << " bytes";
}

}  // namespace

}  // namespace extension_arrival_test
