#include "rfb/protocol/CMsgReaderV4.h"

#include "rdr/InStreamV4.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CMsgHandler.h"

namespace rfb {

namespace {

// Message types of the 4.x dialect.
enum {
  kSetColourMapEntries = 1,
  kBell = 2,
  kServerCutText = 3,
  kFramebufferUpdateStart = 4,
  kFramebufferUpdateEnd = 5,
  kServerInit = 16,
  kExtensionState = 17,
  kExtensionMessage = 18,
  kConnClose = 19,
  kSync = 20,
  kRectangleBit = 0x8000,
};

}  // namespace

CMsgReaderV4::CMsgReaderV4(CMsgHandler* handler, rdr::InStream* is)
    : CMsgReader(handler, std::unique_ptr<rdr::InStream>(new rdr::InStreamV4(is))),
      underlying_(is),
      framed_(static_cast<rdr::InStreamV4*>(ownedStream_.get())) {
  framedIs_ = framed_;
  setState(&CMsgReaderV4::beginMessage);
}

bool CMsgReaderV4::readServerInit() {
  return readMsg();
}

bool CMsgReaderV4::readMsg() {
  // One try for the whole step: the state functions run here directly
  // rather than through runStateUncommitted().
  try {
    for (;;) {
      const State ran = state_;
      // Between messages, a rectangle message whose type and header lie in
      // the window, the common message, is begun and read in one straight
      // step; anything else runs its state.
      const uint8_t* h = nullptr;
      if (ran == static_cast<State>(&CMsgReaderV4::beginMessage) && !initPhase_)
        h = framed_->peekMsgInWindow(kRectHeaderBytes);
      bool done;
      if (h && (((h[0] << 8) | h[1]) & kRectangleBit)) {
        framed_->beginPeekedMsg(kRectHeaderBytes);
        msgType_ = (h[0] << 8) | h[1];
        rectHeaderRead(msgType_, h + 2);
        done = readRect();
      } else {
        if (!ran) throw rdr::NullStateException();
        done = (this->*ran)();
      }
      if (!done) {
        ranShort();
        return false;
      }
      // endMessage leaves the message with its checkpoint set.
      if (ran == static_cast<State>(&CMsgReaderV4::endMessage)) return true;
      if (!state_) {
        // A message read to its end is left at once, committed as it is
        // left, without a state of its own; one with bytes left over is
        // skipped to its end.
        if (framed_->endMsgIfRead()) {
          msgType_ = -1;
          setState(&CMsgReaderV4::beginMessage);
          return true;
        }
        setState(&CMsgReaderV4::endMessage);
      }
      is->setCheckpoint();
    }
  } catch (rdr::BlockException&) {
    ranShort();
    return false;
  }
}

void CMsgReaderV4::ranShort() {
  if (state_ == static_cast<State>(&CMsgReaderV4::readRectData) && !framed_->inMsg()) {
    rectBegun_ = true;
    setState(&CMsgReaderV4::beginMessage);
  }
}

bool CMsgReaderV4::beginMessage() {
  // Nothing at all to read is the common wait, met without beginning a
  // message. Only between messages: once a message is begun (resumed after
  // its header) the framed stream's window lies in the underlying one's, and
  // a look there could move the underlying window under it.
  if (!framed_->inMsg() && underlying_->avail() == 0 && !underlying_->check(false, 1)) return false;
  // The type follows at once, with no checkpoint between: a type not there
  // yet rewinds to the header (leaving a message begun without a checkpoint
  // of its own, begun again on the next attempt; resuming one that has its
  // own, after its header).
  // The frame header is read in place when the type lies whole after it,
  // the common case.
  if (!framed_->beginMsgInWindow(2)) framed_->beginMsg();
  return readMsgType();
}

bool CMsgReaderV4::endMessage() {
  framed_->skipToEndMsg();
  msgType_ = -1;
  return setState(&CMsgReaderV4::beginMessage);
}

void CMsgReaderV4::rectHeaderRead(int type, const uint8_t* h) {
  // The low 15 bits are the encoding, signed: bit 14 is the sign.
  int encoding = type & 0x7FFF;
  if (encoding & 0x4000) encoding -= 0x8000;
  const int x = (h[0] << 8) | h[1];
  const int y = (h[2] << 8) | h[3];
  const int width = (h[4] << 8) | h[5];
  const int height = (h[6] << 8) | h[7];
  rect_ = plat::Rect::fromXYWH(x, y, width, height);
  rectEncoding_ = encoding;
}

bool CMsgReaderV4::readMsgType() {
  msgType_ = is->readU16();
  if (initPhase_) {
    switch (msgType_) {
      case kServerInit:
        return setState(&CMsgReaderV4::readServerInitMsg);
      case kExtensionState:
        return setState(&CMsgReaderV4::readExtensionState);
      case kExtensionMessage:
        return setState(&CMsgReaderV4::readExtensionMessage);
      case kConnClose:
        return setState(&CMsgReaderV4::readConnClose);
      default:
        throw ProtocolError("unknown init message type %d", msgType_);
    }
  }
  if (msgType_ & kRectangleBit) {
    uint8_t buf[8];
    rectHeaderRead(msgType_, is->readBytes(buf, sizeof(buf)));
    // The rectangle layer reads nothing before its own next state, so the
    // header is committed with it.
    return readRect();
  }
  switch (msgType_) {
    case kSetColourMapEntries:
      return setState(&CMsgReaderV4::readSetColourMapEntries);
    case kBell:
      return setState(&CMsgReaderV4::readBell);
    case kServerCutText:
      return setState(&CMsgReaderV4::readServerCutText);
    case kFramebufferUpdateStart:
      return setState(&CMsgReaderV4::readFramebufferUpdateStart);
    case kFramebufferUpdateEnd:
      return setState(&CMsgReaderV4::readFramebufferUpdateEnd);
    case kExtensionState:
      return setState(&CMsgReaderV4::readExtensionState);
    case kExtensionMessage:
      return setState(&CMsgReaderV4::readExtensionMessage);
    case kConnClose:
      return setState(&CMsgReaderV4::readConnClose);
    case kSync:
      return setState(&CMsgReaderV4::readSync);
    default:
      throw ProtocolError("unknown message type %d", msgType_);
  }
}

void CMsgReaderV4::readShortString(char* name) {
  const size_t length = is->readU8();
  is->readBytesInto(name, length);
  name[length] = '\0';
}

bool CMsgReaderV4::readServerInitMsg() {
  const int width = is->readU16();
  const int height = is->readU16();
  checkDesktopSize(width, height);
  PixelFormat pf;
  pf.read(*is);
  char name[kNameSize];
  readShortString(name);
  serverInitRead(width, height, pf, name);
  initPhase_ = false;
  return finished();
}

bool CMsgReaderV4::readFramebufferUpdateStart() {
  handler->framebufferUpdateStart();
  return finished();
}

bool CMsgReaderV4::readFramebufferUpdateEnd() {
  handler->framebufferUpdateEnd();
  return finished();
}

bool CMsgReaderV4::readExtensionState() {
  char name[kNameSize];
  readShortString(name);
  const bool enabled = is->readU8() != 0;
  handler->peerExtensionState(name, enabled);
  return finished();
}

bool CMsgReaderV4::readExtensionMessage() {
  if (!extensionNameRead_) {
    readShortString(extensionName_);
    extensionNameRead_ = true;
    is->setCheckpoint();
  }
  if (!handler->extensionMessage(extensionName_, is)) {
    // The payload is read again from its start on the next attempt.
    is->rewind();
    return false;
  }
  extensionNameRead_ = false;
  return finished();
}

bool CMsgReaderV4::readConnClose() {
  char reason[kNameSize];
  readShortString(reason);
  const bool flag = is->readU8() != 0;
  handler->connClose(ConnectionParameters::fromServerString(reason), flag);
  return finished();
}

bool CMsgReaderV4::readSync() {
  const uint32_t id = is->readU32();
  const bool ack = is->readU8() != 0;
  handler->sync(id, ack);
  return finished();
}

}  // namespace rfb
