// The main-thread half of a bearer connection's disconnect.
#ifndef NACL_IDISCONNECTORLISTENER_H
#define NACL_IDISCONNECTORLISTENER_H

#include <cstdint>

namespace nacl {

class IDisconnectorListener {
 public:
  IDisconnectorListener() {}
  virtual ~IDisconnectorListener() {}

  virtual void onDisconnect(std::int32_t result) = 0;
};

}  // namespace nacl

#endif  // NACL_IDISCONNECTORLISTENER_H
