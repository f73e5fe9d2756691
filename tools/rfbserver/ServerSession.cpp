/*
 * Serves one RFB 3.x connection. handshake() sends the version, agrees on a security type, runs
 * its exchange and the result, then reads ClientInit and sends ServerInit. After that,
 * readClientMessage parses each client message, applies SetPixelFormat and SetEncodings to the
 * session state, and logs it. Updates are written by writeUpdate, which calls appendRect and
 * appendRectData for each rectangle; they encode from a source image made on first use, in
 * clientFormat_, while encodeAhead starts large ZRLE rectangles early on the encoder's deflate
 * threads. Every byte leaves through shaper_, which script steps can tell to split or cut the
 * stream. serveLive finds changes by comparing the source image with clientView, a copy of what
 * the client was last sent.
 */
#include "rfbserver/ServerSession.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <thread>

#include "rfbserver/PasswordChallenge.h"

namespace rfbserver {

namespace {

// 64 << 20 is 67,108,864 pixels. framebuffer() refuses any larger source image: 8192 x 8192 is
// exactly the limit and is allowed, while 8193 x 8192 throws.
constexpr uint64_t kMaxSourcePixels = 64u << 20;

// Needs 12 readable bytes shaped like "RFB xxx.yyy\n", where each field is exactly three decimal
// digits. For example, "RFB 003.008\n" gives major 3 and minor 8. A space, a sign or any other
// non-digit in a field makes it return false.
bool parseVersion(const uint8_t* b, int* major, int* minor) {
  if (std::memcmp(b, "RFB ", 4) != 0 || b[7] != '.' || b[11] != '\n') return false;
  auto digits = [&](int at, int* v) {
    *v = 0;
    for (int i = at; i < at + 3; ++i) {
      if (b[i] < '0' || b[i] > '9') return false;
      *v = *v * 10 + (b[i] - '0');
    }
    return true;
  };
  return digits(4, major) && digits(8, minor);
}

// Both read big-endian wire fields. The bytes are widened before shifting, so a high byte of 0x80
// or more cannot go through a signed int.
uint32_t be16(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 8) | b[1];
}
uint32_t be32(const uint8_t* b) {
  return (static_cast<uint32_t>(b[0]) << 24) | (static_cast<uint32_t>(b[1]) << 16) |
         (static_cast<uint32_t>(b[2]) << 8) | b[3];
}

}  // namespace

// With no log given, messages go to the session's own ownLog_. The client's format starts as the
// server's announced format and changes only when SetPixelFormat is applied. The source image size
// starts at the configured size.
ServerSession::ServerSession(ServerConfig config, ByteSource* in, ByteSink* out, MessageLog* log)
    : config_(std::move(config)),
      in_(in),
      shaper_(out),
      log_(log != nullptr ? log : &ownLog_),
      sleeper_([](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); }),
      clientFormat_(config_.pixelFormat),
      encoder_(config_.compactPixels),
      fbWidth_(config_.width),
      fbHeight_(config_.height) {}

ServerSession::~ServerSession() = default;

// Only the inner sink of shaper_ is swapped, so any split sizes or close limit already set on the
// shaper stay in force over the new stream.
void ServerSession::setTransport(ByteSource* in, ByteSink* out) {
  in_ = in;
  shaper_.setInner(out);
}

void ServerSession::setSleeper(std::function<void(std::chrono::milliseconds)> sleeper) {
  sleeper_ = std::move(sleeper);
}

void ServerSession::readBytes(uint8_t* buffer, size_t n) {
  readExact(*in_, buffer, n);
}

// Flushing after each buffer makes every server message leave as soon as it is built, subject only
// to the shaper's splitting.
void ServerSession::sendBuffer(const WireBuffer& buffer) {
  shaper_.write(buffer.bytes().data(), buffer.size());
  shaper_.flush();
}

