// A test-server session that also speaks this system's 4.x dialect and the
// RA2 family of security types, on top of the 3.x session.
//
// With a 4.x version offered, the client's 4.0 or 4.1 answer switches the
// session to framed messages in both directions after the security result:
// 16-bit message types, ClientInit 16 and ServerInit 16 after the
// extension announcements (17), one message per rectangle between
// FramebufferUpdateStart (4) and FramebufferUpdateEnd (5), extension
// messages by name (18), ConnClose (19) and Sync (20), with line-speed
// pings answered. With a 3.x version it behaves as the 3.x session.
//
// Security types 5, 6, 129, 130 (RA2: user name and password follow the
// key exchange) and 13, 14 (RA2Rev: the passphrase exchange follows) run
// the RA2 key exchange and install its sealed streams; the even ("ne")
// types go back to the plain streams when their second phase is over. The
// sealed wire has its own shaping sink (wire()), so splits and cuts can
// act on the encrypted bytes while output() still shapes the plaintext.
//
// Thread rule as for ServerSession: one thread drives it; the logs may be
// read from any thread.
#ifndef RFBSERVER_SERVERSESSION4_H
#define RFBSERVER_SERVERSESSION4_H

#include <cstdint>
#include <memory>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include "rfbserver/ClientMessage4.h"
#include "rfbserver/Extensions.h"
#include "rfbserver/Framing.h"
#include "rfbserver/LineSpeed.h"
#include "rfbserver/Ra2Handshake.h"
#include "rfbserver/ServerSession.h"

namespace rfbserver {

struct Dialect4Config {
  // Extension names the server enables (message 17) before ServerInit.
  std::vector<std::string> announce = {ext::kEncodingList,
                                       ext::kEncoderConfig,
                                       ext::kServerSideScaling,
                                       ext::kWatchdogConfiguration,
                                       ext::kRelPtrCtrl,
                                       ext::kDesktopName,
                                       ext::kRelPtr};
  // When not empty, sent as an "EncodingList" extension message right after
  // the announcements.
  std::vector<int32_t> encodingList;
  // How every message the session sends is framed.
  FrameShape frames;
  PingPolicy pings;
  Ra2Options ra2;
};

namespace step4 {
struct ExtensionState {
  std::string name;
  bool enabled = true;
};
struct ExtensionMessage {
  std::string name;
  std::vector<uint8_t> payload;
};
struct ConnClose {
  std::string reason;
  bool flag = false;
};
struct Sync {
  uint32_t id = linespeed::kPingId;
  bool ack = false;
};
// Any message body (type included) in a chosen frame shape: truncated
// messages, trailing bytes, broken frame headers.
struct Framed {
  std::vector<uint8_t> body;
  FrameShape shape;
};
// The next sealed message is broken this way.
struct BreakSeal {
  SealFault fault;
};
// One sealed message with exactly this payload (any size up to 65535).
struct SealedMessage {
  std::vector<uint8_t> payload;
};
// Later sealed bytes go out in pieces of these sizes.
struct WireSplit {
  std::vector<size_t> sizes;
};
// Reads (and logs) client messages until a Sync request arrives.
struct AwaitPing {};
// Sends a Sync request and reads until its reply.
struct Ping {
  uint32_t id = linespeed::kPingId;
};
}  // namespace step4

using Step4 = std::variant<Step, step4::ExtensionState, step4::ExtensionMessage, step4::ConnClose,
                           step4::Sync, step4::Framed, step4::BreakSeal, step4::SealedMessage,
                           step4::WireSplit, step4::AwaitPing, step4::Ping>;
using Script4 = std::vector<Step4>;

class ServerSession4 : public ServerSession {
 public:
  ServerSession4(ServerConfig config, Dialect4Config dialect, ByteSource* in, ByteSink* out,
                 MessageLog* log = nullptr);
  ~ServerSession4() override;

  // True once the client has answered a 4.x version.
  bool framed() const { return framed_; }
  int dialectMinor() const { return minor4_; }

  bool readClientMessage(ClientMessage* out = nullptr) override;
  // Reads one 4.x message into out (false when the client has gone).
  // Throws std::logic_error before the client has answered a 4.x version.
  bool readClientMessage4(ClientMessage4* out);
  void sendUpdate(const std::vector<RectSpec>& rects, std::optional<uint16_t> count = {}) override;
  void sendColourMapEntries(int first, const std::vector<ColourMapEntry>& entries) override;
  void sendBell() override;
  void sendServerCutText(const std::string& text) override;

  // 4.x messages; each body is framed in the configured shape and sent.
  void sendMessage4(const std::vector<uint8_t>& body);
  void sendFramed(const std::vector<uint8_t>& body, const FrameShape& shape);
  void sendExtensionState(const std::string& name, bool enabled);
  void sendExtensionMessage(const std::string& name, const std::vector<uint8_t>& payload);
  void sendConnClose(const std::string& reason, bool flag);
  void sendSync(uint32_t id, bool ack);
  // The body of one rectangle message (type, header, data) without sending
  // it, applying what it changes to the source image.
  std::vector<uint8_t> rectMessage(const RectSpec& spec);
  // Sends a Sync request and reads until the client's reply; returns it.
  ClientMessage4 ping(uint32_t id = linespeed::kPingId);
  // Reads until the client sends a Sync request (answered by the policy).
  ClientMessage4 awaitPing();

  // Carries a script with 4.x steps out; ends quietly as ServerSession::run.
  void run(const Script4& script);
  using ServerSession::run;

  const ClientMessage4Log& log4() const { return log4_; }
  // Extension names the client has enabled; read on the session's thread.
  const std::set<std::string>& clientExtensions() const { return clientExtensions_; }
  // The RA2 exchange, when one ran (null otherwise).
  const Ra2Handshake* ra2() const { return ra2_.get(); }
  Ra2Handshake* ra2() { return ra2_.get(); }
  // Shapes the bytes under the sealing layer.
  ShapingSink& wire() { return wire_; }

 protected:
  int acceptClientVersion(int major, int minor) override;
  bool runSecurity(const SecurityOffer& offer) override;
  void readClientInit() override;
  void sendServerInit() override;

 private:
  ClientMessage4 parse(std::vector<uint8_t> body, std::vector<size_t> frames) const;
  void handle(const ClientMessage4& m);
  void runStep4(const Step4& step);

  Dialect4Config dialect_;
  ShapingSink wire_;
  ByteSource* plainIn_ = nullptr;
  ByteSink* plainOut_ = nullptr;
  std::unique_ptr<Ra2Handshake> ra2_;
  bool framed_ = false;
  int minor4_ = -1;
  const FramedReader reader_;
  ClientMessage4Log log4_;
  std::set<std::string> clientExtensions_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SERVERSESSION4_H
