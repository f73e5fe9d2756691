// The viewer's own state while no viewer thread runs: the callback record
// it keeps, security types, bearer registry and configuration, native
// context, invalid region, parameters, properties, the alpha mask, errors
// and the establishment timer.
#include "viewersdk/viewer/QovViewerImplBase.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "ViewerRig.h"
#include "bearers/cache/BearerCache.h"
#include "crypto/RsaPrivateKey.h"
#include "plat/BinToHex.h"
#include "plat/TimerManager.h"
#include "rdr/MemOutStream.h"
#include "rdr/Random.h"
#include "support/keys/KeyCache.h"
#include "support/plat/ManualClock.h"
#include "support/viewersdk/TestApplication.h"

// Its own namespace: the program's sources compile as one unit, where a
// sibling source's helpers may share these names.
namespace qov_viewer_impl_base_test {

namespace {

using rig::FakeConnection;
using rig::TestViewer;
using support::TestApplication;

// One entry of the callback record; the sizes below are whole or partial multiples of it.
constexpr size_t kWord = QOV_VIEWER_ENTRY_SIZE;

// Takes ownership of a new[] string, frees it, and returns its text, or "<null>" when the pointer
// is null.
std::string take(char* text) {
  std::unique_ptr<char[]> owned(text);
  return owned ? std::string(owned.get()) : std::string("<null>");
}

// Two distinct entry points let the registry tests tell which registration a name kept.
QovBearer* bearerEntry(const char*, void*, QovBearerInterface*, size_t,
                       const QovBearerSupportingAPI*, size_t) {
  return nullptr;
}
QovBearer* otherBearerEntry(const char*, void*, QovBearerInterface*, size_t,
                            const QovBearerSupportingAPI*, size_t) {
  return nullptr;
}

// ---- The callback record ------------------------------------------------

TEST(ViewerCallbackRecord, KeepsTheWholeEntriesTheDeclaredSizeCovers) {
  // The viewer keeps only the entries the declared size covers in full and zeroes the rest: 14
  // words plus 2 bytes keeps 14, twelve and a half words keeps 12, and 24 words keeps the 23 the
  // record holds.
  struct Case {
    const char* what;
    size_t size;
    size_t entries;
  };
  const Case cases[] = {
      {"size 0", 0, 0},
      {"14 entries", 14 * kWord, 14},
      {"14 entries and 2 bytes of the next", 14 * kWord + 2, 14},
      {"12 entries and half of the unlock callback", 12 * kWord + kWord / 2, 12},
      {"all 23 entries", 23 * kWord, 23},
      {"a longer, newer record", 24 * kWord, 23},
  };
  // Every word of the source, reserved ones included, holds a distinct
  // non-null pattern.
  std::vector<uintptr_t> source(24);
  // Distinct non-null patterns, so any word copied to the wrong slot, or left out, shows up.
  for (size_t i = 0; i < source.size(); ++i) source[i] = 0x1000 + 0x10 * i;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer viewer(reinterpret_cast<const QovViewerCallbacks*>(source.data()), c.size);
    uintptr_t kept[23];
    // The comparison is word by word, so the record must be exactly 23 words.
    static_assert(sizeof kept == sizeof(QovViewerCallbacks), "23 words");
    std::memcpy(kept, &viewer.callbacks(), sizeof kept);
    for (size_t i = 0; i < 23; ++i)
      EXPECT_EQ(kept[i], i < c.entries ? source[i] : 0u) << "entry " << i;
  }
}

TEST(ViewerCallbackRecord, NullRecordKeepsNothing) {
  // A null record with a full size leaves every entry zero.
  TestViewer viewer(nullptr, sizeof(QovViewerCallbacks));
  QovViewerCallbacks none = {};
  EXPECT_EQ(std::memcmp(&viewer.callbacks(), &none, sizeof none), 0);
}

// ---- Security types -----------------------------------------------------

TEST(ViewerSecurityTypes, ListIsReplacedInOrderOrRefusedWhole) {
  // Each case first replaces this default with {2, 1}, so a refused list can be seen to change
  // nothing.
  const std::vector<int32_t> defaults = {129, 5, 13, 130, 6, 14, 2, 1};
  struct Case {
    const char* what;
    std::vector<int32_t> given;
    QovViewerError result;
    std::vector<int32_t> after;  // starting from {2, 1}
  };
  // Count 0 restores the default list; a single unknown or zero type refuses the whole list, which
  // stays {2, 1}.
  const Case cases[] = {
      {"every allowed type, in the order given",
       {1, 2, 5, 6, 13, 14, 129, 130},
       0,
       {1, 2, 5, 6, 13, 14, 129, 130}},
      {"one type", {13}, 0, {13}},
      {"count 0 restores the default", {}, 0, defaults},
      {"an unknown type refuses the whole list", {1, 16}, QovViewerErrorInvalidParameter, {2, 1}},
      {"type 0", {0}, QovViewerErrorInvalidParameter, {2, 1}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    TestViewer viewer(nullptr, 0);
    EXPECT_EQ(viewer.securityTypes(), defaults) << "a new viewer offers the default list";
    const int32_t start[] = {2, 1};
    ASSERT_EQ(viewer.setSecurityTypes(start, 2), 0);
    EXPECT_EQ(viewer.setSecurityTypes(c.given.data(), static_cast<int32_t>(c.given.size())),
              c.result);
    EXPECT_EQ(viewer.securityTypes(), c.after);
  }
}

TEST(ViewerSecurityTypes, BadCountsAreRefused) {
  TestViewer viewer(nullptr, 0);
  const int32_t one[] = {1};
  // A negative count, or null types with a positive count, is refused; null with count 0 is
  // accepted.
  EXPECT_EQ(viewer.setSecurityTypes(one, -1), QovViewerErrorInvalidParameter);
  EXPECT_EQ(viewer.setSecurityTypes(nullptr, 2), QovViewerErrorInvalidParameter);
  EXPECT_EQ(viewer.setSecurityTypes(nullptr, 0), 0);
}

// ---- Bearers --------------------------------------------------------------

TEST(ViewerBearerRegistry, FirstRegistrationOfANameStays) {
  // A second registration of "PIPE" reports 0, but the first entry stays; lookups match names
  // exactly.
  TestViewer viewer(nullptr, 0);
  EXPECT_EQ(viewer.registerBearer("PIPE", bearerEntry), 0);
  EXPECT_EQ(viewer.registerBearer("PIPE", otherBearerEntry), 0);
  EXPECT_EQ(viewer.findRegisteredBearer("PIPE"), &bearerEntry);
  EXPECT_EQ(viewer.findRegisteredBearer("pipe"), nullptr) << "names are exact";
  EXPECT_EQ(viewer.findRegisteredBearer("OTHER"), nullptr);

  // A null entry still claims the name: the later registration gets QovViewerErrorAlreadyExists,
  // and the lookup stays null.
  EXPECT_EQ(viewer.registerBearer("EMPTY", nullptr), 0);
  EXPECT_EQ(viewer.registerBearer("EMPTY", bearerEntry), QovViewerErrorAlreadyExists);
  EXPECT_EQ(viewer.findRegisteredBearer("EMPTY"), nullptr);

  // A null name is refused.
  EXPECT_EQ(viewer.registerBearer(nullptr, bearerEntry), QovViewerErrorInvalidParameter);
}

TEST(ViewerBearerConfiguration, ValuesAreSetReplacedAndErased) {
  TestViewer viewer(nullptr, 0);
  // Copies the block and frees it through the bearer cache's singleton; a null block reads as
  // "<null>".
  auto read = [&](const char* type) {
    char* block = viewer.getBearerConfiguration(type);
    if (!block) return std::string("<null>");
    std::string value(block);
    qovviewersdk::BearerCache::instance().free(block);
    return value;
  };
  EXPECT_EQ(read("NACL_TCP"), "<null>");
  EXPECT_EQ(viewer.setBearerConfiguration("NACL_TCP", "proxy=1"), 0);
  EXPECT_EQ(read("NACL_TCP"), "proxy=1");
  // An empty value is stored as empty, while a null value erases the entry.
  EXPECT_EQ(viewer.setBearerConfiguration("NACL_TCP", ""), 0);
  EXPECT_EQ(read("NACL_TCP"), "");
  EXPECT_EQ(viewer.setBearerConfiguration("NACL_TCP", nullptr), 0);
  EXPECT_EQ(read("NACL_TCP"), "<null>") << "a null value erases";
  // An empty or null bearer type is refused, and reading with a null type gives null.
  EXPECT_EQ(viewer.setBearerConfiguration("", "x"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(viewer.setBearerConfiguration(nullptr, "x"), QovViewerErrorInvalidParameter);
  EXPECT_EQ(read(nullptr), "<null>");
}

// ---- Native context -------------------------------------------------------

TEST(ViewerNativeContext, IsSetOnceAndReadInBothCodeFamilies) {
  // The context is read through two calls that answer in viewer error codes and bearer error codes
  // respectively.
  TestViewer viewer(nullptr, 0);
  int first = 0, second = 0;
  void* out = &second;
  // Before any context is set, reading fails and writes null through the out-pointer.
  EXPECT_EQ(viewer.readNativeContext(&out), QovViewerErrorFailed);
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(viewer.getNativeContext(&out), QovBearerErrorFailed);
  EXPECT_EQ(viewer.getNativeContext(nullptr), QovBearerErrorInvalidParameter);
  EXPECT_EQ(viewer.readNativeContext(nullptr), QovViewerErrorInvalidParameter);

  EXPECT_EQ(viewer.setNativeContext(nullptr), QovViewerErrorInvalidParameter);
  // Only the first non-null context is kept; a second set fails and leaves the first in place.
  EXPECT_EQ(viewer.setNativeContext(&first), 0);
  EXPECT_EQ(viewer.setNativeContext(&second), QovViewerErrorFailed);
  EXPECT_EQ(viewer.readNativeContext(&out), 0);
  EXPECT_EQ(out, &first);
  out = nullptr;
  EXPECT_EQ(viewer.getNativeContext(&out), QovBearerErrorNone);
  EXPECT_EQ(out, &first);
}

// ---- Invalid region -------------------------------------------------------

TEST(ViewerInvalidRegion, GrowsOnlyWhenTrackedAndStaysIn16Bits) {
  // Each case adds rectangles under one tracking mode, then checks how many rectangles the region
  // holds and what its extents are.
  struct Case {
    const char* mode;
    plat::Rect drawn;
    int rects;
    rfb::RegionBox extents;
  };
  const Case cases[] = {
      {"none", plat::Rect(0, 0, 10, 10), 0, {0, 0, 0, 0}},
      // "bounding" reports only the extents: the region is kept as that box.
      {"bounding", plat::Rect(0, 0, 10, 10), 1, {0, 0, 30, 30}},
      {"full", plat::Rect(0, 0, 10, 10), 2, {0, 0, 30, 30}},
      {"bounding", plat::Rect(-40000, 5, 40000, 70000), 1, {-32768, 5, 32767, 32767}},
  };
  // For example, "full" keeps (0,0,10,10) and (20,20,30,30) as two rectangles, while "bounding"
  // keeps the single box (0,0,30,30).
  for (const Case& c : cases) {
    SCOPED_TRACE(c.mode);
    TestViewer viewer(nullptr, 0);
    ASSERT_EQ(viewer.setParameterText("InvalidRegionTracking", c.mode), 0);
    viewer.addInvalidRectangle(c.drawn);
    // The second rectangle is added only for the 10-wide cases, so the clamping case draws a
    // single rectangle, whose -40000, 40000 and 70000 are cut to -32768 and 32767.
    if (c.drawn.width() == 10) viewer.addInvalidRectangle(plat::Rect(20, 20, 30, 30));
    const rfb::Region& region = viewer.invalidRegion();
    EXPECT_EQ(region.isEmpty() ? 0 : region.numRects(), c.rects);
    if (c.rects) {
      EXPECT_TRUE(region.extents() == c.extents);
    }
  }
}

// "full" unites its rectangles lazily; whatever the order and however the
// mode changes within the update, the region read is the plain union (or,
// after "bounding", a box covering it).
TEST(ViewerInvalidRegion, FullTrackingEqualsThePlainUnion) {
  // Forty rows of 8-pixel squares, alternate ones in each row, 800 in all, so no two share an edge
  // and the union stays many rectangles.
  std::vector<plat::Rect> drawn;
  for (int y = 0; y < 40; ++y)
    for (int x = (y % 2); x < 40; x += 2) drawn.push_back(plat::Rect::fromXYWH(x * 8, y * 8, 8, 8));
  // One tall rectangle runs past the 16-bit range in both x and y.
  drawn.push_back(plat::Rect(-40000, 0, 4, 70000));
  // A fixed seed keeps the shuffled order the same on every run.
  std::mt19937 random(7);
  std::shuffle(drawn.begin(), drawn.end(), random);
  rfb::Region expected;
  // The expected region is built by plain union, one rectangle at a time.
  for (const plat::Rect& r : drawn) expected.assignUnion(expected, rfb::Region(r));

  TestViewer viewer(nullptr, 0);
  ASSERT_EQ(viewer.setParameterText("InvalidRegionTracking", "full"), 0);
  for (size_t i = 0; i < drawn.size(); ++i) {
    viewer.addInvalidRectangle(drawn[i]);
    if (i == drawn.size() / 2) viewer.invalidRegion();  // unites what came so far
  }
  EXPECT_TRUE(viewer.invalidRegion().equals(expected));

  // After switching to "bounding", one more rectangle yields a single box covering everything,
  // with the clamped left edge -32768 and bottom 32767.
  ASSERT_EQ(viewer.setParameterText("InvalidRegionTracking", "bounding"), 0);
  viewer.addInvalidRectangle(plat::Rect(600, 600, 610, 610));
  const rfb::Region& box = viewer.invalidRegion();
  EXPECT_EQ(box.numRects(), 1);
  EXPECT_TRUE(box.extents() == (rfb::RegionBox{-32768, 0, 610, 32767}));
}

// ---- Parameters -----------------------------------------------------------

TEST(ViewerParametersByName, TextIsReadBackExceptThePrivateKey) {
  // Names match without regard to case, the private key reads back as "<secret>" in any spelling,
  // an unknown name gives null, and tracking defaults to "none".
  TestViewer viewer(nullptr, 0);
  struct Case {
    const char* name;
    std::string value;
  };
  const Case cases[] = {
      {"KeyDownDelay", "375"},           {"keydowndelay", "375"}, {"RSAKeys", "<secret>"},
      {"rsakeys", "<secret>"},           {"RSAKEYS", "<secret>"}, {"NoSuchParameter", "<null>"},
      {"InvalidRegionTracking", "none"},
  };
  for (const Case& c : cases) EXPECT_EQ(take(viewer.getParameterText(c.name)), c.value) << c.name;
  EXPECT_EQ(viewer.getParameterText(nullptr), nullptr);
}

// Each refused set answers QovViewerErrorInvalidParameter and keeps the earlier value:
// KeyDownDelay stays 100, the JPEG quality keeps its default of 75, and SelectDesktop stays empty.
TEST(ViewerParametersByName, RefusedSetsAnswerInvalidParameterAndKeepTheValue) {
  TestViewer viewer(nullptr, 0);
  struct Case {
    const char* name;
    const char* value;
    QovViewerError result;
  };
  const Case cases[] = {
      {"KeyDownDelay", "100", 0},
      {nullptr, "1", QovViewerErrorInvalidParameter},
      {"KeyDownDelay", nullptr, QovViewerErrorInvalidParameter},
      {"NoSuchParameter", "1", QovViewerErrorInvalidParameter},
      {"EncodingJPEGQuality", "101", QovViewerErrorInvalidParameter},
      {"SelectDesktop", "\xff\xfe", QovViewerErrorInvalidParameter},  // not UTF-8
      {"Log", "Bearer:3x", QovViewerErrorInvalidParameter},
  };
  for (const Case& c : cases)
    EXPECT_EQ(viewer.setParameterText(c.name, c.value), c.result)
        << (c.name ? c.name : "null") << " = " << (c.value ? c.value : "null");
  EXPECT_EQ(take(viewer.getParameterText("KeyDownDelay")), "100");
  EXPECT_EQ(take(viewer.getParameterText("EncodingJPEGQuality")), "75");
  EXPECT_EQ(take(viewer.getParameterText("SelectDesktop")), "");
}

TEST(ViewerParametersByName, ChangesAreLoggedWithTheKeyMasked) {
  // The test application supplies the callbacks and context through which log lines reach it.
  TestApplication app;
  const QovViewerCallbacks record = app.callbacks();
  TestViewer viewer(&record, sizeof record);
  viewer.setContext(app.context());
  // The log setting is changed first and the log is cleared, so only the two later changes are
  // compared.
  ASSERT_EQ(viewer.setParameterText("Log", "*:100"), 0);
  app.clear();
  ASSERT_EQ(viewer.setParameterText("KeyDownDelay", "50"), 0);
  ASSERT_EQ(viewer.setParameterText("RSAKeys", "00ff"), 0);
  // Ordinary values are logged in quotes; the key is logged as <secret> without quotes.
  EXPECT_EQ(app.logTexts(),
            (std::vector<std::string>{"parameter value changed:", "  KeyDownDelay = \"50\"",
                                      "parameter value changed:", "  RSAKeys = <secret>"}));
}

// ---- Properties -------------------------------------------------------------

TEST(ViewerProperties, ComeFromTheViewerOrItsConnection) {
  // Each property is read first with no connection and then with the fake attached; the values
  // that change come from the fake, and the unknown keys 12 and -1 read 0 either way.
  TestViewer viewer(nullptr, 0);
  FakeConnection connection;
  struct Case {
    QovViewerProperty key;
    int32_t without;
    int32_t with;
  };
  const Case cases[] = {
      {QovViewerPropertyRunning, 0, 0},
      {QovViewerPropertyInputAllowed, 0, 1001},
      {QovViewerPropertyProtocolMajorVersion, 0, 1002},
      {QovViewerPropertyLineSpeed, 0, 1006},
      {QovViewerPropertySecurityType, 0, 1007},
      {QovViewerPropertyLastEncoding, 0, 1008},
      {QovViewerPropertyDisplayUpdatesEnabled, 1, 1},
      {QovViewerPropertyDesktopLeft, 0, 1013},
      {QovViewerPropertyPointerMode, 1, 1015},
      {QovViewerPropertySessionProgress, 0, 0},
      {QovViewerPropertyConnectionClosedFlag, 0, 0},
      {QovViewerPropertyBearerError, 0, 0},
      {QovViewerPropertyNoConnection, 1, 0},
      {12, 0, 0},
      {-1, 0, 0},
  };
  for (const Case& c : cases) EXPECT_EQ(viewer.getProperty(c.key), c.without) << c.key;
  viewer.setConnection(&connection);
  for (const Case& c : cases) EXPECT_EQ(viewer.getProperty(c.key), c.with) << c.key;

  // String properties also come from the connection; an unknown key gives null, and detaching the
  // connection makes the desktop name null again.
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyDesktopName)), "text 28");
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyServerSignature)), "a9-99-3e-36");
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyBearerName)), "text 20");
  EXPECT_EQ(take(viewer.getPropertyString(13)), "<null>");
  viewer.setConnection(nullptr);
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyDesktopName)), "<null>");
}

