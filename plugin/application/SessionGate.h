// nacl::SessionGate: the way one session's delegates and providers reach the
// page and the application. Everything passes only while the session is the
// current one (the handle the last "connect" made); a session a later
// "connect" replaced sends the page nothing through it, since a page cannot
// tell whose callback it got ("onStateChanged" [20], "setSessionKey" or
// "setQuality" of the old session would pass for the new one's). Log lines
// do not come through here: every session's reach the page.
//
// Made by the application manager per session and owned with the session's
// context; the page's sender, the current-session source and the listeners
// are not owned and outlive it. Main thread only.
#ifndef APPLICATION_SESSIONGATE_H
#define APPLICATION_SESSIONGATE_H

#include <string>

#include "delegates/FrameBufferRegionUpdateListener.h"
#include "delegates/FrameBufferSizeListener.h"
#include "messages/MessageSender.h"

namespace nacl {

class SessionProvider;

class SessionGate : public MessageSender,
                    public FrameBufferSizeListener,
                    public FrameBufferRegionUpdateListener {
 public:
  SessionGate(int handle, SessionProvider* current, MessageSender* page,
              FrameBufferSizeListener* sizeListener,
              FrameBufferRegionUpdateListener* regionListener);

  int getHandle() const { return mHandle; }
  bool isOpen() const;

  void postMessage(const std::string& text) override;
  void onFrameBufferSizeChange(const pp::Size& size) override;
  void onFrameBufferRegionUpdate(int x, int y, int width, int height) override;

 private:
  const int mHandle;
  SessionProvider* const mCurrent;
  MessageSender* const mPage;
  FrameBufferSizeListener* const mSizeListener;
  FrameBufferRegionUpdateListener* const mRegionListener;
};

}  // namespace nacl

#endif  // APPLICATION_SESSIONGATE_H