// Only major version 3 is spoken. The above-offered check applies only when the offered version
// was built from numbers with major 3; raw versionBytes skip it. Minor values map as follows: 8 or
// more gives 8, 7 gives 7, and anything else, such as 3.5, gives 3.
int ServerSession::acceptClientVersion(int major, int minor) {
  if (major != 3) {
    throw ProtocolError("client answered unsupported version " + std::to_string(major) + "." +
                        std::to_string(minor));
  }
  if (config_.versionBytes.empty() && config_.versionMajor == 3 && minor > config_.versionMinor) {
    throw ProtocolError("client answered 3." + std::to_string(minor) + ", above the offered 3." +
                        std::to_string(config_.versionMinor));
  }
  // The 3.x forms: 3.3 for anything below 3.7.
  if (minor >= 8) return 8;
  if (minor == 7) return 7;
  return 3;
}

HandshakeOutcome ServerSession::handshake() {
  WireBuffer version;
  // Raw versionBytes are sent exactly as configured, so a test can offer a malformed version
  // string.
  if (!config_.versionBytes.empty()) {
    version.append(config_.versionBytes);
  } else {
    char text[16];
    // For example, 3 and 8 give "RFB 003.008\n". Only the first 12 characters are sent, so a
    // number above 999 is cut rather than widening the message.
    std::snprintf(text, sizeof text, "RFB %03d.%03d\n", config_.versionMajor, config_.versionMinor);
    version.append(std::string(text, 12));
  }
  sendBuffer(version);

  uint8_t answer[12];
  readBytes(answer, sizeof answer);
  if (!parseVersion(answer, &record_.clientMajor, &record_.clientMinor))
    throw ProtocolError("client's version answer is not an RFB version string");
  const int spoken = acceptClientVersion(record_.clientMajor, record_.clientMinor);
  record_.spokenMinor = spoken;

  WireBuffer types;
  // An empty offer list is treated as a refusal, because there would be no type to choose.
  const bool refuse = config_.refuse || config_.security.empty();
  // In the 3.3 form the server names a single type as a u32, and 0 means failure. Later forms send
  // a u8 count followed by the types, and a count of 0 means failure. Either way, a failure is
  // followed by the reason string.
  if (spoken == 3) {
    types.u32(refuse ? 0 : config_.security.front().type);
  } else {
    types.u8(refuse ? 0 : static_cast<uint32_t>(config_.security.size()));
    if (!refuse)
      for (const SecurityOffer& o : config_.security) types.u8(o.type);
  }
  if (refuse) types.string32(config_.refuseReason);
  sendBuffer(types);
  if (refuse) {
    close();
    return HandshakeOutcome::Refused;
  }

  // A 3.3 client has no choice, so the first offer is used. For later forms the client's byte must
  // match an offered type; with duplicate types, the first matching offer is taken.
  SecurityOffer offer = config_.security.front();
  if (spoken != 3) {
    uint8_t choice;
    readBytes(&choice, 1);
    auto it = std::find_if(config_.security.begin(), config_.security.end(),
                           [&](const SecurityOffer& o) { return o.type == choice; });
    if (it == config_.security.end())
      throw ProtocolError("client chose security type " + std::to_string(choice) +
                          ", which was not offered");
    offer = *it;
  }
  record_.chosenType = offer.type;
  const bool ok = runSecurity(offer);
  record_.credentialsAccepted = ok;

  // The configured result mode can override the real check: Accept passes wrong credentials, and
  // Reject fails right ones.
  bool pass = ok;
  if (config_.result.mode == SecurityResultConfig::Mode::Accept) pass = true;
  if (config_.result.mode == SecurityResultConfig::Mode::Reject) pass = false;
  // Before 3.8 the None type (1) has no result message.
  const bool sendsResult = spoken == 8 || offer.type != 1;
  if (sendsResult) {
    WireBuffer result;
    if (pass) {
      result.u32(0);
    } else {
      result.u32(config_.result.failureCode);
      // When sendReason is unset, a failure reason is sent only when speaking 3.8.
      if (config_.result.sendReason.value_or(spoken == 8)) result.string32(config_.result.reason);
    }
    sendBuffer(result);
    if (!pass) {
      close();
      return HandshakeOutcome::AuthFailed;
    }
  }

  readClientInit();
  sendServerInit();
  return HandshakeOutcome::Ready;
}

