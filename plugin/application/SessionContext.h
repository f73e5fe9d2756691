// nacl::SessionContext: the application's bundle for one session and the
// only owner of its parts: the frame buffer it draws into, the delegates
// that carry its events to the page and the painter, the providers that
// answer its questions, and the gate they send through. The session and its
// manager hold them weakly, so releasing the context ends their use.
//
// Invariants, checked by the constructor (util::Assertion "SessionContext"):
// the handle is not 0; the frame buffer, the frame-buffer and log delegates
// and the four providers are present; the state delegates are not empty and
// hold no empty pointer. The clipboard delegate and the gate may be empty.
//
// Destruction closes the gate (a part called after it sends nothing) and
// detaches the context from its session: it queues, for its handle and in
// this order, the removal of the frame-buffer delegate, of
// the log delegate, of each state delegate, and an empty frame buffer. It
// never throws: a manager already gone, or a call that fails, is written
// as one line and the parts are released all the same.
//
// Made, used and destroyed on the main thread.
#ifndef APPLICATION_SESSIONCONTEXT_H
#define APPLICATION_SESSIONCONTEXT_H

#include <memory>
#include <vector>

#include "application/SessionContextParams.h"
#include "session/SessionManagerRef.h"
#include "util/Uncopyable.h"

namespace nacl {

class SessionContext : public util::Uncopyable {
 public:
  static std::shared_ptr<SessionContext> create(const viewer::WeakSessionManager& manager,
                                                const SessionContextParams& params);

  SessionContext(const viewer::WeakSessionManager& manager, const SessionContextParams& params);
  ~SessionContext() override;

  int getHandle() const { return mHandle; }
  std::shared_ptr<viewer::ViewerFrameBuffer> getFrameBuffer() const { return mFrameBuffer; }
  std::weak_ptr<viewer::SessionFrameBufferDelegate> getFrameBufferDelegate() const {
    return mFrameBufferDelegate;
  }
  std::weak_ptr<viewer::SessionLogDelegate> getLogDelegate() const { return mLogDelegate; }
  std::weak_ptr<viewer::SessionClipboardDelegate> getClipboardDelegate() const {
    return mClipboardDelegate;
  }
  // In the order they were appended.
  std::vector<std::weak_ptr<viewer::SessionStateDelegate>> getStateDelegates() const;
  std::weak_ptr<viewer::SessionCommandStringProvider> getCommandStringProvider() const {
    return mCommandStringProvider;
  }
  std::weak_ptr<viewer::SessionMetaDataProvider> getMetaDataProvider() const {
    return mMetaDataProvider;
  }
  std::weak_ptr<viewer::SessionKeyProvider> getKeyProvider() const { return mKeyProvider; }
  std::weak_ptr<viewer::SessionQualityProvider> getQualityProvider() const {
    return mQualityProvider;
  }

 private:
  void detach() noexcept;

  // Shared with the parts that send through it, which may outlive the
  // context for a moment; closed when the context ends.
  const std::shared_ptr<SessionGate> mGate;
  const int mHandle;
  const std::shared_ptr<viewer::ViewerFrameBuffer> mFrameBuffer;
  const std::shared_ptr<viewer::SessionFrameBufferDelegate> mFrameBufferDelegate;
  const std::shared_ptr<viewer::SessionLogDelegate> mLogDelegate;
  const std::shared_ptr<viewer::SessionClipboardDelegate> mClipboardDelegate;
  const std::vector<std::shared_ptr<viewer::SessionStateDelegate>> mStateDelegates;
  const std::shared_ptr<viewer::SessionCommandStringProvider> mCommandStringProvider;
  const std::shared_ptr<viewer::SessionMetaDataProvider> mMetaDataProvider;
  const std::shared_ptr<viewer::SessionKeyProvider> mKeyProvider;
  const std::shared_ptr<viewer::SessionQualityProvider> mQualityProvider;
  const viewer::WeakSessionManager mManager;
};

}  // namespace nacl

#endif  // APPLICATION_SESSIONCONTEXT_H
