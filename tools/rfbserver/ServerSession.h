// The server side of one RFB 3.x connection, for tests and the test program:
// it runs the handshake a ServerConfig describes, reads and logs every client
// message, sends framebuffer updates encoded from its source image in the
// pixel format the client asked for, and carries out scripted scenarios.
//
// The session owns neither transport direction: the caller hands it a
// ByteSource and a ByteSink (a socket, a socketpair end or a MemoryTransport)
// and may replace them between steps (setTransport), so framing or sealing
// layers can be stacked. Everything it sends passes through its ShapingSink,
// which splits and cuts the byte stream on demand.
//
// Thread rule: a session is driven by one thread (in-process tests may run it
// on a helper thread over a socketpair, or on the test thread over a
// MemoryTransport). The MessageLog it fills may be read from any thread.
// Errors in what the client sends raise ProtocolError; the peer going away
// raises ConnectionClosed.
#ifndef RFBSERVER_SERVERSESSION_H
#define RFBSERVER_SERVERSESSION_H

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <stdexcept>
#include <string>
#include <vector>

#include "rfbserver/ClientMessage.h"
#include "rfbserver/Image.h"
#include "rfbserver/PixelFormat.h"
#include "rfbserver/RectEncoder.h"
#include "rfbserver/Script.h"
#include "rfbserver/ServerConfig.h"
#include "rfbserver/ShapingSink.h"
#include "rfbserver/Transport.h"

namespace rfbserver {

class ProtocolError : public std::runtime_error {
 public:
  explicit ProtocolError(const std::string& what) : std::runtime_error(what) {}
};

enum class HandshakeOutcome {
  Ready,       // ServerInit sent; normal messages follow
  Refused,     // the server refused the connection
  AuthFailed,  // a failing security result was sent
};

// What the handshake learnt from the client.
struct HandshakeRecord {
  int clientMajor = 0, clientMinor = 0;  // the version the client answered
  int spokenMinor = 0;                   // 3, 7 or 8: the 3.x forms in use
  int chosenType = -1;                   // the security type in use
  bool credentialsAccepted = false;
  std::string userName;  // from the user-name-and-password exchange
  bool shared = false;   // ClientInit
};

class ServerSession {
 public:
  ServerSession(ServerConfig config, ByteSource* in, ByteSink* out, MessageLog* log = nullptr);
  virtual ~ServerSession();
  ServerSession(const ServerSession&) = delete;
  ServerSession& operator=(const ServerSession&) = delete;

  // Replaces the streams; later reads and sends use them.
  void setTransport(ByteSource* in, ByteSink* out);
  ShapingSink& output() { return shaper_; }
  ByteSource& input() { return *in_; }
  // Waits used by Pause steps and by the split pause; tests inject their own.
  void setSleeper(std::function<void(std::chrono::milliseconds)> sleeper);

  // Version, security, result, ClientInit and ServerInit. A refusal or a
  // failing result is sent, the stream closed and the outcome returned.
  HandshakeOutcome handshake();
  const HandshakeRecord& handshakeRecord() const { return record_; }

  // Reads one client message (blocking), logs it and applies SetPixelFormat
  // and SetEncodings. Returns false when the client has gone.
  virtual bool readClientMessage(ClientMessage* out = nullptr);
  // Reads until a message of this type; throws ConnectionClosed if none comes.
  ClientMessage awaitClientMessage(int type);

  // Server messages, each sent whole (then shaped by the ShapingSink), but
  // for an update of more than 256 KiB, sent as its rectangles are encoded. An
  // update in an encoding that cannot carry the client's pixel format (TRLE,
  // ZRLE or JRLE for 24-bit pixels) throws ProtocolError.
  virtual void sendUpdate(const std::vector<RectSpec>& rects, std::optional<uint16_t> count = {});
  virtual void sendColourMapEntries(int first, const std::vector<ColourMapEntry>& entries);
  virtual void sendBell();
  virtual void sendServerCutText(const std::string& text);
  void sendBytes(const std::vector<uint8_t>& bytes);
  // A whole 3.x update's bytes without sending them (for tests and scripts).
  std::vector<uint8_t> buildUpdate(const std::vector<RectSpec>& rects,
                                   std::optional<uint16_t> count = {});

