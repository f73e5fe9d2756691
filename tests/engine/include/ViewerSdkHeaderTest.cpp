// The viewer boundary header: every table entry and callback slot sits at
// its number of pointer-sized words, the records have the field order both
// sides rely on, and C and C++ agree on all of it.
#include <gtest/gtest.h>

#include <cstddef>
#include <cstdint>
#include <type_traits>
#include <vector>

#include "QovViewerSDK.h"
#include "engine/include/ViewerSdkHeaderC.h"

namespace {

// Pointer size, the width of every table entry and callback slot.
constexpr size_t P = sizeof(void*);

// One row per .def line: its declared number, the offset C++ computes for that member, and its
// name for SCOPED_TRACE.
struct Slot {
  int n;
  size_t offset;
  const char* name;
};

TEST(ViewerSdkHeader, EntryNSitsAfterTheHeaderAtNPointers) {
// The .def file expands into one Slot initializer per entry. Comparing each n with its index
// checks that the listed order matches the numbering.
#define QOV_ENTRY(n, member) {n, offsetof(QovViewerSDK, member), #member},
  const std::vector<Slot> entries = {
#include "engine/include/ViewerSdkEntries.def"
  };
#undef QOV_ENTRY
  ASSERT_EQ(entries.size(), 64u);
  for (size_t i = 0; i < entries.size(); ++i) {
    const Slot& e = entries[i];
    SCOPED_TRACE(e.name);
    EXPECT_EQ(e.n, static_cast<int>(i));
    // Entries start after the 16-byte reserved header, so with 8-byte pointers entry 36 sits at 16
    // + 36*8 = 304.
    EXPECT_EQ(e.offset, 16 + e.n * P);
    // The C translation unit must report the same offset, which shows that C and C++ lay the table
    // out alike.
    EXPECT_EQ(cViewerEntryOffset(e.n), e.offset);
  }
  EXPECT_EQ(offsetof(QovViewerSDK, reserved), 0u);
  EXPECT_EQ(sizeof(QovViewerSDK::reserved), 16u);
  // With 8-byte pointers, 64 entries after the header give 16 + 64*8 = 528 bytes.
  EXPECT_EQ(sizeof(QovViewerSDK), 16 + 64 * P);
  EXPECT_EQ(QOV_VIEWER_SDK_SIZE, sizeof(QovViewerSDK));
  // The header's own offset macro must agree with offsetof for a named entry.
  EXPECT_EQ(QOV_VIEWER_SDK_ENTRY_OFFSET(36),
            offsetof(QovViewerSDK, QovViewerRequestFrameBufferUpdate));
}

TEST(ViewerSdkHeader, CallbackSlotNSitsAtNPointers) {
#define QOV_SLOT(n, member) {n, offsetof(QovViewerCallbacks, member), #member},
  const std::vector<Slot> slots = {
#include "engine/include/ViewerSdkCallbacks.def"
  };
#undef QOV_SLOT
  ASSERT_EQ(slots.size(), 23u);
  for (size_t i = 0; i < slots.size(); ++i) {
    const Slot& s = slots[i];
    SCOPED_TRACE(s.name);
    EXPECT_EQ(s.n, static_cast<int>(i));
    // The callback record has no header, so slot n starts at n pointers; with 8-byte pointers slot
    // 22 sits at 176.
    EXPECT_EQ(s.offset, s.n * P);
    EXPECT_EQ(cViewerCallbackOffset(s.n), s.offset);
  }
  EXPECT_EQ(sizeof(QovViewerCallbacks), 23 * P);
  EXPECT_EQ(QOV_VIEWER_CALLBACKS_SIZE, sizeof(QovViewerCallbacks));
}

TEST(ViewerSdkHeader, RecordsHaveTheirFieldsInOrderInCAndCpp) {
  // Zero-initialized so that any field cViewerLayout fails to set reads 0 and fails its case.
  CViewerLayout c{};
  cViewerLayout(&c);
  struct Case {
    const char* what;
    size_t fromC;
    size_t fromCpp;
    size_t expected;
  };
  // Each row compares the C and C++ views with one fixed value. The cursor size rounds P + 12 up
  // to a multiple of P: with 8-byte pointers, 20 becomes (20 + 7) / 8 * 8 = 24.
  const Case cases[] = {
      {"table size", c.sdk, sizeof(QovViewerSDK), 16 + 64 * P},
      {"callbacks size", c.callbacks, sizeof(QovViewerCallbacks), 23 * P},
      // 13 bytes of fields without gaps, then one byte that rounds the
      // record to its 16-bit alignment.
      {"pixel format size", c.pixelFormat, sizeof(QovPixelFormat), 14},
      {"pixel format redMax", c.pixelFormatRedMax, offsetof(QovPixelFormat, redMax), 4},
      {"pixel format blueShift", c.pixelFormatBlueShift, offsetof(QovPixelFormat, blueShift), 12},
      {"rectangle size", c.rectangle, sizeof(QovRectangle), 8},
      {"rectangle bottom", c.rectangleBottom, offsetof(QovRectangle, bottom), 6},
      {"touch descriptor size", c.touchDescriptor, sizeof(QovTouchDescriptor), 6},
      {"cursor stride", c.cursorStride, offsetof(QovViewerCursor, stride), P},
      {"cursor width", c.cursorWidth, offsetof(QovViewerCursor, width), P + 4},
      {"cursor height", c.cursorHeight, offsetof(QovViewerCursor, height), P + 6},
      {"cursor hotSpotX", c.cursorHotSpotX, offsetof(QovViewerCursor, hotSpotX), P + 8},
      {"cursor hotSpotY", c.cursorHotSpotY, offsetof(QovViewerCursor, hotSpotY), P + 10},
      {"cursor size", c.cursor, sizeof(QovViewerCursor), (P + 12 + P - 1) / P * P},
      {"iterator size", c.iterator, sizeof(QovViewerParameterIterator), 2 * P},
      {"iterator current", c.iteratorCurrent, offsetof(QovViewerParameterIterator, current), P},
  };
  for (const Case& k : cases) {
    SCOPED_TRACE(k.what);
    EXPECT_EQ(k.fromC, k.expected);
    EXPECT_EQ(k.fromCpp, k.expected);
  }
}

// The points where the two sides' descriptions differ, settled in the
// header: checked at compile time.
TEST(ViewerSdkHeader, SettledSignatures) {
  // These are compile-time checks, so a signature that drifts fails the build instead of the test
  // run.
  static_assert(std::is_same<decltype(QovViewerSDK::QovViewerConnect),
                             QovViewerError (*)(QovViewer, const char*)>::value);
  static_assert(std::is_same<decltype(QovViewerSDK::QovViewerListen),
                             QovViewerError (*)(QovViewer, void*, uint16_t)>::value);
  static_assert(std::is_same<decltype(QovViewerSDK::QovViewerRequestFrameBufferUpdate),
                             void (*)(QovViewer, const QovRectangle*, int32_t)>::value);
  static_assert(std::is_same<decltype(QovViewerSDK::QovViewerSendDeviceKeyEvent),
                             void (*)(QovViewer, uint8_t, int32_t, uint8_t)>::value);
  static_assert(std::is_same<QovViewerLockRectangleExCallback,
                             void* (*)(QovViewer, void*, const QovRectangle*, int32_t*,
                                       QovViewerLockRectangleReason)>::value);
  static_assert(std::is_same<QovViewerCredentialsCallback,
                             void (*)(QovViewer, void*, int32_t, int32_t)>::value);
  static_assert(std::is_same<decltype(QovViewerCursor::width), uint16_t>::value);
  static_assert(std::is_same<decltype(QovViewerCursor::hotSpotX), int16_t>::value);
  static_assert(std::is_same<QovViewerLockRectangleReason, int32_t>::value);
  EXPECT_EQ(QovViewerLockRectangleReasonResize, 1);
  EXPECT_EQ(QovViewerLockRectangleReasonUpdate, 2);
}

// Records what lockFromCpp was given; the test passes gLockCall's address as the callback context.
struct LockCall {
  QovViewer viewer = nullptr;
  QovRectangle area{};
  QovViewerLockRectangleReason reason = 0;
};
LockCall gLockCall;
// The pixel store the lock callback returns, so the test can compare the returned pointer by
// identity.
uint32_t gPixels[16];

// A C++ lock callback reached from C through cLockForUpdate. It treats context as a LockCall*,
// copies the rectangle by value and reports a 16-byte stride.
void* lockFromCpp(QovViewer viewer, void* context, const QovRectangle* area, int32_t* strideBytes,
                  QovViewerLockRectangleReason reason) {
  LockCall* call = static_cast<LockCall*>(context);
  call->viewer = viewer;
  call->area = *area;
  call->reason = reason;
  *strideBytes = 16;
  return gPixels;
}

TEST(ViewerSdkHeader, CallbacksCrossBetweenCAndCpp) {
  QovViewerCallbacks callbacks{};
  // Never dereferenced here: any distinct pointer serves as the handle the callbacks should pass
  // through unchanged.
  QovViewer viewer = reinterpret_cast<QovViewer>(&callbacks);
  int context = 0;

  cInstallLogCallback(&callbacks);
  ASSERT_NE(callbacks.logCallback, nullptr);
  // Calls the C callback from C++. The C side keeps the pointers, so the checks below see the same
  // context address and literal strings.
  callbacks.logCallback(viewer, &context, "SDKConnection", 30, "hello");
  EXPECT_EQ(cLoggedContext(), &context);
  EXPECT_STREQ(cLoggedCategory(), "SDKConnection");
  EXPECT_EQ(cLoggedLevel(), 30);
  EXPECT_STREQ(cLoggedText(), "hello");

  callbacks.lockRectangleExCallback = lockFromCpp;
  const QovRectangle area = {-2, 3, 400, 5};
  int32_t stride = 0;
  // cLockForUpdate calls lockFromCpp through the record with reason Update, which is 2. The
  // returned pointer, the stride and the captured fields must all survive the crossing.
  EXPECT_EQ(cLockForUpdate(&callbacks, viewer, &gLockCall, &area, &stride), gPixels);
  EXPECT_EQ(stride, 16);
  EXPECT_EQ(gLockCall.viewer, viewer);
  EXPECT_EQ(gLockCall.area.left, -2);
  EXPECT_EQ(gLockCall.area.right, 400);
  EXPECT_EQ(gLockCall.reason, QovViewerLockRectangleReasonUpdate);
}

}  // namespace
