// rfb::CMsgReaderV4: the server message reader of the 4.x dialect. Every
// server message is one framed message (rdr::InStreamV4) with a two-byte
// type; a rectangle is a message of its own whose type carries the
// encoding. Before ServerInit only the init-phase messages are accepted
// (ServerInit, extension state and messages, ConnClose).
//
// The reader owns the framed stream it lays over the connection's stream,
// which is not owned and must outlive it. See CMsgReader.h for the rest of
// the ownership, the resumption rule and the thread rule.
#ifndef RFB_CMSGREADERV4_H
#define RFB_CMSGREADERV4_H

#include "rfb/protocol/CMsgReader.h"

namespace rdr {
class InStreamV4;
}

namespace rfb {

class CMsgReaderV4 : public CMsgReader {
 public:
  // Reads framed messages from `is` and reports to `handler`.
  CMsgReaderV4(CMsgHandler* handler, rdr::InStream* is);

  // The same as readMsg: ServerInit is a message of the init phase.
  bool readServerInit() override;
  // One whole framed message; whatever its states leave unread is skipped.
  // False when the input ran out; the next call resumes.
  bool readMsg() override;

 private:
  bool beginMessage();
  // After an attempt that ran short: one in a rectangle's data that went
  // back before its message (begun without a checkpoint) begins the
  // message again, its rectangle marked begun.
  void ranShort();
  bool endMessage();
  bool readMsgType();
  bool readServerInitMsg();
  bool readFramebufferUpdateStart();
  bool readFramebufferUpdateEnd();
  bool readExtensionState();
  bool readExtensionMessage();
  bool readConnClose();
  bool readSync();

  // Sets rect_ and rectEncoding_ from a rectangle message's type and the 8
  // bytes of its header.
  inline void rectHeaderRead(int type, const uint8_t* h);
  // A U8 length and that many bytes into name (kNameSize bytes with the NUL).
  void readShortString(char* name);

  static constexpr size_t kNameSize = 256;
  // A rectangle message's type and header.
  static constexpr size_t kRectHeaderBytes = 10;

  rdr::InStream* const underlying_;
  rdr::InStreamV4* const framed_;
  bool initPhase_ = true;
  // The current extension message's name, read once across attempts.
  char extensionName_[kNameSize] = {};
  bool extensionNameRead_ = false;
};

}  // namespace rfb

#endif  // RFB_CMSGREADERV4_H