void ServerSession::readClientInit() {
  uint8_t shared;
  readBytes(&shared, 1);
  // Any nonzero byte counts as shared.
  record_.shared = shared != 0;
}

void ServerSession::sendServerInit() {
  WireBuffer init;
  // ServerInit always announces the configured size, even if a DesktopSize or SetImage step has
  // since changed fbWidth_ or fbHeight_.
  init.u16(static_cast<uint32_t>(config_.width));
  init.u16(static_cast<uint32_t>(config_.height));
  config_.pixelFormat.write(init);
  init.string32(config_.name);
  sendBuffer(init);
}

bool ServerSession::runSecurity(const SecurityOffer& offer) {
  switch (offer.kind) {
    case AuthKind::None:
      return true;
    case AuthKind::Password:
      return runPasswordChallenge();
    case AuthKind::UserPassword:
      return runUserPassword();
  }
  // Reached only for a kind value outside the listed cases; such a value counts as failed
  // credentials.
  return false;
}

bool ServerSession::runPasswordChallenge() {
  // A configured challenge makes the expected 16-byte response reproducible in tests; otherwise a
  // random challenge is used.
  const Challenge challenge =
      config_.challenge ? *config_.challenge : PasswordChallenge::randomChallenge();
  WireBuffer out;
  out.append(challenge.data(), challenge.size());
  sendBuffer(out);
  uint8_t response[16];
  readBytes(response, sizeof response);
  return PasswordChallenge::matches(
      PasswordChallenge::expectedResponse(challenge, config_.password), response);
}

bool ServerSession::runUserPassword() {
  // The request byte decides what happens. 0 reads nothing and accepts. 2 skips the user-name
  // check, 3 skips the password check, and any other value checks both. Each field has a one-byte
  // length, so it holds at most 255 bytes.
  const uint8_t request = config_.userPasswordRequest;
  WireBuffer out;
  out.u8(request);
  sendBuffer(out);
  if (request == 0) return true;
  auto readField = [&](std::string* field) {
    uint8_t n;
    readBytes(&n, 1);
    field->assign(n, '\0');
    if (n > 0) readBytes(reinterpret_cast<uint8_t*>(&(*field)[0]), n);
  };
  std::string user;
  readField(&user);
  std::string passwordText;
  readField(&passwordText);
  const Secret password(std::move(passwordText));
  // The user name is recorded even when the credentials are rejected.
  record_.userName = user;
  const bool needUser = request != 2;
  const bool needPassword = request != 3;
  bool ok = true;
  if (needUser) ok = ok && user == config_.userName;
  if (needPassword) {
    const std::string& want = config_.password.reveal();
    const std::string& got = password.reveal();
    // The sizes are compared first, then CRYPTO_memcmp compares the bytes in a time that does not
    // depend on where they differ.
    ok =
        ok && got.size() == want.size() && CRYPTO_memcmp(got.data(), want.data(), want.size()) == 0;
  }
  return ok;
}

