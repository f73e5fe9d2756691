// The engine wrapper on the fake engine: the table's and the record's
// sizes, the record's fifteen slots, a failing initialise, each member
// reaching its entry with its arguments, the refusals made before an entry,
// and every engine text freed.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sdk/Viewer.h"
#include "sdk/ViewerDelegate.h"
#include "sdk/ViewerSDK.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "support/sdk/FakeEngine.h"
#include "util/Assertion.h"
#include "util/Exception.h"

namespace {

using support::EngineCall;
using support::FakeEngine;
using viewer::Viewer;
using viewer::ViewerSDK;

const QovPixelFormat kFormat32 = {32, 24, 0, 1, 255, 255, 255, 16, 8, 0};

// Records the size the wrapper passes to initialise, then forwards to the fake so the wrapper
// still gets a working table.
size_t gInitializeSize = 0;
QovViewerError initializeRecordingSize(QovViewerSDK* sdk, size_t size) {
  gInitializeSize = size;
  return FakeEngine::initialize(sdk, size);
}

// A non-null bearer entry for RegisterBearer to receive. It creates nothing.
QovBearer* someBearer(const char*, void*, QovBearerInterface*, size_t, const QovBearerSupportingAPI*,
                      size_t) {
  return nullptr;
}
// Non-null callbacks, so each refusal case below has exactly one bad argument.
void enabledCallback(QovViewer, void*, QovExtension, void*, int32_t) {}
void messageCallback(QovViewer, void*, QovExtension, void*, const unsigned char*, size_t) {}

class ViewerSDKTest : public ::testing::Test {
 protected:
  // Each call creates a fresh Viewer with its own buffer and records one Create in the fake
  // engine.
  std::shared_ptr<Viewer> makeViewer() {
    return sdk.viewerCreate(std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32),
                            &delegate);
  }
  // The entries recorded from `from` on.
  std::vector<EngineCall> entriesSince(size_t from) const {
    // Only records of kind Entry are kept, so other records between calls do not count as entries.
    std::vector<EngineCall> all = engine.calls(), out;
    for (size_t i = from; i < all.size(); ++i)
      if (all[i].kind == EngineCall::Entry) out.push_back(all[i]);
    return out;
  }

  // Members initialise in declaration order, so engine exists before sdk's constructor calls
  // FakeEngine::initialize.
  FakeEngine engine;
  ViewerSDK sdk{&FakeEngine::initialize};
  // The plain base delegate, so every callback keeps the base class's behaviour.
  viewer::ViewerDelegate delegate;
};

// The table is passed to initialise with sizeof(QovViewerSDK), and the whole callback record
// reaches Create. Fifteen of the 23 slots are filled: 0..4, 6, 8..13, 18, 19 and 22.
TEST_F(ViewerSDKTest, TheTableAndTheRecordGoWithTheirSizesAndFifteenSlotsAreFilled) {
  ViewerSDK recorded(&initializeRecordingSize);
  EXPECT_EQ(gInitializeSize, sizeof(QovViewerSDK));

  const QovViewerCallbacks& record = recorded.getCallbacks();
  void* slots[QOV_VIEWER_CALLBACKS_ENTRIES];
  // Reading the record as void* slots requires every slot to be pointer-sized, which the
  // static_assert checks through the total size.
  static_assert(sizeof slots == sizeof record, "the record is 23 pointer-sized slots");
  std::memcpy(slots, &record, sizeof slots);
  std::vector<int> filled;
  for (int i = 0; i < QOV_VIEWER_CALLBACKS_ENTRIES; ++i)
    if (slots[i] != nullptr) filled.push_back(i);
  EXPECT_EQ(filled, std::vector<int>({0, 1, 2, 3, 4, 6, 8, 9, 10, 11, 12, 13, 18, 19, 22}));

  std::shared_ptr<Viewer> v =
      recorded.viewerCreate(std::make_shared<viewer::ViewerNativeFrameBuffer>(kFormat32), &delegate);
  const std::vector<EngineCall> creates = engine.callsOf("Create");
  ASSERT_EQ(creates.size(), 1u);
  // Create gets a pointer, the record's size, and the buffer's format as the fake prints it.
  EXPECT_EQ(creates[0].args, "ptr, " + std::to_string(sizeof(QovViewerCallbacks)) +
                                 ", 32/24 le tc 255,255,255 16,8,0");
  ASSERT_NE(engine.lastViewer(), nullptr);
  const QovViewerCallbacks copied = engine.lastViewer()->callbacks();
  EXPECT_EQ(std::memcmp(&copied, &record, sizeof record), 0) << "the whole record reached it";
  // The handle given to the engine as context is the Viewer itself.
  EXPECT_EQ(engine.lastViewer()->context(), v.get()) << "the Viewer is every callback's context";
}

