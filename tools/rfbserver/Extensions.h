// Named extensions of the 4.x dialect: the message numbers, the extension
// names, and the payloads of each built-in extension (what follows the
// name in extension message 18), big-endian:
//   server to client  "EncodingList"           U32 count; count x S32 encoding
//                     "RelPtrCtrl"             U8 enabled (0 off, other on)
//                     "DesktopName"            U8 n; n bytes of the name
//   client to server  "EncoderConfig"          U16 encoding; U16 parameter; U32 value
//                     "ServerSideScaling"      U8 1; U8 1; U32 first; U32 second; U32 flag
//                     "WatchdogConfiguration"  U8 1; U8 1; U32 ping interval; U32 ping count
//                     "RelPtr"                 U8 button mask; S16 dx; S16 dy
// Stateless functions; safe from any thread.
#ifndef RFBSERVER_EXTENSIONS_H
#define RFBSERVER_EXTENSIONS_H

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace rfbserver {

namespace msg4 {
// Server to client.
constexpr int kSetColourMapEntries = 1;
constexpr int kBell = 2;
constexpr int kServerCutText = 3;
constexpr int kFramebufferUpdateStart = 4;
constexpr int kFramebufferUpdateEnd = 5;
constexpr int kServerInit = 16;
// Client to server (0 to 6 as in 3.x).
constexpr int kClientInit = 16;
// Both directions.
constexpr int kExtensionState = 17;
constexpr int kExtensionMessage = 18;
constexpr int kConnClose = 19;
constexpr int kSync = 20;
// Bit 15 of a server message type marks a rectangle; the low 15 bits are
// its encoding.
constexpr int kRectangleFlag = 0x8000;
}  // namespace msg4

namespace ext {
constexpr const char* kEncodingList = "EncodingList";
constexpr const char* kEncoderConfig = "EncoderConfig";
constexpr const char* kServerSideScaling = "ServerSideScaling";
constexpr const char* kWatchdogConfiguration = "WatchdogConfiguration";
constexpr const char* kRelPtrCtrl = "RelPtrCtrl";
constexpr const char* kDesktopName = "DesktopName";
constexpr const char* kRelPtr = "RelPtr";
}  // namespace ext

struct EncoderConfig {
  uint16_t encoding = 0;
  uint16_t parameter = 0;
  uint32_t value = 0;
};

struct SetScaling {
  uint8_t lead0 = 0, lead1 = 0;  // always 1 and 1 from a conforming client
  uint32_t first = 0, second = 0, flag = 0;
};

struct ConfigurePing {
  uint8_t lead0 = 0, lead1 = 0;  // always 1 and 1 from a conforming client
  uint32_t interval = 0, count = 0;
};

struct RelativePointer {
  uint8_t buttonMask = 0;
  int16_t dx = 0, dy = 0;
};

class Extensions {
 public:
  // Server-to-client payloads. count, when given, is announced in place of
  // the list's length (for error tests).
  static std::vector<uint8_t> encodingList(const std::vector<int32_t>& encodings,
                                           std::optional<uint32_t> count = {});
  static std::vector<uint8_t> relPtrCtrl(uint8_t enabled);
  // The name is cut to 255 bytes.
  static std::vector<uint8_t> desktopName(const std::string& name);

  // Client-to-server payloads; nullopt when the size is not the exact one.
  static std::optional<EncoderConfig> parseEncoderConfig(const std::vector<uint8_t>& p);
  static std::optional<SetScaling> parseSetScaling(const std::vector<uint8_t>& p);
  static std::optional<ConfigurePing> parseConfigurePing(const std::vector<uint8_t>& p);
  static std::optional<RelativePointer> parseRelPtr(const std::vector<uint8_t>& p);

  // Whole 4.x message bodies (type included, not framed). Names and
  // reasons are cut to 255 bytes.
  static std::vector<uint8_t> stateMessage(const std::string& name, bool enabled);
  static std::vector<uint8_t> extensionMessage(const std::string& name,
                                               const std::vector<uint8_t>& payload);
  static std::vector<uint8_t> connCloseMessage(const std::string& reason, bool flag);
  static std::vector<uint8_t> syncMessage(uint32_t id, bool ack);
};

}  // namespace rfbserver

#endif  // RFBSERVER_EXTENSIONS_H