bool ServerSession::readClientMessage(ClientMessage* out) {
  ClientMessage m;
  uint8_t type;
  // Only the type byte uses readSome, so that an end of stream before a message returns false. Its
  // remaining bytes are read with readBytes.
  if (in_->readSome(&type, 1) == 0) return false;
  m.type = type;
  m.raw.push_back(type);
  // Appends n bytes to m.raw and returns a pointer to them. The pointer is valid only until the
  // next take, which may reallocate raw, so each field is decoded before another take.
  auto take = [&](size_t n) {
    size_t at = m.raw.size();
    m.raw.resize(at + n);
    readBytes(m.raw.data() + at, n);
    return m.raw.data() + at;
  };
  switch (type) {
    case clientmsg::kSetPixelFormat: {
      // After the type come 3 padding bytes, then the 16-byte format at b + 3.
      const uint8_t* b = take(19);
      m.pixelFormat = PixelFormat::fromWire(b + 3);
      break;
    }
    case clientmsg::kSetEncodings: {
      // After the type come one padding byte and a u16 count, and each encoding is 4 bytes. For
      // example, a count of 2 reads 8 more bytes; the largest count, 65535, reads 262,140.
      uint32_t count = be16(take(3) + 1);
      const uint8_t* b = take(4 * static_cast<size_t>(count));
      for (uint32_t i = 0; i < count; ++i)
        m.encodings.push_back(static_cast<int32_t>(be32(b + 4 * i)));
      break;
    }
    case clientmsg::kFramebufferUpdateRequest: {
      // The incremental flag is followed by x, y, width and height, each u16.
      const uint8_t* b = take(9);
      m.incremental = b[0] != 0;
      m.rect = Rect{static_cast<int>(be16(b + 1)), static_cast<int>(be16(b + 3)),
                    static_cast<int>(be16(b + 5)), static_cast<int>(be16(b + 7))};
      break;
    }
    case clientmsg::kKeyEvent: {
      // The down flag and 2 padding bytes come before the key at b + 3.
      const uint8_t* b = take(7);
      m.down = b[0] != 0;
      m.key = be32(b + 3);
      break;
    }
    case clientmsg::kPointerEvent: {
      const uint8_t* b = take(5);
      m.buttonMask = b[0];
      m.x = static_cast<int>(be16(b + 1));
      m.y = static_cast<int>(be16(b + 3));
      break;
    }
    case clientmsg::kClientCutText: {
      // The length is checked before the text is read, so raw never grows past maxClientCutText.
      uint32_t length = be32(take(7) + 3);
      if (length > config_.maxClientCutText)
        throw ProtocolError("ClientCutText of " + std::to_string(length) + " bytes is too long");
      const uint8_t* b = take(length);
      m.text.assign(reinterpret_cast<const char*>(b), length);
      break;
    }
    default:
      // An unknown type has no known length, so the rest of the stream cannot be parsed and the
      // message is rejected.
      throw ProtocolError("unknown client message type " + std::to_string(type));
  }
  // The message is applied and logged before it is moved out. A null out, as from drain, just
  // drops it.
  applyClientMessage(m);
  if (out != nullptr) *out = std::move(m);
  return true;
}

void ServerSession::applyClientMessage(const ClientMessage& m) {
  if (m.type == clientmsg::kSetPixelFormat) {
    // An invalid format leaves clientFormat_ unchanged. The throw comes before log_->add, so that
    // message is not logged.
    if (!m.pixelFormat.valid())
      throw ProtocolError("client asked for an invalid pixel format: " + m.pixelFormat.describe());
    clientFormat_ = m.pixelFormat;
  } else if (m.type == clientmsg::kSetEncodings) {
    clientEncodings_ = m.encodings;
  }
  log_->add(m);
}

// Messages of other types are still applied and logged on the way, but are not returned.
ClientMessage ServerSession::awaitClientMessage(int type) {
  ClientMessage m;
  for (;;) {
    if (!readClientMessage(&m)) throw ConnectionClosed("client went before the awaited message");
    if (m.type == type) return m;
  }
}

// Ends when the client closes; a ProtocolError from a bad message propagates.
void ServerSession::drain() {
  while (readClientMessage()) {
  }
}

