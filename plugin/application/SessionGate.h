// nacl::SessionGate: the way one session's delegates and providers reach the
// page and the application. Everything passes only while the session is the
// current one (the handle the last "connect" made); a session a later
// "connect" replaced sends the page nothing through it, since a page cannot
// tell whose callback it got ("onStateChanged" [20], "setSessionKey" or
// "setQuality" of the old session would pass for the new one's). Its end
// still reaches the application, current or not. Log lines do not come
// through here: every session's reach the page.
//
// The gate outlives its session's context and is closed when the context
// ends; a closed gate passes nothing. Both hold for any part that uses it:
// a session thread may keep a part for a moment after the context let go
// of it (it was calling it), and a call that part gets then must neither
// touch a freed gate nor reach the page (a replayed state after the end, a
// second end). So every part that sends through the gate shares it, and a
// call after the context's end is a no-op.
//
// Made by the application manager per session and shared by the session's
// context and its parts; the page's sender, the current-session source and
// the listeners are not owned: the context closes the gate before any of
// them goes. Main thread only.
#ifndef APPLICATION_SESSIONGATE_H
#define APPLICATION_SESSIONGATE_H

#include <string>

#include "delegates/FrameBufferRegionUpdateListener.h"
#include "delegates/FrameBufferSizeListener.h"
#include "messages/MessageSender.h"
#include "sessiondelegates/DisconnectListener.h"

namespace nacl {

class SessionProvider;

class SessionGate : public MessageSender,
                    public FrameBufferSizeListener,
                    public FrameBufferRegionUpdateListener,
                    public DisconnectListener {
 public:
  SessionGate(int handle, SessionProvider* current, MessageSender* page,
              FrameBufferSizeListener* sizeListener,
              FrameBufferRegionUpdateListener* regionListener, DisconnectListener* endListener);

  int getHandle() const { return mHandle; }
  // Not closed, and the session is the current one.
  bool isOpen() const;
  // The session's context has ended: nothing passes any more.
  void close() { mClosed = true; }

  void postMessage(const std::string& text) override;
  void onFrameBufferSizeChange(const pp::Size& size) override;
  void onFrameBufferRegionUpdate(int x, int y, int width, int height) override;
  // Passed on unless closed, current session or not.
  void onDisconnected(int handle) override;

 private:
  const int mHandle;
  SessionProvider* const mCurrent;
  MessageSender* const mPage;
  FrameBufferSizeListener* const mSizeListener;
  FrameBufferRegionUpdateListener* const mRegionListener;
  DisconnectListener* const mEndListener;
  bool mClosed;
};

}  // namespace nacl

#endif  // APPLICATION_SESSIONGATE_H
