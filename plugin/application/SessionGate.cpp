/*
 * Filters each call from one session's parts. Page messages, sizes and regions pass only while the
 * gate is open, while an end passes until the gate is closed. isOpen reads the current handle
 * again on every call, so a later connect shuts this gate without touching it. A null target drops
 * the call.
 */
#include "application/SessionGate.h"

#include "requests/SessionProvider.h"

namespace nacl {

SessionGate::SessionGate(int handle, SessionProvider* current, MessageSender* page,
                         FrameBufferSizeListener* sizeListener,
                         FrameBufferRegionUpdateListener* regionListener,
                         DisconnectListener* endListener)
    : mHandle(handle),
      mCurrent(current),
      mPage(page),
      mSizeListener(sizeListener),
      mRegionListener(regionListener),
      mEndListener(endListener),
      mClosed(false) {}

bool SessionGate::isOpen() const {
  // For example, a gate for handle 3 after a connect made handle 4 current: 4 is not 3, so this
  // returns false.
  return !mClosed && mCurrent != nullptr && mCurrent->getSessionHandle() == mHandle;
}

void SessionGate::postMessage(const std::string& text) {
  if (mPage != nullptr && isOpen()) mPage->postMessage(text);
}

void SessionGate::onFrameBufferSizeChange(const pp::Size& size) {
  if (mSizeListener != nullptr && isOpen()) mSizeListener->onFrameBufferSizeChange(size);
}

void SessionGate::onFrameBufferRegionUpdate(int x, int y, int width, int height) {
  if (mRegionListener != nullptr && isOpen()) {
    mRegionListener->onFrameBufferRegionUpdate(x, y, width, height);
  }
}

void SessionGate::onDisconnected(int handle) {
  // No current-session test here, so a replaced session's end still reaches the listener.
  if (mEndListener != nullptr && !mClosed) mEndListener->onDisconnected(handle);
}

}  // namespace nacl
