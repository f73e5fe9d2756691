// support::PipeBearer: the PIPE bearer, an in-memory bearer on the bearer
// frame whose far end is the test (support::PipePeer). Load it by its own
// name through the engine's bearer cache, which is also the allocator of the
// command-string fields it reads:
//
//   qovviewersdk::BearerCache::instance().getBearerLoader(
//       support::PipeBearer::kName, &support::PipeBearer::initialize);
//
// Its connections (support::PipeConnection) read the command string's "a"
// field, the name of the peer to reach.
#ifndef SUPPORT_BEARERS_PIPEBEARER_H
#define SUPPORT_BEARERS_PIPEBEARER_H

#include "bearers/frame/QovBearerImpl.h"

namespace support {

class PipeBearer : public QovBearerImpl {
 public:
  static constexpr const char* kName = "PIPE";

  // The bearer's initialise entry.
  static QovBearer* initialize(const char* name, void* bearerContext, QovBearerInterface* table,
                               size_t tableSize, const QovBearerSupportingAPI* support,
                               size_t supportSize);

  using QovBearerImpl::QovBearerImpl;

  // A connection to the peer the "a" field names, or one that will be
  // refused when no free peer has that name.
  QovBearerError doCreateConnection(void* connectionContext, QovConnection** out) override;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_PIPEBEARER_H
