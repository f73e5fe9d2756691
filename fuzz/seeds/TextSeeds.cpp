// Seeds of the text targets: settings as the parameters print them (also
// the engine viewer's own), pixel format names, and text in both encodings
// as the converters produce it.
#include <memory>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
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

// Every parameter of a new viewer set to the value it prints, through the
// engine's table, then a name read back, a bearer configuration and an
// extension name.
QV_FUZZ_SEEDS(sdk_table) {
  QovViewerSDK t;
  if (QovViewerSDKInitialize(&t, sizeof t) != QovViewerErrorNone) return;
  QovViewerCallbacks callbacks = {};
  QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  QovViewer v = t.QovViewerCreate(&callbacks, sizeof callbacks, &format);
  std::vector<std::string> names;
  QovViewerParameterIterator iterator = {};
  while (const char* name = t.QovViewerIterateParameterNames(v, &iterator, sizeof iterator))
    names.push_back(name);
  fuzz::InputBuilder all;
  for (size_t i = 0; i < names.size(); ++i) {
    char* value = t.QovViewerGetParameter(v, names[i].c_str());
    const std::string text = value ? value : "";
    t.QovViewerFreeString(value);
    const fuzz::Bytes textBytes(text.begin(), text.end());
    const fuzz::Bytes nameBytes(names[i].begin(), names[i].end());
    fuzz::InputBuilder one;
    one.u8(0).u8(0).counted(nameBytes).counted(textBytes);
    out.seed("parameter-" + names[i], one.bytes());
    // Index i + 1 of the list in the combined seed: choice 0 is a name.
    all.u8(0).u8(static_cast<uint32_t>(i + 1)).counted(textBytes).u8(1).counted(nameBytes);
  }
  t.QovViewerDestroy(v);
  const std::string bearer = "NACL_TCP", configuration = "{\"timeout\": 5}", extension = "test.ext";
  all.u8(2).counted(fuzz::Bytes(bearer.begin(), bearer.end()));
  all.counted(fuzz::Bytes(configuration.begin(), configuration.end()));
  all.u8(3).counted(fuzz::Bytes(extension.begin(), extension.end()));
  out.seed("all", all.bytes());
}
