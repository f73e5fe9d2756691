/*
 * Checks the text forms of two enumerations: session states map to fixed names, with values around
 * the named range read as unknown, only two states count as final, and encodings with no name fall
 * back to their signed decimal value.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>

#include "session/EncodingName.h"
#include "session/SessionState.h"

namespace {

// Plain integers are cast into SessionState so the table can reach values the enum has no name
// for; 22 and INT32_MIN must both come back as "StateUnknown".
TEST(SessionState, Names) {
  const struct {
    int32_t value;
    const char* name;
  } cases[] = {
      {-1, "StateUnknown"},
      {0, "StateIdle"},
      {1, "StateIncomplete"},
      {2, "StatePreparingSecurity"},
      {3, "StatePreflight"},
      {4, "StateResolving"},
      {5, "StateResolved"},
      {6, "StateConnecting"},
      {7, "StateServerCredentialsReadStore"},
      {8, "StateServerCredentialsQuery"},
      {9, "StateServerCredentialsQueryChanged"},
      {10, "StateServerCredentialsQueryExists"},
      {11, "StateServerCredentialsAccept"},
      {12, "StateAuthenticationReadStore"},
      {13, "StateAuthenticationQuery"},
      {14, "StateAuthenticating"},
      {15, "StateSecurityNegotiated"},
      {16, "StatePreparingDesktop"},
      {17, "StateConnected"},
      {18, "StateReconnecting"},
      {19, "StateDisconnecting"},
      {20, "StateDisconnected"},
      {21, "StateError"},
      {22, "StateUnknown"},
      {INT32_MIN, "StateUnknown"},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(viewer::sessionStateName(static_cast<viewer::SessionState>(c.value)), c.name)
        << c.value;
  }
}

TEST(SessionState, OnlyDisconnectedAndErrorAreFinal) {
  // The loop runs from -1 to 22, so the values just outside the named range must also be
  // non-final.
  for (int32_t value = -1; value <= 22; ++value) {
    EXPECT_EQ(viewer::isFinalSessionState(static_cast<viewer::SessionState>(value)),
              value == 20 || value == 21)
        << value;
  }
}

TEST(EncodingName, NamedAndDecimal) {
  const struct {
    int32_t encoding;
    const char* name;
  } cases[] = {
      {0, "Raw"},   {1, "CopyRect"}, {2, "RRE"},     {5, "Hextile"},
      {15, "TRLE"}, {16, "ZRLE"},    {21, "JPEG"},   {22, "JRLE"},
      {3, "3"},     {7, "7"},        {-239, "-239"}, {INT32_MIN, "-2147483648"},
  };
  // INT32_MIN has no positive counterpart, so "-2147483648" checks that the decimal fallback
  // prints the most negative 32-bit value in full.
  for (const auto& c : cases) EXPECT_EQ(viewer::encodingName(c.encoding), c.name) << c.encoding;
}

}  // namespace