// The close reason, the flag and the bearer error are kept on the viewer itself, with no
// connection attached; the refused-connection bearer error reads as 5.
TEST(ViewerProperties, ConnectionCloseReasonAndFlagOutliveTheSession) {
  TestViewer viewer(nullptr, 0);
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyConnectionClosedReason)), "<null>");
  viewer.setConnectionClosed("Server stopped", true);
  viewer.setBearerError(QovBearerErrorConnectionRefused);
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyConnectionClosedReason)),
            "Server stopped");
  EXPECT_EQ(viewer.getProperty(QovViewerPropertyConnectionClosedFlag), 1);
  EXPECT_EQ(viewer.getProperty(QovViewerPropertyBearerError), 5);
}

TEST(ViewerProperties, ClientKeyTextsComeFromTheStoredKey) {
  TestViewer viewer(nullptr, 0);
  // With nothing stored, and with stored bytes that hold no key, the public-key text is null.
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyClientPublicKey)), "<null>");
  ASSERT_EQ(viewer.setParameterText("RSAKeys", "0102"), 0);
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyClientPublicKey)), "<null>")
      << "bytes that hold no key";

  // The random source is initialised before any key work.
  rdr::impl::Random::initialise();
  crypto::RsaPrivateKey key;
  // A cached 1024-bit private key, written out in its stored form and then set as hex text through
  // the RSAKeys parameter.
  const std::vector<uint8_t> form = support::cachedRsaPrivateForm("viewer-client", 1024);
  key.readStoredKey(form.data(), form.size());
  rdr::MemOutStream stored;
  stored.setWipe(true);
  key.writePrivateKey(stored);
  std::unique_ptr<char[]> hex(plat::binToHex(static_cast<int>(stored.length()), stored.data()));
  ASSERT_EQ(viewer.setParameterText("RSAKeys", hex.get()), 0);
  rdr::MemOutStream publicForm;
  key.writePublicKey(publicForm);
  std::unique_ptr<char[]> publicHex(
      plat::binToHex(static_cast<int>(publicForm.length()), publicForm.data()));
  // The public-key property must equal the hex of the same key's public form.
  EXPECT_EQ(take(viewer.getPropertyString(QovViewerPropertyClientPublicKey)), publicHex.get());
  const std::string digest = take(viewer.getPropertyString(QovViewerPropertyClientKeyDigest));
  // Only the digest's length, 23 characters, is fixed by the test.
  EXPECT_EQ(digest.size(), 23u) << digest;
}

