// nacl::SessionContextParams: the parts of one session's context, filled
// field by field by the application manager before the context is made. A
// default record has every field empty and handle 0.
#ifndef APPLICATION_SESSIONCONTEXTPARAMS_H
#define APPLICATION_SESSIONCONTEXTPARAMS_H

#include <memory>
#include <vector>

#include "sdk/framebuffer/ViewerFrameBuffer.h"
#include "session/SessionClipboardDelegate.h"
#include "session/SessionCommandStringProvider.h"
#include "session/SessionFrameBufferDelegate.h"
#include "session/SessionKeyProvider.h"
#include "session/SessionLogDelegate.h"
#include "session/SessionMetaDataProvider.h"
#include "session/SessionQualityProvider.h"
#include "session/SessionStateDelegate.h"

namespace nacl {

// A forward declaration is enough, since only a shared_ptr to the gate is held.
class SessionGate;

// Each setter overwrites, so the last call wins, except setStateDelegate, which appends. Nothing
// is checked until SessionContext's constructor.
struct SessionContextParams {
  int getHandle() const { return handle; }
  // The default 0 is refused by the context, so every record needs a handle set first.
  void setHandle(int value) { handle = value; }
  void setFrameBuffer(const std::shared_ptr<viewer::ViewerFrameBuffer>& value) {
    frameBuffer = value;
  }
  void setFrameBufferDelegate(const std::shared_ptr<viewer::SessionFrameBufferDelegate>& value) {
    frameBufferDelegate = value;
  }
  void setLogDelegate(const std::shared_ptr<viewer::SessionLogDelegate>& value) {
    logDelegate = value;
  }
  void setClipboardDelegate(const std::shared_ptr<viewer::SessionClipboardDelegate>& value) {
    clipboardDelegate = value;
  }
  // Appends.
  void setStateDelegate(const std::shared_ptr<viewer::SessionStateDelegate>& value) {
    // Empty pointers and duplicates are kept as given. Appending the same delegate twice yields
    // two entries, and detach then removes it twice.
    stateDelegates.push_back(value);
  }
  void setCommandStringProvider(
      const std::shared_ptr<viewer::SessionCommandStringProvider>& value) {
    commandStringProvider = value;
  }
  void setMetaDataProvider(const std::shared_ptr<viewer::SessionMetaDataProvider>& value) {
    metaDataProvider = value;
  }
  void setKeyProvider(const std::shared_ptr<viewer::SessionKeyProvider>& value) {
    keyProvider = value;
  }
  void setQualityProvider(const std::shared_ptr<viewer::SessionQualityProvider>& value) {
    qualityProvider = value;
  }
  // What the delegates and providers send through; may be empty.
  void setGate(const std::shared_ptr<SessionGate>& value) { gate = value; }

  // The fields are public: the context reads them directly, and the setters only assign.
  int handle = 0;
  std::shared_ptr<viewer::ViewerFrameBuffer> frameBuffer;
  std::shared_ptr<viewer::SessionFrameBufferDelegate> frameBufferDelegate;
  std::shared_ptr<viewer::SessionLogDelegate> logDelegate;
  std::shared_ptr<viewer::SessionClipboardDelegate> clipboardDelegate;
  // The append order is kept by the context for getStateDelegates and for detach.
  std::vector<std::shared_ptr<viewer::SessionStateDelegate>> stateDelegates;
  std::shared_ptr<viewer::SessionCommandStringProvider> commandStringProvider;
  std::shared_ptr<viewer::SessionMetaDataProvider> metaDataProvider;
  std::shared_ptr<viewer::SessionKeyProvider> keyProvider;
  std::shared_ptr<viewer::SessionQualityProvider> qualityProvider;
  // Shared, so the context and every part that sends through the gate keep it alive.
  std::shared_ptr<SessionGate> gate;
};

}  // namespace nacl

#endif  // APPLICATION_SESSIONCONTEXTPARAMS_H