// A failing initialise makes the constructor throw util::Exception naming ViewerSDK, so no wrapper
// exists over an uninitialised table.
TEST_F(ViewerSDKTest, AnInitialiseThatFailsIsRefused) {
  engine.setInitializeResult(QovViewerErrorFailed);
  try {
    ViewerSDK failing(&FakeEngine::initialize);
    FAIL() << "constructed";
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getFunction(), "ViewerSDK");
  }
}

// A null buffer is refused before Create is reached. With the colour-map format the fake records
// the Create but keeps no viewer, and the wrapper throws util::Exception naming Viewer.
TEST_F(ViewerSDKTest, ViewerCreateRefusesAnEmptyBufferAndSurfacesAMissingViewer) {
  EXPECT_THROW(sdk.viewerCreate(nullptr, &delegate), util::Assertion);
  EXPECT_TRUE(engine.callsOf("Create").empty()) << "nothing created";

  const QovPixelFormat colourMap = {8, 8, 0, 0, 0, 0, 0, 0, 0, 0};
  try {
    sdk.viewerCreate(std::make_shared<viewer::ViewerNativeFrameBuffer>(colourMap), &delegate);
    FAIL() << "created";
  } catch (const util::Exception& e) {
    EXPECT_EQ(e.getFunction(), "Viewer");
  }
  EXPECT_EQ(engine.callsOf("Create").size(), 1u);
  EXPECT_TRUE(engine.viewers().empty());
}

