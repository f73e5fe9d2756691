/*
 * Extends the 3.x test-server session with a framed 4.x dialect and the RA2 security types.
 * acceptClientVersion sets framed_ when the client answers 4.0 or 4.1. After that, the overridden
 * init, update, colour map, bell and cut-text methods build bodies that start with a 16-bit type
 * and send them through sendMessage4. Before that, they hand over to the base session. Incoming
 * framed messages go from reader_ to parse to handle, which logs them, tracks the extensions the
 * client enabled and answers Sync requests. runSecurity swaps the session's streams for the RA2
 * sealed ones, and runStep4 dispatches script steps.
 */
#include "rfbserver/ServerSession4.h"

#include <algorithm>

namespace rfbserver {

namespace {

// Reads the fields of one framed client message; running past its end is
// a protocol error.
class Fields {
 public:
  // Reading starts at offset 2 because the first two bytes are the message type, which parse has
  // already decoded. body is held by reference, so a Fields must not outlive the vector it reads.
  Fields(const std::vector<uint8_t>& body, int type) : body_(body), type_(type) {}
  const uint8_t* take(size_t n) {
    // Compares what remains with what is asked instead of adding to at_, so a huge n cannot wrap
    // around. at_ never passes body_.size(), so the difference cannot underflow.
    if (body_.size() - at_ < n)
      throw ProtocolError("client message type " + std::to_string(type_) + " is too short");
    const uint8_t* p = body_.data() + at_;
    at_ += n;
    return p;
  }
  uint32_t u8() { return *take(1); }
  uint32_t u16() {
    const uint8_t* b = take(2);
    // Big-endian: the bytes 0x01 0x02 give 258.
    return (static_cast<uint32_t>(b[0]) << 8) | b[1];
  }
  uint32_t u32() {
    const uint8_t* b = take(4);
    return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
           (static_cast<uint32_t>(b[2]) << 8) | b[3];
  }
  std::string shortString() {
    // The length is a single byte, so a string holds at most 255 bytes. A length that runs past
    // the body throws in take.
    const size_t n = u8();
    const uint8_t* b = take(n);
    return std::string(reinterpret_cast<const char*>(b), n);
  }
  std::vector<uint8_t> rest() {
    // Hands back every byte not yet read and moves at_ to the end, so any later read throws.
    std::vector<uint8_t> out(body_.begin() + static_cast<std::ptrdiff_t>(at_), body_.end());
    at_ = body_.size();
    return out;
  }

