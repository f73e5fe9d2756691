/*
 * Checks that viewer::encodingName gives the same name the engine's SDK returns for each listed
 * encoding number, after the SDK struct is zeroed and initialized.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>

#include "QovViewerSDK.h"
#include "session/EncodingName.h"

namespace {

TEST(EngineAgreement, EncodingNamesMatchTheEngines) {
  QovViewerSDK sdk;
  std::memset(&sdk, 0, sizeof sdk);
  ASSERT_EQ(QovViewerSDKInitialize(&sdk, sizeof sdk), 0);
  for (int32_t encoding : {0, 1, 2, 5, 15, 16, 21, 22}) {
    const char* engineName = sdk.QovViewerGetEncodingName(encoding);
    ASSERT_NE(engineName, nullptr) << encoding;
    EXPECT_EQ(viewer::encodingName(encoding), engineName) << encoding;
  }
}

}  // namespace
