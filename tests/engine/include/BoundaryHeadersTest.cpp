// The C and C++ views of the boundary headers agree, and the table sizes
// count pointer-sized entries.
#include <gtest/gtest.h>

#include <cstddef>

#include "QovBearer.h"
#include "QovViewerSDK.h"

extern "C" {
// These are defined in BoundaryHeaders.c, which compiles the same headers as C. The extern "C"
// block keeps the names unmangled so the linker finds them.
size_t cBearerInterfaceSize(void);
size_t cSupportingApiSize(void);
size_t cConnectionPropertyOffset(void);
size_t cNativeContextOffset(void);
int cViewerErrorBadPort(void);
int cBearerErrorConfigurationInvalid(void);
}

namespace {

// One function pointer is the unit for the sizes and offsets below. With 8-byte pointers, the
// 13-entry interface table is 104 bytes and GetConnectionProperty sits at 72.
constexpr size_t kEntry = sizeof(void (*)(void));

TEST(BoundaryHeaders, CAndCppSeeTheSameLayout) {
  EXPECT_EQ(cBearerInterfaceSize(), sizeof(QovBearerInterface));
  EXPECT_EQ(cSupportingApiSize(), sizeof(QovBearerSupportingAPI));
  EXPECT_EQ(cConnectionPropertyOffset(), offsetof(QovBearerInterface, GetConnectionProperty));
  EXPECT_EQ(cNativeContextOffset(), offsetof(QovBearerSupportingAPI, GetNativeContext));
  EXPECT_EQ(cViewerErrorBadPort(), QovViewerErrorBadPort);
  EXPECT_EQ(cBearerErrorConfigurationInvalid(), QovBearerErrorConfigurationInvalid);
}

TEST(BoundaryHeaders, TablesArePointerSizedEntries) {
  EXPECT_EQ(QOV_BEARER_INTERFACE_SIZE, 13 * kEntry);
  EXPECT_EQ(QOV_BEARER_SUPPORTING_SIZE, 17 * kEntry);
  EXPECT_EQ(offsetof(QovBearerInterface, GetConnectionProperty), 9 * kEntry);
  EXPECT_EQ(offsetof(QovBearerInterface, ResetActivity), 12 * kEntry);
  // Reserved6 at entry 6 shows that reserved slots take a full pointer-sized entry like any
  // callable one.
  EXPECT_EQ(offsetof(QovBearerSupportingAPI, Reserved6), 6 * kEntry);
  EXPECT_EQ(offsetof(QovBearerSupportingAPI, GetNativeContext), 16 * kEntry);
}

}  // namespace
