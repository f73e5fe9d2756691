// Seeds of the text targets: settings as the parameters print them, pixel
// format names, and text in both encodings as the converters produce it.
#include <memory>
#include <string>
#include <vector>

#include "common/FuzzInput.h"
#include "plat/Unicode.h"
#include "seeds/SeedWriter.h"

QV_FUZZ_SEEDS(text_params) {
  const std::vector<std::string> texts = {"1",    "off",      "0x7fffffff",  "-12",    "0755",
                                          "High", "ff00aa",   "FF00AA80",    "rgb565", "bgr233",
                                          "pal8", "0a1b2c3d", "caf\xC3\xA9", ""};
  int i = 0;
  for (const std::string& text : texts) {
    fuzz::InputBuilder b;
    b.u32(static_cast<uint32_t>(-100)).u32(100000).append(text);
    out.seed("text-" + std::to_string(i++), b.bytes());
  }
}

QV_FUZZ_SEEDS(plat_unicode) {
  std::string latin1;
  for (int c = 1; c < 256; c += 7) latin1.push_back(static_cast<char>(c));
  char* end = nullptr;
  std::unique_ptr<char[]> utf8(
      plat::latin1ToUTF8(latin1.data(), latin1.data() + latin1.size(), &end));
  std::string wide;
  for (int cp : {0x41, 0x3B1, 0x20AC, 0x1F600, 0x10FFFF}) {
    char buf[8];
    char* cursor = buf;
    plat::encodeUTF8(cp, &cursor);
    wide.append(buf, cursor);
  }
  const std::vector<std::pair<uint32_t, std::string>> seeds = {
      {0xE9, latin1}, {0x1F600, std::string(utf8.get(), end)}, {0xD800, wide}, {0x110000, "plain"}};
  int i = 0;
  for (const auto& [cp, text] : seeds) {
    fuzz::InputBuilder b;
    b.u32(cp).append(text);
    out.seed("text-" + std::to_string(i++), b.bytes());
  }
}
