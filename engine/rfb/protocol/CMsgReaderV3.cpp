/*
 * Reads the 3.x server dialect as a chain of state functions. readMsgType dispatches on a one-byte
 * type, and a FramebufferUpdate header stores its rectangle count. readMsg then runs one rectangle
 * header plus the shared rectangle layer per call until that count is spent, and ends the update
 * with framebufferUpdateEnd. Each completed state commits the stream's checkpoint, so input that
 * runs short resumes at the last finished state.
 */
#include "rfb/protocol/CMsgReaderV3.h"

#include <memory>

#include "rdr/Exceptions.h"
#include "rdr/InStream.h"
#include "rfb/Exceptions.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CMsgHandler.h"

namespace rfb {

namespace {
const uint32_t kMaxNameLength = 256;
}  // namespace

CMsgReaderV3::CMsgReaderV3(CMsgHandler* handler, rdr::InStream* is) : CMsgReader(handler, is) {
  setState(&CMsgReaderV3::readMsgType);
}

bool CMsgReaderV3::readServerInit() {
  try {
    const int width = is->readU16();
    const int height = is->readU16();
    checkDesktopSize(width, height);
    PixelFormat pf;
    pf.read(*is);
    std::unique_ptr<char[]> name(is->readString(kMaxNameLength));
    // The checkpoint is set only once every field is read, so a short read earlier rereads
    // ServerInit from its start and the handler hears nothing twice.
    is->setCheckpoint();
    serverInitRead(width, height, pf, name.get());
    return true;
  } catch (rdr::BlockException&) {
    return false;
  }
}

bool CMsgReaderV3::readMsg() {
  // Returns at once, running no state, when no byte is buffered and the stream reports none yet.
  if (is->avail() == 0 && !is->check(false, 1)) return false;
  do {
    if (!runState()) return false;
  } while (state_);

  // Example: a header count of 2 is decremented to 1 and then 0, scheduling two headers; the third
  // pass gives -1 and ends the update. A count of 0 ends it at once.
  if (rectsLeft_ >= 0 && --rectsLeft_ >= 0) {
    setState(&CMsgReaderV3::readRectHeader);
    return true;
  }
  // An update ends after its last rectangle (at once for an empty one).
  if (msgType_ == 0) handler->framebufferUpdateEnd();
  setState(&CMsgReaderV3::readMsgType);
  msgType_ = -1;
  return true;
}

bool CMsgReaderV3::readMsgType() {
  msgType_ = is->readU8();
  switch (msgType_) {
    case 0:
      return setState(&CMsgReaderV3::readFramebufferUpdate);
    case 1:
      return setState(&CMsgReaderV3::readSetColourMapEntries);
    case 2:
      return setState(&CMsgReaderV3::readBell);
    case 3:
      return setState(&CMsgReaderV3::readServerCutText);
    default:
      throw ProtocolError("unknown message type %d", msgType_);
  }
}

bool CMsgReaderV3::readFramebufferUpdate() {
  is->skip(1);
  rectsLeft_ = is->readU16();
  handler->framebufferUpdateStart();
  // Ending the state lets readMsg's loop stop and start the rectangle count.
  return finished();
}

bool CMsgReaderV3::readRectHeader() {
  const int x = is->readU16();
  const int y = is->readU16();
  const int width = is->readU16();
  const int height = is->readU16();
  rectEncoding_ = is->readS32();
  rect_ = plat::Rect::fromXYWH(x, y, width, height);
  return setState(&CMsgReaderV3::readRect);
}

}  // namespace rfb