  // Carries the script out. A CloseAfter limit reached, or the client going,
  // ends it quietly; protocol errors pass through.
  void run(const Script& script);
  // Serves a changing desktop until the client goes: each update request is
  // answered with what changed since the last update (all of the requested
  // area for a non-incremental one) in the client's preferred encoding.
  // nextFrame is called before an incremental request is answered; it draws
  // the next frame into the image it is given (blocking until it is due)
  // and answers false to stop. cursor, when not empty, is sent once if the
  // client accepts cursor shapes. A client in a colour-map format gets the
  // first 2^depth entries of the map before its first update and again
  // after each SetPixelFormat. An empty nextFrame keeps the first picture:
  // incremental requests then wait unanswered, as with a server that has
  // nothing new, while the client's messages go on being read.
  void serveLive(const std::function<bool(Image&)>& nextFrame, const Image& cursor = Image(),
                 int hotX = 0, int hotY = 0);
  // How serveLive encodes its rectangles (default: the automatic choices).
  void setLiveOptions(const EncodeOptions& options) { liveOptions_ = options; }
  // Reads and logs until the client goes.
  void drain();
  void close() { shaper_.close(); }

  // The source image, made on first use at the announced size.
  Image& framebuffer();
  const PixelFormat& clientFormat() const { return clientFormat_; }
  const std::vector<int32_t>& clientEncodings() const { return clientEncodings_; }
  // The first encoding in the client's list that this server can send
  // pixels of the client's format in; Raw when there is none.
  int32_t preferredEncoding() const;
  bool clientAccepts(int32_t encoding) const;
  ColourMap& colourMap() { return colourMap_; }
  RectEncoder& encoder() { return encoder_; }
  const ServerConfig& config() const { return config_; }

 protected:
  // Hooks for dialects and security types built on top of this session.
  // Checks the client's version answer and returns the 3.x minor to speak.
  virtual int acceptClientVersion(int major, int minor);
  // Runs one security type's exchange; returns whether the credentials
  // were right.
  virtual bool runSecurity(const SecurityOffer& offer);
  // ClientInit (recording the shared flag) and ServerInit, after a
  // successful result.
  virtual void readClientInit();
  virtual void sendServerInit();
  // The data of one rectangle after its header (encoded pixels, CopyRect
  // source, cursor data or the verbatim payload), applying what it changes
  // to the source image.
  void appendRectData(const RectSpec& spec, WireBuffer& out);
  bool runPasswordChallenge();
  bool runUserPassword();
  // Applies a parsed client message (SetPixelFormat, SetEncodings) and logs
  // it; every dialect's reader ends with it. Throws ProtocolError for an
  // invalid pixel format.
  void applyClientMessage(const ClientMessage& m);
  HandshakeRecord& mutableRecord() { return record_; }
  void runStep(const Step& step);
  void sendBuffer(const WireBuffer& buffer);
  void readBytes(uint8_t* buffer, size_t n);
  // Before rects[i] is written: with more than one deflate thread, the
  // large ZRLE rectangles from i on (a few, while they run) have their
  // tiles encoded and their deflate started, so that the threads deflate
  // while the next tiles are encoded.
  void encodeAhead(const std::vector<RectSpec>& rects, size_t i);

 private:
  void appendRect(const RectSpec& spec, WireBuffer& out);
  // A 3.x update into out; once out holds sendEarly bytes or more (0:
  // never), what it holds is sent and it starts again.
  void writeUpdate(const std::vector<RectSpec>& rects, std::optional<uint16_t> count,
                   size_t sendEarly, WireBuffer& out);

  const ServerConfig config_;
  ByteSource* in_;
  ShapingSink shaper_;
  MessageLog ownLog_;
  MessageLog* const log_;
  std::function<void(std::chrono::milliseconds)> sleeper_;
  HandshakeRecord record_;
  PixelFormat clientFormat_;
  std::vector<int32_t> clientEncodings_;
  ColourMap colourMap_;
  RectEncoder encoder_;
  EncodeOptions liveOptions_;
  int fbWidth_, fbHeight_;
  std::unique_ptr<Image> framebuffer_;
};

}  // namespace rfbserver

#endif  // RFBSERVER_SERVERSESSION_H
