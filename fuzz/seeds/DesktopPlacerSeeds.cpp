// Seeds of the desktop placer's target: the module's size callback, the
// name inside other callbacks, a response, and cut and odd sizes.
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "seeds/SeedWriter.h"

QV_FUZZ_SEEDS(host_desktop_placer) {
  const std::vector<std::vector<std::string>> seeds = {
      {R"({"args":[1920,1080],"name":"onSizeChanged","type":"callback"})"},
      {R"({"args":[320,240],"name":"onSizeChanged","type":"callback"})",
       R"({"args":["onSizeChanged",2],"name":"onLog","type":"callback"})",
       R"({"id":3,"result":"onSizeChanged","type":"response"})"},
      {R"({"args":[0,16777216],"name":"onSizeChanged","type":"callback"})",
       R"({"args":[7],"name":"onSizeChanged","type":"callback"})",
       R"({"args":[640,480],"name":"onSizeChanged","type":"callb)"},
  };
  const unsigned sizes[][2] = {{1920, 1080}, {1000, 650}, {1, 65535}};
  int i = 0;
  for (const auto& messages : seeds) {
    fuzz::InputBuilder b;
    b.u16(sizes[i][0]).u16(sizes[i][1]);
    for (const std::string& m : messages) b.counted(fuzz::Bytes(m.begin(), m.end()));
    out.seed("messages-" + std::to_string(i++), b.bytes());
  }
}