Image& ServerSession::framebuffer() {
  if (!framebuffer_) {
    // The product is taken in 64 bits so that sizes up to 65535 x 65535 cannot overflow int. The
    // current fbWidth_ and fbHeight_ are used, so DesktopSize or SetImage before first use decides
    // the size.
    if (fbWidth_ < 0 || fbHeight_ < 0 ||
        static_cast<uint64_t>(fbWidth_) * static_cast<uint64_t>(fbHeight_) > kMaxSourcePixels)
      throw std::invalid_argument("desktop too large for a source image");
    framebuffer_ = std::make_unique<Image>(fbWidth_, fbHeight_);
  }
  return *framebuffer_;
}

bool ServerSession::clientAccepts(int32_t e) const {
  return std::find(clientEncodings_.begin(), clientEncodings_.end(), e) != clientEncodings_.end();
}

// The client's order is kept. Entries for which isPixelEncoding is false are skipped, as are
// encodings that cannot carry clientFormat_.
int32_t ServerSession::preferredEncoding() const {
  for (int32_t e : clientEncodings_)
    if (encoding::isPixelEncoding(e) && encoding::carries(e, clientFormat_)) return e;
  return encoding::kRaw;
}

void ServerSession::appendRect(const RectSpec& spec, WireBuffer& out) {
  // Each header field is masked to 16 bits, so out-of-range values in a test spec wrap; for
  // example, x = -1 is sent as 65535.
  out.u16(static_cast<uint32_t>(spec.rect.x) & 0xFFFF);
  out.u16(static_cast<uint32_t>(spec.rect.y) & 0xFFFF);
  out.u16(static_cast<uint32_t>(spec.rect.w) & 0xFFFF);
  out.u16(static_cast<uint32_t>(spec.rect.h) & 0xFFFF);
  out.s32(spec.encoding);
  appendRectData(spec, out);
}

void ServerSession::appendRectData(const RectSpec& spec, WireBuffer& out) {
  // A verbatim payload is sent unchanged and leaves the source image untouched.
  if (spec.data) {
    out.append(*spec.data);
    return;
  }
  // The translator is built per rectangle, so it follows the latest client format and colour map.
  const PixelTranslator tr(clientFormat_, &colourMap_);
  switch (spec.encoding) {
    case encoding::kCopyRect: {
      out.u16(static_cast<uint32_t>(spec.srcX));
      out.u16(static_cast<uint32_t>(spec.srcY));
      // Keep the source image what the client now shows.
      Image& fb = framebuffer();
      const Rect src{spec.srcX, spec.srcY, spec.rect.w, spec.rect.h};
      if (fb.contains(src) && fb.contains(spec.rect)) {
        // The source is cropped into a copy first, so overlapping source and destination areas
        // move correctly. When either area is outside the image, the CopyRect bytes are still sent
        // but nothing moves.
        Image moved = fb.crop(src);
        for (int y = 0; y < moved.height(); ++y)
          for (int x = 0; x < moved.width(); ++x)
            fb.set(spec.rect.x + x, spec.rect.y + y, moved.at(x, y));
      }
      return;
    }
    case encoding::kDesktopSize:
      // An image already made is resized. Otherwise framebuffer() later creates it at the new
      // size.
      fbWidth_ = spec.rect.w;
      fbHeight_ = spec.rect.h;
      if (framebuffer_) *framebuffer_ = framebuffer_->resized(fbWidth_, fbHeight_);
      return;
    case encoding::kCursor:
      RectEncoder::encodeCursor(spec.cursor, tr, out);
      return;
    case encoding::kCursorWithAlpha:
      encoder_.encodeAlphaCursor(spec.innerEncoding, spec.cursor, spec.options, out);
      return;
    default:
      if (!encoding::carries(spec.encoding, clientFormat_))
        throw ProtocolError("encoding " + std::to_string(spec.encoding) +
                            " cannot carry the client's pixel format: " + clientFormat_.describe());
      // Started ahead, it is the oldest started (encodeAhead).
      if (spec.encoding == encoding::kZRLE && encoder_.zrleStarted() > 0)
        encoder_.finishZrle(out);
      else
        encoder_.encode(spec.encoding, framebuffer(), spec.rect, tr, spec.options, out);
  }
}

