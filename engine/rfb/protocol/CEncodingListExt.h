// rfb::CEncodingListExt: "EncodingList", through which the server tells the
// client which encodings it can send (payload: U32 count, then count S32
// encodings). Each connection has its own instance (see
// CConnection::getEncodingListExtension), so sessions on different threads
// share nothing; no connection attaches it by itself. Connection's thread
// only.
#ifndef RFB_CENCODINGLISTEXT_H
#define RFB_CENCODINGLISTEXT_H

#include <cstdint>
#include <set>

#include "rfb/protocol/Extension.h"

namespace rfb {

class CEncodingListExt : public Extension {
 public:
  // Longest list accepted; a longer one is a protocol error rather than an
  // unbounded read.
  static constexpr uint32_t kMaxEncodings = 1024;

  CEncodingListExt() : received_(false) {}

  const char* getName() override { return "EncodingList"; }
  // Replaces the set with the list in the payload (duplicates collapse).
  // The set is emptied at the start of every attempt, so a retried message
  // leaves exactly its list. Throws rfb::ProtocolError for a count above
  // kMaxEncodings.
  bool handleMessage(rdr::InStream* is, CConnection* conn) override;

  // The encodings of the last list received.
  const std::set<int32_t>& getEncodings() const { return encodingSet_; }
  // Whether a whole list has arrived.
  bool hasEncodingList() const { return received_; }

 private:
  std::set<int32_t> encodingSet_;
  bool received_;
};

}  // namespace rfb

#endif  // RFB_CENCODINGLISTEXT_H
