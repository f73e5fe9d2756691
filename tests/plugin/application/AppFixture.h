// The application manager over the session manager with fake sessions (made
// through its factory and kept in `made`), the fake engine table and a fake
// clock, on the stand-in browser's loop with one instance for the painter.
#ifndef TESTS_PLUGIN_APPLICATION_APPFIXTURE_H
#define TESTS_PLUGIN_APPLICATION_APPFIXTURE_H

#include <gtest/gtest.h>

#include <memory>
#include <set>
#include <string>
#include <vector>

#include "app/ConnectParams.h"
#include "application/AppManager.h"
#include "platform/browser/BrowserFixture.h"
#include "support/plugin/PageRecorder.h"
#include "support/sdk/FakeEngine.h"
#include "support/manager/FakeSession.h"
#include "support/thread/ArgumentTasks.h"
#include "support/thread/FakeClock.h"

namespace apptest {

struct Made {
  std::weak_ptr<managertest::FakeSession> session;
  std::weak_ptr<viewer::SessionTaskExecutor> executor;
};

class AppFixture : public BrowserFixture {
 protected:
  void SetUp() override {
    BrowserFixture::SetUp();
    app = std::make_unique<nacl::AppManager>(pp::InstanceHandle(handle), &sent, options());
  }
  void TearDown() override {
    app.reset();
    browser.pumpUntilIdle();
    BrowserFixture::TearDown();
  }

  viewer::SessionManager::Options options() {
    viewer::SessionManager::Options o;
    o.initialize = &support::FakeEngine::initialize;
    o.clock = support::FakeClock::clockOver(sessionClock);
    o.sessionFactory = [this](const viewer::SessionManager::SessionParts& parts) {
      auto session = std::make_shared<managertest::FakeSession>(parts.handle);
      session->failing = failing;
      session->executor = parts.executor;
      made.push_back(Made{session, parts.executor});
      return session;
    };
    return o;
  }

  static nacl::ConnectParams params(const std::string& address = "host", uint16_t port = 5900) {
    nacl::ConnectParams p;
    p.setAddress(address);
    p.setPort(port);
    p.setUsername("ann");
    p.setSignature("pin");
    p.setRsaKey(util::WipedString("00ff"));
    p.setQuality(2);
    return p;
  }

  // What session `index` (from 0) has heard once its queue has run dry;
  // {"gone"} once it has gone.
  std::vector<std::string> callsOf(std::size_t index) {
    const auto executor = made.at(index).executor.lock();
    if (executor) executor->runTaskAndWait(support::BodyTask<viewer::SessionTaskArgument>());
    const auto session = made.at(index).session.lock();
    return session ? session->calls() : std::vector<std::string>{"gone"};
  }
  // The calls of session `index` from the first that starts with `first`.
  std::vector<std::string> callsFrom(std::size_t index, const std::string& first) {
    std::vector<std::string> calls = callsOf(index);
    for (auto it = calls.begin(); it != calls.end(); ++it) {
      if (it->compare(0, first.size(), first) == 0) return std::vector<std::string>(it, calls.end());
    }
    return {};
  }
  // The removals among `calls` by kind only (whether the delegate had gone
  // by the time the session ran it is a race), and frame-buffer settings.
  static std::vector<std::string> detachments(const std::vector<std::string>& calls) {
    std::vector<std::string> kinds;
    for (const std::string& call : calls) {
      if (call.rfind("removeDelegate ", 0) == 0) {
        kinds.push_back(call.substr(0, call.find(' ', sizeof("removeDelegate"))));
      } else if (call.rfind("setFrameBuffer", 0) == 0) {
        kinds.push_back(call);
      }
    }
    return kinds;
  }
  std::vector<int> contextHandles() { return app->getAppContext().getSessionContextHandles(); }
  std::shared_ptr<nacl::SessionContext> contextOf(int h) {
    return app->getAppContext().findSessionContext(h);
  }
  // Moves the clock on and runs what fell due (the logger's flushes).
  void after(int ms) {
    clock->advanceMs(ms);
    browser.pumpUntilIdle();
  }

  support::FakeEngine engine;
  std::shared_ptr<support::FakeClock> sessionClock = support::FakeClock::create();
  std::set<std::string> failing;  // for the next session made
  std::vector<Made> made;
  support::PageRecorder sent;
  std::unique_ptr<nacl::AppManager> app;
};

}  // namespace apptest

#endif  // TESTS_PLUGIN_APPLICATION_APPFIXTURE_H