void ServerSession::encodeAhead(const std::vector<RectSpec>& rects, size_t i) {
  constexpr size_t kAhead = 3;
  constexpr int64_t kLargeArea = 64 * 1024;  // pixels
  // Fewer than two deflate threads means nothing can run ahead, so every rectangle is encoded in
  // place.
  if (encoder_.deflateThreads() < 2) return;
  // A rectangle qualifies only if it has no verbatim data, uses ZRLE in a carriable format, and
  // has an area of 65,536 pixels or more. For example, 256 x 256 qualifies and 255 x 256 does not.
  auto startable = [&](const RectSpec& r) {
    return !r.data && r.encoding == encoding::kZRLE &&
           encoding::carries(encoding::kZRLE, clientFormat_) &&
           int64_t{r.rect.w} * r.rect.h >= kLargeArea;
  };
  // Those started are i onwards, one run of large ZRLE rectangles.
  size_t next = i + encoder_.zrleStarted();
  const size_t end = std::min(rects.size(), i + kAhead + 1);
  if (next >= end || !startable(rects[next])) return;  // most rectangles: no translator made
  const PixelTranslator tr(clientFormat_, &colourMap_);
  // Stopping at the first rectangle that does not qualify keeps the started ones a single run from
  // i onwards. appendRectData relies on this to finish the oldest one.
  for (; next < end && startable(rects[next]); ++next)
    encoder_.startZrle(framebuffer(), rects[next].rect, tr, rects[next].options);
}

void ServerSession::writeUpdate(const std::vector<RectSpec>& rects, std::optional<uint16_t> count,
                                size_t sendEarly, WireBuffer& out) {
  out.u8(0);
  out.u8(0);
  // A given count replaces the real rectangle count, so a test can send a header that disagrees
  // with the rectangles.
  out.u16(count ? *count : static_cast<uint32_t>(rects.size()));
  for (size_t i = 0; i < rects.size(); ++i) {
    encodeAhead(rects, i);
    appendRect(rects[i], out);
    // The header leaves with the first chunk, and later rectangles collect in the emptied buffer.
    if (sendEarly > 0 && out.size() >= sendEarly) {
      sendBuffer(out);
      out.clear();
    }
  }
}

std::vector<uint8_t> ServerSession::buildUpdate(const std::vector<RectSpec>& rects,
                                                std::optional<uint16_t> count) {
  WireBuffer out;
  // The rectangles' effects still apply, including source image changes from CopyRect and
  // DesktopSize and the encoder's state, even though nothing is sent.
  writeUpdate(rects, count, 0, out);
  return std::move(out.bytes());
}

void ServerSession::sendUpdate(const std::vector<RectSpec>& rects, std::optional<uint16_t> count) {
  // A large update leaves as its rectangles are encoded, so that the client
  // decodes the first ones while the rest are encoded.
  WireBuffer out;
  writeUpdate(rects, count, 256 * 1024, out);
  if (out.size() > 0) sendBuffer(out);
}

void ServerSession::sendColourMapEntries(int first, const std::vector<ColourMapEntry>& entries) {
  WireBuffer out;
  // Message type 1 and a padding byte, then the first index, the count, and a u16 red, green and
  // blue for each entry.
  out.u8(1);
  out.u8(0);
  out.u16(static_cast<uint32_t>(first));
  out.u16(static_cast<uint32_t>(entries.size()));
  for (const ColourMapEntry& e : entries) {
    out.u16(e.r);
    out.u16(e.g);
    out.u16(e.b);
  }
  // Out-of-range entries are sent for error tests but never stored.
  if (first >= 0 && first + entries.size() <= 256) colourMap_.set(first, entries);
  sendBuffer(out);
}

void ServerSession::sendBell() {
  WireBuffer out;
  out.u8(2);
  sendBuffer(out);
}