 private:
  const std::vector<uint8_t>& body_;
  const int type_;
  size_t at_ = 2;
};

}  // namespace

ServerSession4::ServerSession4(ServerConfig config, Dialect4Config dialect, ByteSource* in,
                               ByteSink* out, MessageLog* log)
    : ServerSession(std::move(config), in, out, log), dialect_(std::move(dialect)), wire_(out) {}

ServerSession4::~ServerSession4() = default;

// Returns the 3.x minor version the base session uses for the security phase.
int ServerSession4::acceptClientVersion(int major, int minor) {
  const ServerConfig& c = config();
  // offered4 holds only when no raw version bytes were configured and the configured major is 4 or
  // more.
  const bool offered4 = c.versionBytes.empty() && c.versionMajor >= 4;
  if (major != 4) {
    if (offered4)
      throw ProtocolError("client answered " + std::to_string(major) + "." + std::to_string(minor) +
                          " to a 4.x offer");
    return ServerSession::acceptClientVersion(major, minor);
  }
  // With raw version bytes configured, nothing is known about the offer, so any 4.x answer up to
  // 4.1 is taken.
  if (c.versionBytes.empty() && !offered4)
    throw ProtocolError("client answered 4." + std::to_string(minor) + " to a 3.x offer");
  // A client answers the offered 4.0 or 4.1, and 4.1 to anything later.
  const int highest = offered4 && c.versionMajor == 4 ? std::min(c.versionMinor, 1) : 1;
  if (minor < 0 || minor > highest)
    throw ProtocolError("client answered 4." + std::to_string(minor) + ", expected at most 4." +
                        std::to_string(highest));
  // From here on, readClientInit, sendServerInit and the send overrides take their framed paths.
  framed_ = true;
  minor4_ = minor;
  encoder().setFramedStream(true);
  // The security phase uses the 3.8 forms.
  return 8;
}

bool ServerSession4::runSecurity(const SecurityOffer& offer) {
  if (!ra2::isRa2(offer.type) && !ra2::isRa2Rev(offer.type))
    return ServerSession::runSecurity(offer);
  // Keeps the plain streams so that the unencrypted RA2 types can return to them afterwards. wire_
  // is stacked over the sink under output(), so the sealed bytes pass through wire_'s shaping.
  plainIn_ = &input();
  plainOut_ = output().inner();
  wire_.setInner(plainOut_);
  ra2_ = std::make_unique<Ra2Handshake>(offer.type, dialect_.ra2, plainIn_, &output(), &wire_);
  ra2_->run();
  // After the key exchange, the session reads and writes through the sealed streams.
  setTransport(&ra2_->sealedIn(), &ra2_->sealedOut());
  // RA2 types run user name and password next, and RA2Rev types run the passphrase exchange, both
  // over the sealed streams.
  const bool ok = ra2::isRa2(offer.type) ? runUserPassword() : ra2_->runPassphrase();
  if (!ra2::isEncrypted(offer.type)) setTransport(plainIn_, plainOut_);
  return ok;
}

// In framed mode, extension messages may come before ClientInit. Each one goes through
// readClientMessage4, so it is logged and the extension set is updated. Any other type is a
// protocol error.
void ServerSession4::readClientInit() {
  if (!framed_) {
    ServerSession::readClientInit();
    return;
  }
  // Extension announcements come first, then ClientInit.
  for (;;) {
    ClientMessage4 m;
    if (!readClientMessage4(&m)) throw ConnectionClosed("client went before ClientInit");
    if (m.type == msg4::kClientInit) {
      mutableRecord().shared = m.shared;
      return;
    }
    if (m.type != msg4::kExtensionState && m.type != msg4::kExtensionMessage)
      throw ProtocolError("client message type " + std::to_string(m.type) + " before ClientInit");
  }
}

void ServerSession4::sendServerInit() {
  if (!framed_) {
    ServerSession::sendServerInit();
    return;
  }
  // Order on the wire: the extension announcements, then the optional EncodingList message, then
  // ServerInit.
  for (const std::string& name : dialect_.announce) sendExtensionState(name, true);
  if (!dialect_.encodingList.empty())
    sendExtensionMessage(ext::kEncodingList, Extensions::encodingList(dialect_.encodingList));
  const ServerConfig& c = config();
  WireBuffer init;
  init.u16(msg4::kServerInit);
  init.u16(static_cast<uint32_t>(c.width));
  init.u16(static_cast<uint32_t>(c.height));
  c.pixelFormat.write(init);
  // The name length goes out as one byte, so a 300-byte name is cut to its first 255 bytes.
  const size_t n = std::min<size_t>(c.name.size(), 255);
  init.u8(static_cast<uint32_t>(n));
  init.append(reinterpret_cast<const uint8_t*>(c.name.data()), n);
  sendMessage4(init.bytes());
}

// The type is the first two bytes, big-endian: 0x00 0x11 gives 17. A body too short for its fields
// throws ProtocolError through Fields::take.
ClientMessage4 ServerSession4::parse(std::vector<uint8_t> body, std::vector<size_t> frames) const {
  if (body.size() < 2) throw ProtocolError("client message without a type");
  ClientMessage4 m;
  m.type = static_cast<int>((static_cast<uint32_t>(body[0]) << 8) | body[1]);
  ClientMessage& c = m.common;
  c.type = m.type;
  Fields f(body, m.type);
  switch (m.type) {
    case clientmsg::kSetPixelFormat:
      // Skips 3 padding bytes, then reads the 16-byte pixel format.
      f.take(3);
      c.pixelFormat = PixelFormat::fromWire(f.take(16));
      break;
    case clientmsg::kSetEncodings: {
      f.take(1);
      const uint32_t count = f.u16();
      // Reads count signed 32-bit encodings. If fewer bytes follow than count needs, the read
      // throws partway through.
      for (uint32_t i = 0; i < count; ++i) c.encodings.push_back(static_cast<int32_t>(f.u32()));
      break;
    }
    case clientmsg::kFramebufferUpdateRequest:
      c.rect.x = static_cast<int>(f.u16());
      c.rect.y = static_cast<int>(f.u16());
      c.rect.w = static_cast<int>(f.u16());
      c.rect.h = static_cast<int>(f.u16());
      c.incremental = f.u8() != 0;
      // The framed request carries a second flag byte after the incremental flag.
      m.secondFlag = f.u8() != 0;
      break;
    case clientmsg::kKeyEvent:
      c.down = f.u8() != 0;
      f.take(2);
      c.key = f.u32();
      break;
    case clientmsg::kPointerEvent:
      c.buttonMask = static_cast<int>(f.u8());
      c.x = static_cast<int>(f.u16());
      c.y = static_cast<int>(f.u16());
      break;
    case clientmsg::kClientCutText: {
      f.take(3);
      const uint32_t length = f.u32();
      // The declared length is checked against the configured maximum before any text is read. An
      // oversized length is therefore rejected on that check, even when the body is also short.
      if (length > config().maxClientCutText)
        throw ProtocolError("ClientCutText of " + std::to_string(length) + " bytes is too long");
      const uint8_t* b = f.take(length);
      c.text.assign(reinterpret_cast<const char*>(b), length);
      break;
    }
    case msg4::kClientInit:
      m.shared = f.u8() != 0;
      break;
    case msg4::kExtensionState:
      m.name = f.shortString();
      m.enabled = f.u8() != 0;
      // The name is copied into the common text field, so readers of the 3.x view also see it.
      c.text = m.name;
      break;
    case msg4::kExtensionMessage:
      m.name = f.shortString();
      m.payload = f.rest();
      c.text = m.name;
      // A payload is parsed into a typed field only when its name matches one of these extensions.
      // Other names keep just the raw payload.
      if (m.name == ext::kEncoderConfig)
        m.encoderConfig = Extensions::parseEncoderConfig(m.payload);
      if (m.name == ext::kServerSideScaling) m.scaling = Extensions::parseSetScaling(m.payload);
      if (m.name == ext::kWatchdogConfiguration)
        m.configurePing = Extensions::parseConfigurePing(m.payload);
      if (m.name == ext::kRelPtr) m.relPtr = Extensions::parseRelPtr(m.payload);
      break;
    case msg4::kConnClose:
      m.reason = f.shortString();
      m.flag = f.u8() != 0;
      c.text = m.reason;
      break;
    case msg4::kSync:
      m.syncId = f.u32();
      m.ack = f.u8() != 0;
      break;
    default:
      throw ProtocolError("unknown client message type " + std::to_string(m.type));
  }
  // raw must be copied before body is moved into m.body, or it would be empty.
  c.raw = body;
  m.body = std::move(body);
  m.frames = std::move(frames);
  return m;
}

void ServerSession4::handle(const ClientMessage4& m) {
  // The 3.x effects are applied first. The extension set then ignores duplicate enables, and a
  // disable of a name never enabled does nothing.
  applyClientMessage(m.common);
  if (m.type == msg4::kExtensionState) {
    if (m.enabled)
      clientExtensions_.insert(m.name);
    else
      clientExtensions_.erase(m.name);
  }
  log4_.add(m);
  // Only requests, not acknowledgements, are answered, and only when the ping policy says so. The
  // beforeAnswer hook sees the id before the reply goes out.
  if (m.type == msg4::kSync && !m.ack && dialect_.pings.answer) {
    if (dialect_.pings.beforeAnswer) dialect_.pings.beforeAnswer(m.syncId);
    sendSync(m.syncId, true);
  }
}

bool ServerSession4::readClientMessage4(ClientMessage4* out) {
  if (!framed_) throw std::logic_error("the 4.x dialect is not in use");
  std::vector<uint8_t> body;
  std::vector<size_t> frames;
  try {
    if (!reader_.read(input(), &body, &frames)) return false;
  } catch (const std::length_error& e) {
    throw ProtocolError(e.what());
  }
  ClientMessage4 m = parse(std::move(body), std::move(frames));
  // Every message is handled before it is returned, even when out is null. Loops that only wait,
  // such as ping and awaitPing, still log and answer what they skip.
  handle(m);
  if (out != nullptr) *out = std::move(m);
  return true;
}

bool ServerSession4::readClientMessage(ClientMessage* out) {
  if (!framed_) return ServerSession::readClientMessage(out);
  ClientMessage4 m;
  if (!readClientMessage4(&m)) return false;
  // Only the common part is passed out. The 4.x-only fields are dropped, but handle has already
  // run on them.
  if (out != nullptr) *out = std::move(m.common);
  return true;
}

void ServerSession4::sendFramed(const std::vector<uint8_t>& body, const FrameShape& shape) {
  sendBytes(Framing::frame(body, shape));
}

void ServerSession4::sendMessage4(const std::vector<uint8_t>& body) {
  sendFramed(body, dialect_.frames);
}

std::vector<uint8_t> ServerSession4::rectMessage(const RectSpec& spec) {
  WireBuffer out;
  // The type word sets kRectangleFlag and keeps the low 15 bits of the encoding: -239 (0xFFFFFF11)
  // becomes 0x7F11. Coordinates are masked to 16 bits, so negative or oversized values wrap.
  out.u16(msg4::kRectangleFlag | (static_cast<uint32_t>(spec.encoding) & 0x7FFF));
  out.u16(static_cast<uint32_t>(spec.rect.x) & 0xFFFF);
  out.u16(static_cast<uint32_t>(spec.rect.y) & 0xFFFF);
  out.u16(static_cast<uint32_t>(spec.rect.w) & 0xFFFF);
  out.u16(static_cast<uint32_t>(spec.rect.h) & 0xFFFF);
  appendRectData(spec, out);
  return std::move(out.bytes());
}

void ServerSession4::sendUpdate(const std::vector<RectSpec>& rects, std::optional<uint16_t> count) {
  if (!framed_) {
    ServerSession::sendUpdate(rects, count);
    return;
  }
  // Rectangles are counted by their messages; count has no 4.x form.
  WireBuffer start;
  start.u16(msg4::kFramebufferUpdateStart);
  sendMessage4(start.bytes());
  for (size_t i = 0; i < rects.size(); ++i) {
    encodeAhead(rects, i);
    sendMessage4(rectMessage(rects[i]));
  }
  WireBuffer end;
  end.u16(msg4::kFramebufferUpdateEnd);
  sendMessage4(end.bytes());
}

void ServerSession4::sendColourMapEntries(int first, const std::vector<ColourMapEntry>& entries) {
  if (!framed_) {
    ServerSession::sendColourMapEntries(first, entries);
    return;
  }
  WireBuffer out;
  out.u16(msg4::kSetColourMapEntries);
  // One padding byte follows the type.
  out.u8(0);
  out.u16(static_cast<uint32_t>(first));
  out.u16(static_cast<uint32_t>(entries.size()));
  for (const ColourMapEntry& e : entries) {
    out.u16(e.r);
    out.u16(e.g);
    out.u16(e.b);
  }
  // The local colour map changes only when the range fits 256 entries. With first 250 and 10
  // entries (260), the map stays as it was, but the message is still sent.
  if (first >= 0 && first + entries.size() <= 256) colourMap().set(first, entries);
  sendMessage4(out.bytes());
}

void ServerSession4::sendBell() {
  if (!framed_) {
    ServerSession::sendBell();
    return;
  }
  WireBuffer out;
  out.u16(msg4::kBell);
  sendMessage4(out.bytes());
}

void ServerSession4::sendServerCutText(const std::string& text) {
  if (!framed_) {
    ServerSession::sendServerCutText(text);
    return;
  }
  WireBuffer out;
  out.u16(msg4::kServerCutText);
  // Three padding bytes follow the type.
  out.zeros(3);
  out.string32(text);
  sendMessage4(out.bytes());
}

void ServerSession4::sendExtensionState(const std::string& name, bool enabled) {
  sendMessage4(Extensions::stateMessage(name, enabled));
}

void ServerSession4::sendExtensionMessage(const std::string& name,
                                          const std::vector<uint8_t>& payload) {
  sendMessage4(Extensions::extensionMessage(name, payload));
}

void ServerSession4::sendConnClose(const std::string& reason, bool flag) {
  sendMessage4(Extensions::connCloseMessage(reason, flag));
}

void ServerSession4::sendSync(uint32_t id, bool ack) {
  sendMessage4(Extensions::syncMessage(id, ack));
}

ClientMessage4 ServerSession4::ping(uint32_t id) {
  sendSync(id, false);
  ClientMessage4 m;
  for (;;) {
    if (!readClientMessage4(&m)) throw ConnectionClosed("client went before answering the ping");
    // Acknowledgements with another id and all other messages are skipped, after handle has logged
    // them.
    if (m.type == msg4::kSync && m.ack && m.syncId == id) return m;
  }
}

ClientMessage4 ServerSession4::awaitPing() {
  ClientMessage4 m;
  for (;;) {
    if (!readClientMessage4(&m)) throw ConnectionClosed("client went before pinging");
    // The request has already been answered inside handle when the policy says so, before it is
    // returned here.
    if (m.type == msg4::kSync && !m.ack) return m;
  }
}

void ServerSession4::runStep4(const Step4& s) {
  if (auto* base = std::get_if<Step>(&s)) {
    runStep(*base);
  } else if (auto* es = std::get_if<step4::ExtensionState>(&s)) {
    sendExtensionState(es->name, es->enabled);
  } else if (auto* em = std::get_if<step4::ExtensionMessage>(&s)) {
    sendExtensionMessage(em->name, em->payload);
  } else if (auto* cc = std::get_if<step4::ConnClose>(&s)) {
    sendConnClose(cc->reason, cc->flag);
  } else if (auto* sy = std::get_if<step4::Sync>(&s)) {
    sendSync(sy->id, sy->ack);
  } else if (auto* fr = std::get_if<step4::Framed>(&s)) {
    sendFramed(fr->body, fr->shape);
  } else if (auto* bs = std::get_if<step4::BreakSeal>(&s)) {
    // BreakSeal and SealedMessage need the sealed output of an RA2 exchange that has already run.
    if (!ra2_) throw std::logic_error("no sealed stream to break");
    ra2_->sealedOut().breakNext(bs->fault);
  } else if (auto* sm = std::get_if<step4::SealedMessage>(&s)) {
    if (!ra2_) throw std::logic_error("no sealed stream");
    // The payload goes out as a single sealed message and is flushed at once, without waiting for
    // later steps.
    ra2_->sealedOut().sendMessage(sm->payload.data(), sm->payload.size());
    ra2_->sealedOut().flush();
  } else if (auto* ws = std::get_if<step4::WireSplit>(&s)) {
    // Splits the encrypted bytes under the sealing layer, while output() keeps shaping the
    // plaintext.
    wire_.splitInto(ws->sizes);
  } else if (std::holds_alternative<step4::AwaitPing>(s)) {
    awaitPing();
  } else if (auto* p = std::get_if<step4::Ping>(&s)) {
    ping(p->id);
  }
}

// ConnectionClosed ends the script quietly. Every other exception reaches the caller.
void ServerSession4::run(const Script4& script) {
  try {
    for (const Step4& s : script) runStep4(s);
  } catch (const ConnectionClosed&) {
    // The chosen closing point, or the client went: the scenario is over.
  }
}

}  // namespace rfbserver
