// The main-thread halves of a bearer connection's connect: the begin does the
// work of connect, the end takes the browser's completion.
#ifndef NACL_ICONNECTORASYNCLISTENER_H
#define NACL_ICONNECTORASYNCLISTENER_H

#include <cstdint>

namespace nacl {

class IConnectorAsyncListener {
 public:
  IConnectorAsyncListener() {}
  virtual ~IConnectorAsyncListener() {}

  virtual void onConnectBegin(std::int32_t result) = 0;
  virtual void onConnectEnd(std::int32_t result) = 0;
};

}  // namespace nacl

#endif  // NACL_ICONNECTORASYNCLISTENER_H