void ServerSession::sendServerCutText(const std::string& text) {
  WireBuffer out;
  out.u8(3);
  // Message type 3 is followed by 3 padding bytes before the length-prefixed text.
  out.zeros(3);
  out.string32(text);
  sendBuffer(out);
}

void ServerSession::sendBytes(const std::vector<uint8_t>& bytes) {
  shaper_.write(bytes.data(), bytes.size());
  shaper_.flush();
}

// Fill and SetImage change only the source image and send nothing. SetImage also takes the new
// image's size without sending DesktopSize.
void ServerSession::runStep(const Step& s) {
  if (auto* u = std::get_if<step::Update>(&s)) {
    sendUpdate(u->rects, u->count);
  } else if (auto* f = std::get_if<step::Fill>(&s)) {
    framebuffer().fill(f->rect, f->colour);
  } else if (auto* si = std::get_if<step::SetImage>(&s)) {
    framebuffer_ = std::make_unique<Image>(si->image);
    fbWidth_ = si->image.width();
    fbHeight_ = si->image.height();
  } else if (auto* c = std::get_if<step::ColourMap>(&s)) {
    sendColourMapEntries(c->first, c->entries);
  } else if (std::holds_alternative<step::Bell>(s)) {
    sendBell();
  } else if (auto* t = std::get_if<step::CutText>(&s)) {
    sendServerCutText(t->text);
  } else if (auto* b = std::get_if<step::Bytes>(&s)) {
    sendBytes(b->bytes);
  } else if (auto* p = std::get_if<step::Pause>(&s)) {
    sleeper_(p->duration);
  } else if (auto* g = std::get_if<step::WaitGate>(&s)) {
    g->gate->wait();
  } else if (auto* a = std::get_if<step::AwaitMessage>(&s)) {
    awaitClientMessage(a->type);
  } else if (auto* sp = std::get_if<step::Split>(&s)) {
    std::function<void()> between;
    // A zero pause leaves between empty. A positive pause is captured by value, so the step may be
    // destroyed before the split runs.
    if (sp->pause.count() > 0) {
      auto pause = sp->pause;
      between = [this, pause] { sleeper_(pause); };
    }
    shaper_.splitInto(sp->sizes, between);
  } else if (auto* ca = std::get_if<step::CloseAfter>(&s)) {
    shaper_.closeAfter(ca->bytes);
  } else if (std::holds_alternative<step::Close>(s)) {
    close();
  } else if (std::holds_alternative<step::Drain>(s)) {
    drain();
  }
}

// A ConnectionClosed at any step ends the remaining steps; a ProtocolError passes to the caller.
void ServerSession::run(const Script& script) {
  try {
    for (const Step& s : script) runStep(s);
  } catch (const ConnectionClosed&) {
    // The chosen closing point, or the client went: the scenario is over.
  }
}

