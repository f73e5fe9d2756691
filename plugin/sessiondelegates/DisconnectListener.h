// Told that a session has ended (state 20 or 21), so that the application
// can drop what joined it to the page. The application manager implements
// it. Main thread only.
#ifndef SESSIONDELEGATES_DISCONNECTLISTENER_H
#define SESSIONDELEGATES_DISCONNECTLISTENER_H

namespace nacl {

class DisconnectListener {
 public:
  virtual ~DisconnectListener() = default;

  virtual void onDisconnected(int handle) = 0;
};

}  // namespace nacl

#endif  // SESSIONDELEGATES_DISCONNECTLISTENER_H
