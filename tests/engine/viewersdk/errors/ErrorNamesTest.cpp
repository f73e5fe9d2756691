// The printed names of QovViewerError codes.
#include "viewersdk/errors/ErrorNames.h"

#include <gtest/gtest.h>

#include <climits>
#include <string>

namespace {

using qovviewersdk::viewerErrorName;

// Samples codes from the start to the end of the range.
TEST(ViewerErrorNames, NamedCodes) {
  struct Case {
    QovViewerError code;
    const char* name;
  };
  const Case cases[] = {
      {QovViewerErrorNone, "None"},
      {QovViewerErrorServerIdentityVerificationFailed, "ServerIdentityVerificationFailed"},
      {QovViewerErrorInvalidParameter, "InvalidParameter"},
      {QovViewerErrorReserved1, "Reserved1"},
      {QovViewerErrorNotAnRFBServer, "NotAnRFBServer"},
      {QovViewerErrorBearerConfigurationInvalid, "BearerConfigurationInvalid"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.code);
    // Stops on a missing name, so strcmp is never handed a null.
    ASSERT_NE(viewerErrorName(c.code), nullptr);
    EXPECT_STREQ(viewerErrorName(c.code), c.name);
  }
}

TEST(ViewerErrorNames, ReservedAndOutOfRangeCodesHaveNoName) {
  // 10, 15, 22, 41 and 42 lie inside 0 to 47. The rest lie outside it, down to INT_MIN and up to
  // INT_MAX.
  for (QovViewerError code : {10, 15, 22, 41, 42, -1, 48, INT_MIN, INT_MAX}) {
    SCOPED_TRACE(code);
    EXPECT_EQ(viewerErrorName(code), nullptr);
  }
}

TEST(ViewerErrorNames, EveryOtherCodeUpTo47IsNamed) {
  int named = 0;
  for (QovViewerError code = 0; code <= 47; ++code) {
    const char* name = viewerErrorName(code);
    if (!name) continue;
    ++named;
    EXPECT_FALSE(std::string(name).empty()) << code;
  }
  // 0 to 47 is 48 codes; less the five unnamed codes listed above, 43 are named.
  EXPECT_EQ(named, 48 - 5);
}

}  // namespace
