// rdr::FramedInStream: reads a stream of framed messages, each message a run
// of frames whose headers a subclass decodes (rdr::InStreamV4 for the 4.x
// dialect). A reader sees one message as a continuous stream that ends at
// the message's end: a read past it throws EndOfMsg.
//
// The stream has no buffer of its own. Its window is the source's window cut
// at the end of the current frame, so payload bytes are read in place.
// Bytes taken from the window are charged to the source ("committed") when
// the stream needs more and at every checkpoint.
//
// Usage: startMsg(); read the message; endMsg() (or skipMsg() then endMsg()
// for a message the reader does not handle). setCheckpoint() and rewind()
// carry the frame state with the source's checkpoint, so a read that runs
// short leaves both back where the unit began (see InStream.h).
//
// The source is not owned and must outlive its use here. Owned by the thread
// that owns the source; nothing is locked.
#ifndef RDR_FRAMEDINSTREAM_H
#define RDR_FRAMEDINSTREAM_H

#include "rdr/InStream.h"
#include "rdr/OutStream.h"

namespace rdr {

class FramedInStream : public InStream {
 public:
  // `source` may be null until setUnderlying().
  explicit FramedInStream(InStream* source);

  // Payload bytes read so far, over every message (headers not counted).
  int64_t pos() const override;
  FramedInStream* asFramed() override { return this; }
  // Inside a message: commits what was read and saves the frame state with
  // the source's checkpoint. Outside a message it does nothing.
  void setCheckpoint() final;
  // Inside a message: back to the checkpoint, source and frame state both.
  void rewind() final;

  // Begins a message by reading its first frame header (waiting: throws
  // BlockException, the source rewound, when the header is not there).
  // Does nothing inside a message. A source must be set (fatal check).
  void startMsg();
  // As startMsg(), but when nothing was taken from the source since the last
  // checkpoint it sets none of its own: until the next setCheckpoint(), a
  // rewind goes back before the header and leaves the message, which the
  // reader then begins again. Saves a checkpoint per message.
  void beginMsg();
  // True when the message has no bytes left. Reads past empty frames; throws
  // BlockException (rewound) when the next frame header is not there yet.
  // Inside a message only (fatal check).
  bool atEndOfMsg();
  // Leaves the message; throws FrameException "FramedInStream::endMsg: data
  // left in msg" when bytes are left.
  void endMsg();
  // Discards the rest of the message, committing each piece as it goes.
  void skipMsg();
  // skipMsg() then endMsg(), looking for the message's end once.
  void skipToEndMsg();
  // Leaves the message, as endMsg() would, when its last frame has been read
  // to its end, and answers true; otherwise does nothing and answers false.
  // Reads nothing from the source: the common end of a message without a
  // look for the next frame header.
  bool endMsgIfRead() {
    if (!inMsg_ || !endOfMsg_ || cursor_ - source_->cursor() != frameSize_) return false;
    // setCheckpoint() with the frame state known (nothing of the message
    // left), once per message: inline.
    source_->advanceTo(cursor_);
    offset_ += frameSize_;
    frameSize_ = 0;
    saveCheckpoint();
    inMsg_ = false;
    return true;
  }
  // Writes the rest of the message to `out`, committing each piece as it
  // goes, so a BlockException part-way resumes after what was copied.
  void copyMsgTo(OutStream& out);
  // When the rest of the message is the tail of its last frame and lies
  // wholly in the window, points *data at it, sets *length and returns true
  // (reading nothing); otherwise returns false. The bytes stay valid until
  // the next read or check. Inside a message only (fatal check).
  bool restOfMsgInWindow(const uint8_t** data, size_t* length) const;
  // Whether restOfMsgInWindow() would answer true: reads of the message
  // cannot then run short. Inside a message only. The window ends at the
  // frame's end exactly when the whole frame is there.
  bool restOfMsgWhole() const { return endOfMsg_ && end_ - source_->cursor() == frameSize_; }
  // Reads from `source` from now on; outside a message only (fatal check).
  void setUnderlying(InStream* source);

