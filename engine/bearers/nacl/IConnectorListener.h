// The bearer side's view of a connect: told when it starts (viewer thread)
// and how it ended (main thread) with a bearer code.
#ifndef NACL_ICONNECTORLISTENER_H
#define NACL_ICONNECTORLISTENER_H

#include "QovBearer.h"

namespace nacl {

class IConnectorListener {
 public:
  IConnectorListener() {}
  virtual ~IConnectorListener() {}

  virtual void onConnecting() = 0;
  // 0, or the connection's failure code.
  virtual void onConnected(QovBearerError code) = 0;
};

}  // namespace nacl

#endif  // NACL_ICONNECTORLISTENER_H
