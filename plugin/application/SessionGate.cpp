#include "application/SessionGate.h"

#include "requests/SessionProvider.h"

namespace nacl {

SessionGate::SessionGate(int handle, SessionProvider* current, MessageSender* page,
                         FrameBufferSizeListener* sizeListener,
                         FrameBufferRegionUpdateListener* regionListener)
    : mHandle(handle),
      mCurrent(current),
      mPage(page),
      mSizeListener(sizeListener),
      mRegionListener(regionListener) {}

bool SessionGate::isOpen() const {
  return mCurrent != nullptr && mCurrent->getSessionHandle() == mHandle;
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

}  // namespace nacl