TEST_F(ViewerSDKTest, EachMemberReachesItsEntryWithItsArguments) {
  struct Case {
    const char* entry;
    std::function<int32_t(Viewer&)> call;
    const char* args;
    int32_t result;
  };
  const QovPixelFormat rgb565 = {16, 16, 0, 1, 31, 63, 31, 11, 5, 0};
  QovExtension extension = nullptr;
  static int extensionTag = 0;
  // The address of a static int gives a non-null opaque handle that stays valid for the whole
  // test.
  const QovExtension someExtension = reinterpret_cast<QovExtension>(&extensionTag);
  // frameBufferUpdateRequest(x, y, w, h) reaches the engine as edges (x, y, x + w, y + h), so (10,
  // 20, 30, 40) becomes (10, 20, 40, 60). 30000 + 10000 = 40000 does not fit int16_t and becomes
  // 40000 - 65536 = -25536. The overload with a bool goes to RequestFrameBufferUpdate instead.
  // setSecretParameter uses the same SetParameter entry, and a list or text is passed with its
  // count.
  const Case cases[] = {
      {"SetNativeContext", [](Viewer& v) { return v.setNativeContext(&extensionTag); }, "ptr", 0},
      {"RegisterBearer", [](Viewer& v) { return v.registerBearer("PIPE", &someBearer); }, "PIPE",
       0},
      {"SetSecurityTypes", [](Viewer& v) { return v.setSecurityTypes({5, 13}); }, "5 13, 2", 0},
      {"SetSecurityTypes", [](Viewer& v) { return v.setSecurityTypes({}); }, "0", 0},
      {"SetParameter", [](Viewer& v) { return v.setParameter("Name", "value"); }, "Name, value",
       0},
      {"SetParameter",
       [](Viewer& v) { return v.setSecretParameter("RSAKeys", util::WipedString("0a1b")); },
       "RSAKeys, 0a1b", 0},
      {"SetPixelFormat", [rgb565](Viewer& v) { return v.setPixelFormat(rgb565); },
       "16/16 le tc 31,63,31 11,5,0", 0},
      {"ProcessCommandString", [](Viewer& v) { return v.processCommandString("qovcmd:v=1"); },
       "qovcmd:v=1", QovViewerErrorInvalidCommandString},
      {"Connect", [](Viewer& v) { return v.connect("host:1"); }, "host:1", 0},
      {"Listen", [](Viewer& v) { return v.listen(5901); }, "null, 5901", 0},
      {"Reset", [](Viewer& v) { return v.reset(), 0; }, "", 0},
      {"AsynchronousCredentialsResult",
       [](Viewer& v) {
         // The comma expression answers 0 after a void member, so every case fits the
         // int32_t-returning std::function.
         return v.asynchronousCredentialsResult(true, "ann", util::WipedString("pw")), 0;
       },
       "1, ann, pw", 0},
      {"AsynchronousVerifyServerIdentityResult",
       [](Viewer& v) { return v.asynchronousVerifyServerIdentityResult(true), 0; }, "1", 0},
      {"AsynchronousValidatePasswordResult",
       [](Viewer& v) { return v.asynchronousValidatePasswordResult(false), 0; }, "0", 0},
      {"SendKeyEvent", [](Viewer& v) { return v.sendKeyEvent(true, 0xFF0D), 0; }, "1, 65293", 0},
      {"SendPointerEvent", [](Viewer& v) { return v.sendPointerEvent(5, 640, 65535), 0; },
       "5, 640, 65535", 0},
      {"SendClientCutText", [](Viewer& v) { return v.sendClientCutText("hello"), 0; }, "hello, 5",
       0},
      {"EnableDisplayUpdates", [](Viewer& v) { return v.enableDisplayUpdates(false), 0; }, "0", 0},
      {"SendDeviceKeyEvent", [](Viewer& v) { return v.sendDeviceKeyEvent(7, -3, true), 0; },
       "7, -3, 1", 0},
      {"SendDeviceKeyOrKeyEvent", [](Viewer& v) { return v.sendDeviceKeyOrKeyEvent(false, 65), 0; },
       "0, 65", 0},
      {"FrameBufferRendered", [](Viewer& v) { return v.frameBufferRendered(), 0; }, "", 0},
      {"FrameBufferUpdateRequest",
       [](Viewer& v) { return v.frameBufferUpdateRequest(10, 20, 30, 40), 0; }, "(10, 20, 40, 60)",
       0},
      {"FrameBufferUpdateRequest",
       [](Viewer& v) { return v.frameBufferUpdateRequest(30000, 0, 10000, 1), 0; },
       "(30000, 0, -25536, 1)", 0},
      {"RequestFrameBufferUpdate",
       [](Viewer& v) { return v.frameBufferUpdateRequest(10, 20, 30, 40, true), 0; },
       "(10, 20, 40, 60), 1", 0},
      {"RequestFrameBufferUpdate",
       [](Viewer& v) { return v.frameBufferUpdateRequest(0, 0, 8, 8, false), 0; },
       "(0, 0, 8, 8), 0", 0},
      {"GetProperty", [](Viewer& v) { return v.getProperty(QovViewerPropertyLineSpeed); }, "6",
       4000},
      {"GetPixelFormat", [](Viewer& v) { return int32_t{v.getPixelFormat().bitsPerPixel}; }, "",
       0},
      {"RegisterExtension", [&extension](Viewer& v) { return v.registerExtension("a.b", &extension); },
       "a.b", QovViewerErrorNotImplemented},
      {"SendExtensionMessage",
       [someExtension](Viewer& v) { return v.sendExtensionMessage(someExtension, "xyz", 3); },
       "ptr, 3", QovViewerErrorNotImplemented},
  };
  // Set before the loop so GetProperty's case reads 4000 back.
  engine.setProperty(QovViewerPropertyLineSpeed, 4000);
  for (const Case& c : cases) {
    SCOPED_TRACE(std::string(c.entry) + " " + c.args);
    std::shared_ptr<Viewer> v = makeViewer();
    // Skips everything already recorded, including this Viewer's own Create.
    const size_t from = engine.calls().size();
    EXPECT_EQ(c.call(*v), c.result);
    std::vector<EngineCall> reached;
    for (const EngineCall& call : entriesSince(from))
      if (call.name == c.entry) reached.push_back(call);
    ASSERT_EQ(reached.size(), 1u);
    EXPECT_EQ(reached[0].args, c.args);
    // The entry must receive this case's Viewer handle, not an earlier one.
    EXPECT_EQ(reached[0].viewer, v->getQovViewer());
  }
}