void ServerSession::serveLive(const std::function<bool(Image&)>& nextFrame, const Image& cursor,
                              int hotX, int hotY) {
  constexpr int kBlock = 64;
  // clientView starts as a new Image of the same size and is updated only from rectangles actually
  // sent. The first incremental comparison is therefore against it until a whole-desktop update
  // has gone.
  Image& fb = framebuffer();
  Image clientView(fb.width(), fb.height());
  bool clientHasAll = false;
  bool cursorSent = false;
  // A colour-map client is told the map before its first pixels, as real
  // servers do, and again after every SetPixelFormat.
  bool mapSent = false;
  ClientMessage m;
  while (readClientMessage(&m)) {
    if (m.type == clientmsg::kSetPixelFormat) mapSent = false;
    if (m.type != clientmsg::kFramebufferUpdateRequest) continue;
    if (!clientFormat_.trueColour && !mapSent) {
      // The entry count is 2 to the power of min(depth, 8): depth 4 sends 16 entries and depth 8
      // or more sends 256, taken from colourMap_.
      std::vector<ColourMapEntry> entries(static_cast<size_t>(1)
                                          << std::min<int>(clientFormat_.depth, 8));
      for (size_t i = 0; i < entries.size(); ++i)
        entries[i] = colourMap_.entry(static_cast<int>(i));
      sendColourMapEntries(0, entries);
      mapSent = true;
    }
    // The request is clipped to the image. For a 1024-wide image, x 1000 with w 100 becomes w 24,
    // and x beyond the edge gives an empty rectangle.
    Rect req{std::min(m.rect.x, fb.width()), std::min(m.rect.y, fb.height()), 0, 0};
    req.w = std::min(m.rect.w, fb.width() - req.x);
    req.h = std::min(m.rect.h, fb.height() - req.y);
    const int32_t enc = preferredEncoding();
    std::vector<RectSpec> rects;
    // The alpha cursor, with a Raw inner encoding, is preferred over the plain shape. If the
    // client accepts neither, cursorSent stays false and later requests check again.
    if (!cursorSent && cursor.width() > 0) {
      if (clientAccepts(encoding::kCursorWithAlpha)) {
        rects.push_back(RectSpec::alphaCursor(cursor, hotX, hotY, encoding::kRaw));
        cursorSent = true;
      } else if (clientAccepts(encoding::kCursor)) {
        rects.push_back(RectSpec::cursorShape(cursor, hotX, hotY));
        cursorSent = true;
      }
    }
    // Incremental requests are treated as full ones until some request has covered the whole
    // desktop.
    if (!m.incremental || !clientHasAll) {
      if (!req.empty()) rects.push_back(RectSpec::pixels(enc, req, liveOptions_));
      clientHasAll = clientHasAll || req == Rect{0, 0, fb.width(), fb.height()};
    } else if (!nextFrame) {
      // Without nextFrame, an incremental request is answered only when a cursor rectangle is
      // pending; otherwise it waits unanswered.
      if (rects.empty()) continue;
    } else {
      const size_t before = rects.size();
      // Frames are drawn until some block of the requested area differs from clientView; nextFrame
      // answering false ends serveLive.
      while (rects.size() == before) {
        if (!nextFrame(fb)) return;
        // Bands are 64 rows high; for example, req.h 150 gives bands of 64, 64 and 22.
        for (int by = req.y; by < req.y + req.h; by += kBlock) {
          const int bh = std::min(kBlock, req.y + req.h - by);
          // Changed blocks of a band, merged left to right; the extra
          // iteration past the right edge closes the last run.
          const int blocks = (req.w + kBlock - 1) / kBlock;
          int runStart = -1;
          for (int i = 0; i <= blocks; ++i) {
            const int bx = req.x + i * kBlock;
            bool changed = false;
            if (i < blocks) {
              const int bw = std::min(kBlock, req.x + req.w - bx);
              for (int y = by; y < by + bh && !changed; ++y)
                changed = !std::equal(fb.row(y) + bx, fb.row(y) + bx + bw, clientView.row(y) + bx);
            }
            if (changed && runStart < 0) runStart = bx;
            if (!changed && runStart >= 0) {
              // The last block may be narrower than 64. For example, with w 150 a run reaching the
              // edge closes at i = 3, where bx is x + 192, so end becomes x + 150.
              const int end = std::min(bx, req.x + req.w);
              rects.push_back(
                  RectSpec::pixels(enc, Rect{runStart, by, end - runStart, bh}, liveOptions_));
              runStart = -1;
            }
          }
        }
      }
    }
    sendUpdate(rects);
    for (const RectSpec& r : rects) {
      // Rectangles with a negative encoding number are skipped, so the cursor rectangles leave
      // clientView alone.
      if (r.encoding < 0) continue;
      for (int y = r.rect.y; y < r.rect.y + r.rect.h; ++y)
        std::copy(fb.row(y) + r.rect.x, fb.row(y) + r.rect.x + r.rect.w,
                  clientView.row(y) + r.rect.x);
    }
  }
}

}  // namespace rfbserver
