#include "host/DesktopPlacer.h"

#include <gtest/gtest.h>

#include <json/json.h>

#include <string>

#include "messages/CallbackMessage.h"
#include "messages/JsonPoster.h"
#include "messages/MessageSender.h"

namespace {

// The text the module posts for a callback, as its poster writes it.
std::string callbackText(const std::string& name, const Json::Value& args) {
  struct Kept : nacl::MessageSender {
    void postMessage(const std::string& text) override { this->text = text; }
    std::string text;
  } kept;
  nacl::CallbackMessage message;
  message.setName(name);
  for (const Json::Value& a : args) message.addArgument(a);
  nacl::JsonPoster(&kept).send(message.toJson());
  return kept.text;
}

Json::Value pair(Json::Value a, Json::Value b) {
  Json::Value v(Json::arrayValue);
  v.append(a);
  v.append(b);
  return v;
}

std::string placed(const web::FramePlacement& p) {
  return std::to_string(p.x) + "," + std::to_string(p.y) + " " + std::to_string(p.width) + "x" +
         std::to_string(p.height) + " of " + std::to_string(p.desktopWidth) + "x" +
         std::to_string(p.desktopHeight);
}

// What the placer learns from each kind of message, seen through where it
// then places a 200 x 100 surface. Only the module's own size callback
// counts; anything else leaves the last size known.
TEST(DesktopPlacer, LearnsTheDesktopOnlyFromTheModulesSizeCallback) {
  const struct {
    const char* what;
    pp::Var message;
    const char* want;  // after a first size of 100 x 100
  } cases[] = {
      {"a new size", pp::Var(callbackText("onSizeChanged", pair(400, 100))), "0,25 200x50 of 400x100"},
      {"another callback", pp::Var(callbackText("onLog", pair(400, 100))), "50,0 100x100 of 100x100"},
      {"the name in a log line",
       pp::Var(callbackText("onLog", pair("onSizeChanged", 5))), "50,0 100x100 of 100x100"},
      {"a response", pp::Var(R"({"type":"response","id":1,"result":"onSizeChanged"})"),
       "50,0 100x100 of 100x100"},
      {"not JSON", pp::Var(R"({"type":"callback","name":"onSizeChanged","args":[4)"),
       "50,0 100x100 of 100x100"},
      {"a side of 0", pp::Var(callbackText("onSizeChanged", pair(0, 100))), "50,0 100x100 of 100x100"},
      {"a negative side", pp::Var(callbackText("onSizeChanged", pair(-4, 100))),
       "50,0 100x100 of 100x100"},
      {"a side past the copy's limit",
       pp::Var(callbackText("onSizeChanged", pair(1 << 24, 100))), "50,0 100x100 of 100x100"},
      {"a side that is text", pp::Var(callbackText("onSizeChanged", pair("400", 100))),
       "50,0 100x100 of 100x100"},
      {"one argument", pp::Var(R"({"type":"callback","name":"onSizeChanged","args":[400]})"),
       "50,0 100x100 of 100x100"},
      {"not a string", pp::Var(7), "50,0 100x100 of 100x100"},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    host::DesktopPlacer placer;
    placer.posted(pp::Var(callbackText("onSizeChanged", pair(100, 100))));
    placer.posted(c.message);
    EXPECT_EQ(placed(placer.place(pp::Size(200, 100))), c.want);
  }
}

// Where the desktop lies: unknown until the module says, the painter's
// placement once known (word for word at its own size, scaled and centred
// otherwise), and unknown again for a new instance.
TEST(DesktopPlacer, PlacesEachSurfaceAsThePainterDoes) {
  host::DesktopPlacer placer;
  EXPECT_EQ(placed(placer.place(pp::Size(320, 240))), "0,0 0x0 of 0x0");
  placer.posted(pp::Var(callbackText("onSizeChanged", pair(320, 240))));
  const struct {
    int w, h;
    const char* want;
  } sizes[] = {
      {320, 240, "0,0 320x240 of 320x240"},
      {1000, 650, "67,0 866x650 of 320x240"},
      {563, 869, "0,223 563x422 of 320x240"},
      {160, 120, "0,0 160x120 of 320x240"},
      {1, 1, "0,0 1x0 of 320x240"},
      {0, 10, "0,0 0x0 of 0x0"},
  };
  for (const auto& s : sizes) {
    SCOPED_TRACE(testing::Message() << s.w << "x" << s.h);
    EXPECT_EQ(placed(placer.place(pp::Size(s.w, s.h))), s.want);
  }
  placer.instanceMade();
  EXPECT_EQ(placed(placer.place(pp::Size(320, 240))), "0,0 0x0 of 0x0");
}

}  // namespace
