/*
 * Checks, for every code in a table, the bearer error's printable name and the viewer error it
 * maps to, both from the bare code and from a BearerException built on that code. Codes without a
 * name of their own (21, 25, negative codes, large codes and INT32_MIN) print "<bearer-defined>"
 * and map to 9. The exception's message joins the operation, the name and the decimal code.
 */
#include "bearers/errors/BearerException.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <string>

namespace {

using qovviewersdk::bearerErrorName;
using qovviewersdk::bearerErrorToViewerError;
using qovviewersdk::BearerException;

struct CodeCase {
  QovBearerError code;
  const char* name;
  QovViewerError viewerError;
};

// Several codes share a viewer error: 12, 13 and 15 all map to 17, and 11 and 19 both map to 27.
const CodeCase kCodes[] = {
    {0, "None", 0},
    {1, "NameLookupFailure", 1},
    {2, "NetworkUnreachable", 2},
    {3, "HostUnreachable", 3},
    {4, "ConnectionTimedOut", 4},
    {5, "ConnectionRefused", 5},
    {6, "Disconnected", 9},
    {7, "AddressInUse", 13},
    {8, "InvalidCommandString", 18},
    {9, "PermissionDenied", 28},
    {10, "AuthenticationFailed", 31},
    {11, "Failed", 27},
    {12, "DataRelayProtocolError", 17},
    {13, "InvalidMessage", 17},
    {14, "UnknownDataRelaySessionId", 19},
    {15, "InvalidResponseToChallenge", 17},
    {16, "DataRelayChannelTimeout", 20},
    {17, "USBNotConnected", 32},
    {18, "UnderlyingLibraryNotFound", 33},
    {19, "BufferTooSmall", 27},
    {20, "BadPort", 44},
    // Reserved: a printable name, reported as a lost connection.
    {21, "<bearer-defined>", 9},
    {22, "InvalidParameter", 23},
    {23, "ConfigurationNotProvided", 46},
    {24, "ConfigurationInvalid", 47},
    {25, "<bearer-defined>", 9},
    {-1, "<bearer-defined>", 9},
    {0x10001, "<bearer-defined>", 9},
    {0x10002, "<bearer-defined>", 9},
    {INT32_MIN, "<bearer-defined>", 9},
};

TEST(BearerErrors, EveryCodeHasANameAndAViewerError) {
  for (const CodeCase& c : kCodes) {
    SCOPED_TRACE(c.code);
    EXPECT_STREQ(bearerErrorName(c.code), c.name);
    EXPECT_EQ(bearerErrorToViewerError(c.code), c.viewerError);
    // The message is "operation: Name (code)". For example, code 5 with "read" gives "read:
    // ConnectionRefused (5)", and INT32_MIN prints with its minus sign through std::to_string.
    const BearerException e("read", c.code);
    EXPECT_EQ(e.error, c.code);
    EXPECT_EQ(bearerErrorToViewerError(e), c.viewerError);
    EXPECT_EQ(std::string(e.what()),
              std::string("read: ") + c.name + " (" + std::to_string(c.code) + ")");
  }
}

TEST(BearerErrors, MessageNamesTheOperation) {
  EXPECT_STREQ(BearerException("onConnectEndCallback", 5).what(),
               "onConnectEndCallback: ConnectionRefused (5)");
}

}  // namespace