// These members need no Viewer. The list opens with the constructor's SDKInitialize and then shows
// one entry per conversion call, in call order.
TEST_F(ViewerSDKTest, MembersWithoutAViewerReachTheirEntries) {
  EXPECT_EQ(ViewerSDK::getDefaultRSAKeyBits(), 2048);
  EXPECT_EQ(sdk.unicodeToKeysym('a'), 'a');
  EXPECT_EQ(sdk.unicodeToKeysym(0x4E2D), -1);
  EXPECT_EQ(sdk.keysymToUnicode(0x20AC), 0x20AC);
  EXPECT_EQ(sdk.platformUnicodeToKeysym('a'), -1);
  EXPECT_EQ(sdk.platformKeysymToUnicode(0x4E2D), 0x4E2D);
  EXPECT_EQ(engine.callNames(),
            std::vector<std::string>({"SDKInitialize", "UnicodeToKeysym", "UnicodeToKeysym", "KeysymToUnicode",
                                      "PlatformUnicodeToKeysym", "PlatformKeysymToUnicode"}));
}

// Each engine text the wrapper receives is copied and then freed once. Three frees come from the
// value, the property and the key. Lookups answering "" and the failed generation add none, no
// text stays outstanding, and no free targets a text the engine never handed out.
TEST_F(ViewerSDKTest, EngineTextsAreCopiedAndFreed) {
  std::shared_ptr<Viewer> v = makeViewer();
  ASSERT_EQ(v->setParameter("Known", "value"), 0);
  ASSERT_EQ(v->setParameter("Other", "x"), 0);
  EXPECT_EQ(v->getParameter("Known"), "value");
  EXPECT_EQ(v->getParameter("Unknown"), "");
  engine.setPropertyString(QovViewerPropertyServerSignature, "digest");
  EXPECT_EQ(v->getPropertyString(QovViewerPropertyServerSignature), "digest");
  EXPECT_EQ(v->getPropertyString(QovViewerPropertyConnectionClosedReason), "");
  EXPECT_EQ(v->getParameterNames(), std::vector<std::string>({"Known", "Other"}));
  EXPECT_EQ(sdk.generateRSAKeys(2048), util::WipedString(FakeEngine::kGeneratedKey));
  engine.setGenerateRSAKeysFails(true);
  EXPECT_TRUE(sdk.generateRSAKeys(2048).empty());
  EXPECT_EQ(engine.callsOf("FreeString").size(), 3u) << "the value, the property, the key";
  EXPECT_EQ(engine.outstandingStrings(), 0);
  EXPECT_EQ(engine.unknownFrees(), 0);
}

// Each null or zero argument throws util::Assertion in the wrapper before the named entry could
// record a call.
TEST_F(ViewerSDKTest, BadArgumentsAreRefusedBeforeTheEntry) {
  struct Case {
    const char* name;
    const char* entry;
    std::function<void(Viewer&)> call;
  };
  static int tag = 0;
  const QovExtension someExtension = reinterpret_cast<QovExtension>(&tag);
  const Case cases[] = {
      {"a null bearer entry", "RegisterBearer",
       [](Viewer& v) { v.registerBearer("PIPE", nullptr); }},
      {"a null extension out pointer", "RegisterExtension",
       [](Viewer& v) { v.registerExtension("a.b", nullptr); }},
      {"a null enabled callback", "RegisterExtension",
       [this](Viewer& v) {
         // e is only an out-parameter for the call that is expected to throw.
         QovExtension e;
         sdk.registerExtension(v, "a.b", nullptr, &messageCallback, &e);
       }},
      {"a null message callback", "RegisterExtension",
       [this](Viewer& v) {
         QovExtension e;
         sdk.registerExtension(v, "a.b", &enabledCallback, nullptr, &e);
       }},
      {"a message of length 0", "SendExtensionMessage",
       [someExtension](Viewer& v) { v.sendExtensionMessage(someExtension, "x", 0); }},
      {"a message without data", "SendExtensionMessage",
       [someExtension](Viewer& v) { v.sendExtensionMessage(someExtension, nullptr, 4); }},
      {"a message without an extension", "SendExtensionMessage",
       [this](Viewer& v) { sdk.sendExtensionMessage(v, nullptr, "x", 1); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    std::shared_ptr<Viewer> v = makeViewer();
    EXPECT_THROW(c.call(*v), util::Assertion);
    EXPECT_TRUE(engine.callsOf(c.entry).empty());
  }
}

}  // namespace