// ---- Alpha mask -------------------------------------------------------------

TEST(ViewerAlphaMask, ValidMasksAreKeptInvalidOnesRefused) {
  // A refused mask leaves the format's alpha fields as they were before the call.
  struct Case {
    uint16_t max;
    uint8_t shift;
    QovViewerError result;
    bool hasMask;
  };
  const Case cases[] = {
      {0, 0, 0, false},
      {255, 24, 0, true},
      {254, 24, QovViewerErrorInvalidParameter, false},  // successor not a power of two
      {0, 3, QovViewerErrorInvalidParameter, false},
      {255, 0, QovViewerErrorInvalidParameter, false},  // overlaps the blue channel
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(std::to_string(c.max) + "/" + std::to_string(c.shift));
    TestViewer viewer(nullptr, 0);
    const rfb::PixelFormat before = viewer.frameBufferFormat();
    EXPECT_EQ(viewer.setFrameBufferAlphaMask(c.max, c.shift), c.result);
    EXPECT_EQ(viewer.hasAlphaMask(), c.hasMask);
    const bool refused = c.result != 0;
    EXPECT_EQ(viewer.frameBufferFormat().alphaMax, refused ? before.alphaMax : c.max);
    EXPECT_EQ(viewer.frameBufferFormat().alphaShift, refused ? before.alphaShift : c.shift);
  }
  // A refused mask leaves the format's channels as the last valid mask
  // made them: (255, 0) would set every blue bit of every pixel drawn.
  TestViewer viewer(nullptr, 0);
  ASSERT_EQ(viewer.setFrameBufferAlphaMask(255, 24), 0);
  EXPECT_EQ(viewer.setFrameBufferAlphaMask(255, 0), QovViewerErrorInvalidParameter);
  EXPECT_EQ(viewer.frameBufferFormat().alphaMax, 255);
  EXPECT_EQ(viewer.frameBufferFormat().alphaShift, 24);
  EXPECT_TRUE(viewer.hasAlphaMask());
  // Clearing the mask with (0, 0) succeeds; a mask at shift 8 is then refused, leaving alphaMax at
  // 0 and no mask.
  ASSERT_EQ(viewer.setFrameBufferAlphaMask(0, 0), 0);
  EXPECT_EQ(viewer.setFrameBufferAlphaMask(255, 8), QovViewerErrorInvalidParameter);
  EXPECT_EQ(viewer.frameBufferFormat().alphaMax, 0) << "no channel set into green";
  EXPECT_FALSE(viewer.hasAlphaMask());
}

