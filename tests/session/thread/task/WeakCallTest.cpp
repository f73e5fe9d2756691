// Bound calls, weak calls and runnable functions: values copied when the call
// is made up, the target held weakly and skipped once it has gone.
#include "thread/task/WeakPtrFunctionCall.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "thread/task/RunnableFunction.h"
#include "thread/task/SharedPtrFunction.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace weak_call_test {

namespace {

// An empty type used only as a weak-pointer target: its expiry is what the base delegate reports
// as "gone".
struct Manager {};

// A delegate like the sessions': the manager and the handle come first.
class SessionDelegate {
 public:
  virtual ~SessionDelegate() = default;
  // Records "base <handle>", plus " gone" when the manager has expired. An empty weak pointer
  // counts as expired, so handle 4 yields "base 4 gone".
  virtual void sessionDidEnd(const std::weak_ptr<Manager>& manager, int handle) {
    calls.push_back("base " + std::to_string(handle) + (manager.expired() ? " gone" : ""));
  }
  std::vector<std::string> calls;
};

// Overrides sessionDidEnd, so a call reaching a FrameBufferDelegate records "frame buffer
// <handle>" instead of the base's text; the dispatch test tells the two apart this way.
class FrameBufferDelegate : public SessionDelegate {
 public:
  void sessionDidEnd(const std::weak_ptr<Manager>&, int handle) override {
    calls.push_back("frame buffer " + std::to_string(handle));
  }
  // The test binds width and height as std::uint32_t, and they arrive here as std::uint16_t. 1920
  // and 1080 both fit, so the record reads "3: 1920x1080".
  void desktopResized(const std::weak_ptr<Manager>&, int handle, std::uint16_t width,
                      std::uint16_t height) {
    calls.push_back(std::to_string(handle) + ": " + std::to_string(width) + "x" +
                    std::to_string(height));
  }
  void log(const std::weak_ptr<Manager>&, int handle, const std::string& area, std::uint32_t level,
           std::string text) {
    calls.push_back(std::to_string(handle) + " " + area + " " + std::to_string(level) + " " + text);
  }
  // Dereferences the image without a check: the bound call's own copy of the pointer keeps 7 alive
  // after the caller's image is reset.
  void cursor(const std::weak_ptr<Manager>&, int, std::shared_ptr<int> image) {
    calls.push_back("cursor " + std::to_string(*image));
  }
};

TEST(SharedPtrFunction, CallsWithCopiesOfTheValuesTakenWhenBound) {
  auto manager = std::make_shared<Manager>();
  const std::weak_ptr<Manager> weakManager = manager;
  auto delegate = std::make_shared<FrameBufferDelegate>();

  std::string area = "Session State Change";
  char text[16];
  std::strcpy(text, "connected");
  auto image = std::make_shared<int>(7);
  const std::weak_ptr<int> watchImage = image;

  // Everything after the member pointer is bound now, while the target object is passed only when
  // the call is made, as in resize(delegate).
  const auto resize = thread::bindMember(&FrameBufferDelegate::desktopResized, weakManager, 3,
                                         std::uint32_t{1920}, std::uint32_t{1080});
  // The int 30 is bound for a std::uint32_t level, and the char buffer for a std::string. The
  // buffer's current text, "connected", is what the log call records later.
  const auto log = thread::bindMember(&FrameBufferDelegate::log, weakManager, 3, area, 30, text);
  const auto cursor = thread::bindMember(&FrameBufferDelegate::cursor, weakManager, 3, image);
  area = "changed";
  std::strcpy(text, "overwritten");  // a character buffer is copied, not pointed to
  image.reset();
  EXPECT_FALSE(watchImage.expired());  // the bound call keeps it alive

  resize(delegate);
  log(delegate);
  cursor(delegate);
  log(delegate);  // calling does not consume the values
  EXPECT_EQ(delegate->calls,
            (std::vector<std::string>{"3: 1920x1080", "3 Session State Change 30 connected",
                                      "cursor 7", "3 Session State Change 30 connected"}));
}

TEST(SharedPtrFunction, AMemberOfTheBaseDispatchesThroughTheTargetsClass) {
  auto delegate = std::make_shared<FrameBufferDelegate>();
  std::shared_ptr<SessionDelegate> asBase = delegate;
  // The member pointer names the base's virtual function, so calling with a derived or a base
  // pointer both reach the override.
  const auto ended =
      thread::bindMember(&SessionDelegate::sessionDidEnd, std::weak_ptr<Manager>(), 9);
  ended(delegate);
  ended(asBase);
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"frame buffer 9", "frame buffer 9"}));
}

TEST(WeakRunnableFunction, CallsALiveTargetOnceAndSkipsAGoneOneSilently) {
  auto delegate = std::make_shared<SessionDelegate>();
  // The target is given as a strong pointer but held weakly, so run calls sessionDidEnd only while
  // the delegate still exists.
  auto runnable = thread::makeWeakRunnableFunction(delegate, &SessionDelegate::sessionDidEnd,
                                                   std::weak_ptr<Manager>(), 4);
  runnable->run();
  EXPECT_EQ(delegate->calls, (std::vector<std::string>{"base 4 gone"}));

  auto gone = std::make_shared<SessionDelegate>();
  const std::weak_ptr<SessionDelegate> watch = gone;
  std::shared_ptr<thread::Runnable> late = thread::makeWeakRunnableFunction(
      gone, &SessionDelegate::sessionDidEnd, std::weak_ptr<Manager>(), 5);
  gone.reset();
  EXPECT_TRUE(watch.expired());  // posting the call did not keep the target alive
  // Stderr is captured to show that skipping a gone target prints nothing, not merely that the
  // call is left out.
  testing::internal::CaptureStderr();
  late->run();
  EXPECT_EQ(testing::internal::GetCapturedStderr(), "");
}

TEST(WeakRunnableFunction, CallsAMemberWithoutArguments) {
  struct KeyProvider {
    void reportKey() { ++reports; }
    int reports = 0;
  };
  auto provider = std::make_shared<KeyProvider>();
  // With no bound arguments, run calls reportKey on the live provider exactly once.
  thread::makeWeakRunnableFunction(provider, &KeyProvider::reportKey)->run();
  EXPECT_EQ(provider->reports, 1);
}

TEST(WeakPtrFunctionCall, AnEmptyWeakPointerIsSkipped) {
  bool called = false;
  // The weak pointer is empty from the start, so the call finds no target and the lambda never
  // runs.
  const auto call = thread::makeWeakPtrFunctionCall(
      std::weak_ptr<SessionDelegate>(),
      [&](const std::shared_ptr<SessionDelegate>&) { called = true; });
  call();
  EXPECT_FALSE(called);
}

TEST(RunnableFunction, RunsItsFunctionObject) {
  int runs = 0;
  // The runnable keeps its function object, so each run calls it again: two runs give 2.
  auto runnable = thread::makeRunnableFunction([&runs] { ++runs; });
  runnable->run();
  runnable->run();
  EXPECT_EQ(runs, 2);
}

}  // namespace

}  // namespace weak_call_test
