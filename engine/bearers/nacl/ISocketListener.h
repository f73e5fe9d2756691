// Told by a socket after every change of its connection state, the new state
// already stored. Main thread only.
#ifndef NACL_ISOCKETLISTENER_H
#define NACL_ISOCKETLISTENER_H

#include <cstdint>

namespace nacl {

class ISocketListener {
 public:
  ISocketListener() {}
  virtual ~ISocketListener() {}

  virtual void onConnectionStateChange(std::int32_t handle, std::int32_t state) = 0;
};

}  // namespace nacl

#endif  // NACL_ISOCKETLISTENER_H
