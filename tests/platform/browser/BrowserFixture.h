// A browser on a manual clock with the scripted module loaded and one
// instance on a recording page, for the browser-side tests.
#ifndef TESTS_PLATFORM_BROWSER_BROWSERFIXTURE_H
#define TESTS_PLATFORM_BROWSER_BROWSERFIXTURE_H

#include <gtest/gtest.h>

#include <memory>

#include "browser/Browser.h"
#include "pp/Instance.h"
#include "pp/TickClock.h"
#include "support/browser/RecordingPage.h"
#include "support/browser/ScriptedModule.h"

class BrowserFixture : public testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(browser.loadModule([this] { return new support::ScriptedModule(script); }));
    handle = browser.createInstance(page);
    ASSERT_NE(handle, 0);
    script.log.clear();  // tests see what follows the set-up
  }
  void TearDown() override { EXPECT_EQ(browser.loop().getCaughtExceptionCount(), 0u); }

  pp::Instance& instance() { return *browser.instance(handle); }

  // Declared before the browser: they outlive the module and the instances.
  support::ModuleScript script;
  support::RecordingPage page;
  std::shared_ptr<pp::ManualTickClock> clock = std::make_shared<pp::ManualTickClock>();
  browser::Browser browser{clock};
  PP_Instance handle = 0;
};

#endif  // TESTS_PLATFORM_BROWSER_BROWSERFIXTURE_H
