// rdr::FramedOutStream: writes messages as runs of frames, each frame a
// header slot of hdrSize bytes followed by at most maxFrame payload bytes;
// a subclass writes the header (rdr::OutStreamV4 for the 4.x dialect).
//
// The stream has no buffer of its own: while a frame is open its window lies
// in the source's window just after the reserved header slot, and the
// source's cursor stays at the frame's start until endFrame() fills the
// header and hands the whole frame to the source. A message gets a frame
// boundary at every window-full (overrun), at every flush() inside it, and
// its last frame, flagged end-of-message, at endMsg().
//
// Usage: startMsg(); write the message; endMsg(flush).
//
// The source is not owned and must outlive its use here. Owned by the thread
// that owns the source; nothing is locked.
#ifndef RDR_FRAMEDOUTSTREAM_H
#define RDR_FRAMEDOUTSTREAM_H

#include "rdr/OutStream.h"

namespace rdr {

class FramedOutStream : public OutStream {
 public:
  // `source` may be null until setUnderlying(). maxFrame is the largest
  // payload of one frame; hdrSize the bytes reserved for each header.
  FramedOutStream(OutStream* source, size_t maxFrame, size_t hdrSize);
  // Writes "~FramedOutStream: unfinished frame?" on stderr when a frame is
  // still open; never throws.
  ~FramedOutStream() override;

  // Bytes written through the source so far, headers included.
  int64_t length() const override;
  // Outside a frame: flushes the source. Inside one: closes the frame,
  // flushes the source and opens the next frame of the same message.
  void flush() override;
  // The source's space less one header.
  size_t space() const override;
  // Closes the full frame (not end-of-message) and opens the next with room
  // for at least one item; returns how many of nItems fit in it. Throws
  // FrameException when no frame is open.
  size_t overrun(size_t itemSize, size_t nItems) override;

  // Begins a message: opens its first frame.
  void startMsg();
  // Opens a frame with room for at least minRoom payload bytes. Throws
  // FrameException "FramedOutStream::startFrame: unfinished frame" when one
  // is open.
  void startFrame(size_t minRoom);
  // Closes the open frame: writes its header (payload length + extra) and
  // hands the frame to the source. Throws FrameException when no frame is
  // open or the header writer wrote other than hdrSize bytes.
  void endFrame(bool endOfMsg, size_t extra);
  // Ends the message with an end-of-message frame; flushes the source when
  // `flush` is set. Throws FrameException when no frame is open.
  void endMsg(bool flush);
  // Writes into `source` from now on. Throws FrameException when a frame is
  // open.
  void setUnderlying(OutStream* source);

  bool inFrame() const { return inFrame_; }

 protected:
  // Writes exactly hdrSize bytes at the cursor: the header of a frame of
  // `length` payload bytes.
  virtual void writeFrameHdr(size_t length, bool endOfMsg, bool startOfMsg) = 0;

  size_t maxFrame() const { return maxFrame_; }
  size_t hdrSize() const { return hdrSize_; }

 private:
  const size_t maxFrame_;
  const size_t hdrSize_;
  bool inFrame_ = false;
  bool startOfMsg_ = true;
  OutStream* source_;
};

}  // namespace rdr

#endif  // RDR_FRAMEDOUTSTREAM_H
