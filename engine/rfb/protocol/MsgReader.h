// rfb::MsgReader: the part of a message reader shared by both directions
// (clipboard text, extension state and messages, ConnClose, Sync).
#ifndef RFB_MSGREADER_H
#define RFB_MSGREADER_H

namespace rfb {

class MsgReader {
 public:
  virtual ~MsgReader() {}

 protected:
  // Hands a complete clipboard text (length bytes, then a NUL) on.
  virtual void serverCutText(const char* text, int length) = 0;
};

}  // namespace rfb

#endif  // RFB_MSGREADER_H