  bool inMsg() const { return inMsg_; }
  // Whether the message was begun without a checkpoint of its own (by
  // beginMsg()) and none was set since: a rewind now leaves it, going back
  // before its header.
  bool begunUncommitted() const { return startUncommitted_; }

 protected:
  bool overrun(size_t itemSize) override;
  // An item inside the current frame is read by the source's readBytes, in
  // one call however the source holds it.
  const uint8_t* readBytesSlow(void* buffer, size_t length) override;

  // Reads one frame header from the source into *frameSize (its payload
  // length) and *endOfMsg (it is the message's last frame). May wait: a
  // shortage throws BlockException from the source.
  virtual void readFrameHdr(uint32_t* frameSize, bool* endOfMsg, bool wait) = 0;

  InStream* source() const { return source_; }

  // Whether beginMsg() would begin a message without a checkpoint of its
  // own: outside a message, with nothing taken since the checkpoint (which
  // only a message read from a source sets).
  bool beginsUncommitted() const { return !inMsg_ && atCheckpoint_; }
  // beginMsg() for a message whose first frame header, `headerBytes` long
  // and decoded by the caller, lies at the source's cursor.
  void enterMsgInPlace(size_t headerBytes, uint32_t frameSize, bool endOfMsg) {
    source_->advanceTo(source_->cursor() + headerBytes);
    enterFrame(frameSize, endOfMsg);
    startUncommitted_ = true;
  }

 private:
  // The window: the source's, cut at the frame's end.
  void setWindow() {
    if (!source_) {
      cursor_ = end_ = nullptr;
      return;
    }
    setWindowInMsg();
  }
  // setWindow() with a source, as inside a message.
  void setWindowInMsg() {
    cursor_ = source_->cursor();
    const uint8_t* end = source_->end();
    if (static_cast<uint64_t>(end - cursor_) > static_cast<uint64_t>(frameSize_))
      end = cursor_ + frameSize_;
    const uint8_t* ptr = cursor_;
    PLAT_ASSERT(end >= ptr);
    end_ = end;
  }
  // Enters a message's first frame, its header read.
  void enterFrame(uint32_t frameSize, bool endOfMsg) {
    frameSize_ = frameSize;
    endOfMsg_ = endOfMsg;
    setWindow();
    inMsg_ = true;
    atCheckpoint_ = false;
  }
  // Reads the message's first frame header (waiting) and enters it.
  void enterMsg();
  // Charges what was read of the window to the frame and the source. Inside
  // a message only, where a source is set.
  void commit() {
    const int64_t taken = cursor_ - source_->cursor();
    if (taken != 0) atCheckpoint_ = false;
    frameSize_ -= taken;
    const int64_t frameSize = frameSize_;
    PLAT_ASSERT(frameSize >= 0);
    offset_ += taken;
    source_->advanceTo(cursor_);
  }
  // Sets the checkpoint here, source and frame state both, with everything
  // read committed.
  void saveCheckpoint() {
    source_->setCheckpointInline();
    checkpoint_ = cursor_;
    checkpointPos_ = offset_;
    savedEndOfMsg_ = endOfMsg_;
    savedFrameSize_ = frameSize_;
    atCheckpoint_ = true;
    startUncommitted_ = false;
  }
  bool nextFrame(bool wait);

  InStream* source_;
  bool inMsg_ = false;
  bool endOfMsg_ = false;
  bool savedEndOfMsg_ = false;
  int64_t frameSize_ = 0;  // payload of the current frame not yet charged
  int64_t savedFrameSize_ = 0;
  // Payload bytes charged to the source so far; the checkpoint's position
  // is its value there.
  int64_t offset_ = 0;
  // Nothing was taken from the source since the last checkpoint or rewind:
  // no payload committed, no frame header read.
  bool atCheckpoint_ = false;
  // Begun by beginMsg() with the checkpoint still before the header.
  bool startUncommitted_ = false;
};

}  // namespace rdr

#endif  // RDR_FRAMEDINSTREAM_H