// ---- Errors -----------------------------------------------------------------

TEST(ViewerErrors, FirstErrorWinsAndIsLoggedByName) {
  // The first error recorded is the one reported; with none recorded, a line notes the early call
  // and 9 is reported; the unknown code 10 is logged as unnamed.
  struct Case {
    std::vector<QovViewerError> recorded;
    QovViewerError reported;
    std::vector<std::string> lines;
  };
  const Case cases[] = {
      {{11, 9}, 11, {"reporting error 11 (QovViewerErrorReset)"}},
      {{},
       9,
       {"invokeErrorCallback() called before setError()",
        "reporting error 9 (QovViewerErrorDisconnected)"}},
      {{10},
       10,
       {"unknown error code in logError()", "reporting error 10 (QovViewerError<unnamed>)"}},
  };
  for (const Case& c : cases) {
    TestApplication app;
    const QovViewerCallbacks record = app.callbacks();
    TestViewer viewer(&record, sizeof record);
    viewer.setContext(app.context());
    // Logging is configured before the errors are recorded, and the log is cleared afterwards, so
    // only lines from logError() and invokeErrorCallback() are compared.
    ASSERT_EQ(viewer.setParameterText("Log", "*:0"), 0);
    for (QovViewerError e : c.recorded) viewer.setError(e);
    app.clear();
    viewer.logError();
    viewer.invokeErrorCallback();
    EXPECT_EQ(app.logTexts(), c.lines);
    // The error callback receives the reported code, which the test application records as "error
    // error=" followed by the number.
    EXPECT_EQ(app.lines(TestApplication::kError),
              std::vector<std::string>{"error error=" + std::to_string(c.reported)});
  }
}

