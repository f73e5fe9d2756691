// The text the application hands the engine's function table on a viewer
// that is not connected: parameter names and values (the viewer's own
// parameter set, its log filter text among them), parameter reads, bearer
// configurations and application extension names, each through the real
// entry and the control message it posts.
//
// Input: steps to the end, each a U8 kind (mod 4):
//   0  U8 name choice (0: a counted name of the fuzzer's, else that
//      parameter of the viewer's list, mod its length), counted value
//   1  counted name read back
//   2  counted bearer name, counted configuration
//   3  counted extension name
// Texts are cut at their first NUL, as the entries receive C strings.
//
// Checked: every entry answers 0 or 23; a value the viewer accepts reads
// back as text (a secret as "<secret>") that is accepted again and then
// reads back the same; an
// extension name is registered exactly when it is a valid name not
// registered before.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "QovViewerSDK.h"
#include "common/FuzzCheck.h"
#include "common/FuzzInput.h"
#include "common/QuietLogger.h"
#include "viewersdk/viewer/QovExtensionImpl.h"

namespace {

const QovViewerSDK& table() {
  static QovViewerSDK sdk;
  static const bool ready = QovViewerSDKInitialize(&sdk, sizeof sdk) == QovViewerErrorNone;
  FUZZ_CHECK(ready);
  return sdk;
}

void dropLog(QovViewer, void*, const char*, int32_t, const char*) {}
void onEnabled(QovViewer, void*, QovExtension, void*, int32_t) {}
void onMessage(QovViewer, void*, QovExtension, void*, const unsigned char*, size_t) {}

std::string text(fuzz::FuzzInput& in) {
  const fuzz::Bytes b = in.counted();
  const std::string s(b.begin(), b.end());
  return s.substr(0, s.find('\0'));
}

// The parameter's value as text; *known false when the viewer gives none.
std::string read(QovViewer v, const std::string& name, bool* known = nullptr) {
  const QovViewerSDK& t = table();
  char* value = t.QovViewerGetParameter(v, name.c_str());
  if (known) *known = value != nullptr;
  const std::string result = value ? value : "";
  t.QovViewerFreeString(value);
  return result;
}

bool answered(QovViewerError e) {
  return e == QovViewerErrorNone || e == QovViewerErrorInvalidParameter;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  fuzz::QuietLogger::install();
  const QovViewerSDK& t = table();
  QovViewerCallbacks callbacks = {};
  callbacks.logCallback = dropLog;
  QovPixelFormat format = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};
  QovViewer v = t.QovViewerCreate(&callbacks, sizeof callbacks, &format);
  FUZZ_CHECK(v != nullptr);

  std::vector<std::string> names;
  QovViewerParameterIterator iterator = {};
  while (const char* name = t.QovViewerIterateParameterNames(v, &iterator, sizeof iterator))
    names.push_back(name);
  FUZZ_CHECK(!names.empty());

  std::set<std::string> extensions;
  fuzz::FuzzInput in(data, size);
  while (in.left() > 0) {
    switch (in.u8() % 4) {
      case 0: {
        const uint8_t choice = in.u8();
        const std::string name = choice == 0 ? text(in) : names[choice % names.size()];
        const std::string value = text(in);
        const QovViewerError e = t.QovViewerSetParameter(v, name.c_str(), value.c_str());
        FUZZ_CHECK(answered(e));
        if (e != QovViewerErrorNone) break;
        bool known = false;
        const std::string printed = read(v, name, &known);
        FUZZ_CHECK(known);
        if (printed == "<secret>") break;  // secrets never read back
        FUZZ_CHECK(t.QovViewerSetParameter(v, name.c_str(), printed.c_str()) == QovViewerErrorNone);
        FUZZ_CHECK(read(v, name, &known) == printed && known);
        break;
      }
      case 1:
        read(v, text(in));
        break;
      case 2: {
        const std::string name = text(in);
        const std::string value = text(in);
        FUZZ_CHECK(answered(t.QovViewerSetBearerConfiguration(v, name.c_str(), value.c_str())));
        break;
      }
      default: {
        const std::string name = text(in);
        QovExtension extension = nullptr;
        const QovViewerError e =
            t.QovViewerRegisterExtension(v, name.c_str(), onEnabled, onMessage, &extension);
        const bool expected =
            QovExtensionImpl::isValidName(name.c_str()) && extensions.insert(name).second;
        FUZZ_CHECK((e == QovViewerErrorNone) == expected);
        FUZZ_CHECK((extension != nullptr) == expected);
        break;
      }
    }
  }
  t.QovViewerDestroy(v);
  return 0;
}