// Codes 1 and 13 count as handled and record error 28; codes 2 and 111 are not handled and record
// nothing.
TEST(ViewerErrors, PermissionErrorsAreHandled) {
  struct Case {
    int err;
    bool handled;
    QovViewerError recorded;
  };
  const Case cases[] = {{1, true, 28}, {13, true, 28}, {2, false, 0}, {111, false, 0}};
  for (const Case& c : cases) {
    TestViewer viewer(nullptr, 0);
    EXPECT_EQ(viewer.handleSystemException(plat::SystemException("open", c.err)), c.handled);
    EXPECT_EQ(viewer.error(), c.recorded);
  }
  // An error already recorded is kept, even though the exception is handled.
  TestViewer viewer(nullptr, 0);
  viewer.setError(QovViewerErrorReset);
  EXPECT_TRUE(viewer.handleSystemException(plat::SystemException("open", 13)))
      << "handled even with an error recorded";
  EXPECT_EQ(viewer.error(), QovViewerErrorReset);
}

// The timer manager runs on a manual clock, so the 1000 ms timer fires exactly when the clock has
// moved 1000 ms: nothing at 999, TimedOut thrown at 1000.
TEST(ViewerEstablishmentTimer, ExpiryTimesTheSessionOut) {
  support::ManualClock clock;
  plat::TimerManager timers(nullptr, &clock);
  TestViewer viewer(nullptr, 0);
  viewer.startEstablishmentTimer(1000);
  EXPECT_TRUE(viewer.establishmentTimerStarted());
  clock.advanceMs(999);
  EXPECT_NO_THROW(timers.processTimers());
  clock.advanceMs(1);
  EXPECT_THROW(timers.processTimers(), plat::TimedOut);
  // A timer other than the establishment timer is not reported as expired.
  plat::Timer other(&viewer);
  EXPECT_FALSE(viewer.timerExpired(&other));
}

}  // namespace

}  // namespace qov_viewer_impl_base_test
