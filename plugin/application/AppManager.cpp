/*
 * Builds and replaces sessions for accepted "connect" requests and relays frame-buffer changes to
 * the page as callback messages. connect creates a session on the context's session manager and
 * builds its SessionContext (command string, providers and delegates reporting through one
 * SessionGate). It then makes the new session current, releases the previous one and hands the
 * context's parts to the manager. The AppContext owns the manager, painter, logger and contexts.
 * View changes, connects and disconnects first destroy what session threads left for the main
 * thread. Key, character and pointer input goes to the manager with handle 0.
 */
#include "application/AppManager.h"

#include <cstdint>

#include "app/ConnectParams.h"
#include "application/SessionGate.h"
#include "bearers/nacl/MainThreadDispatcher.h"
#include "bearers/nacl/NaclTcpNames.h"
#include "bearers/nacltcp/QovBearerNaclTcpSocket.h"
#include "commandstring/DirectCommandStringProvider.h"
#include "commandstring/QovCommandStringBuilder.h"
#include "delegates/FrameBufferDelegate.h"
#include "framebuffer/FrameBufferUtils.h"
#include "messages/CallbackMessage.h"
#include "messages/EntryGuard.h"
#include "providers/KeyProvider.h"
#include "providers/MetaDataProvider.h"
#include "providers/QualityProvider.h"
#include "sdk/framebuffer/ViewerNativeFrameBuffer.h"
#include "sessiondelegates/LogDelegate.h"
#include "sessiondelegates/SessionClipboardDelegate.h"
#include "sessiondelegates/SessionStateDelegate.h"
#include "util/Assertion.h"

namespace nacl {

namespace {

// A pointer to `object` that also keeps `gate` (what the object reports
// through, which it does not own), released after it; its last release, on
// a session thread, hands both to `context` to be released on the main
// thread.
template <class T>
std::shared_ptr<T> releasedOnMainThread(std::shared_ptr<T> object,
                                        std::shared_ptr<SessionGate> gate, AppContext& context) {
  // Members are destroyed in reverse order of declaration, so the object goes before the gate it
  // reports through.
  struct Kept {
    std::shared_ptr<SessionGate> gate;
    std::shared_ptr<T> object;  // released first
  };
  T* const raw = object.get();
  AppContext* const owner = &context;
  auto kept = std::make_shared<Kept>(Kept{std::move(gate), std::move(object)});
  // The deleter ignores the raw pointer: the object dies when kept does. With no dispatcher core,
  // the release also happens at once, on whatever thread runs it.
  return std::shared_ptr<T>(raw, [kept = std::move(kept), owner](T*) mutable {
    pp::Core* core = MainThreadDispatcher::getCore();
    if (core == nullptr || core->IsMainThread()) {
      kept.reset();
    } else {
      owner->releaseOnMainThread(std::move(kept));
    }
  });
}

}  // namespace

AppManager::AppManager(const pp::InstanceHandle& instance, MessageSender* sender)
    : AppManager(instance, sender, viewer::SessionManager::Options()) {}

AppManager::AppManager(const pp::InstanceHandle& instance, MessageSender* sender,
                       const viewer::SessionManager::Options& options)
    : mSender(sender), mCallbackSender(sender), mContext(instance, sender, options) {}

AppManager::~AppManager() = default;

void AppManager::onFrameBufferSizeChange(const pp::Size& size) {
  // A zero width or height, such as 0 by 480, sends nothing.
  if (size.width() == 0 || size.height() == 0) return;
  CallbackMessage message;
  message.setName("onSizeChanged");
  message.addArgument(Json::Value(static_cast<unsigned int>(size.width())));
  message.addArgument(Json::Value(static_cast<unsigned int>(size.height())));
  if (message.isValid()) mCallbackSender.send(message.toJson());
}

void AppManager::onFrameBufferRegionUpdate(int x, int y, int width, int height) {
  CallbackMessage message;
  message.setName("onRegionUpdated");
  for (int value : {x, y, width, height}) {
    // Each value is cut to 16 bits and sign-extended: 70000 becomes 4464 and 40000 becomes -25536.
    message.addArgument(Json::Value(static_cast<int>(static_cast<int16_t>(value))));
  }
  if (message.isValid()) mCallbackSender.send(message.toJson());
}

void AppManager::onViewChange(const pp::InstanceHandle& instance, const pp::View& view) {
  // Main-thread entry: this destroys what session threads left since the last release.
  mContext.releaseLeftovers();
  mContext.getViewListener().onViewChange(instance, view);
}

void AppManager::connect(const ConnectParams& params) {
  mContext.releaseLeftovers();
  const std::shared_ptr<viewer::SessionManager> manager = mContext.getSessionManager();
  const int previous = mContext.getSessionHandle();

  int handle = 0;
  if (!NACL_GUARD_ENTRY([&] {
        // A handle of 0 counts as failure because 0 addresses every session; the throw sends it
        // down the guarded failure path.
        handle = manager->createSession();
        if (handle == 0) throw util::Assertion(__FILE__, __LINE__, "connect");
      })) {
    reportConnectFailure("session could not be created");
    return;
  }

  // Everything that can fail is built before anything changes: on failure
  // the new session is released and the previous one stays current.
  std::shared_ptr<SessionContext> context;
  if (!NACL_GUARD_ENTRY([&] { context = buildSessionContext(handle, params); })) {
    // The release runs under its own guard, so a throw here still lets the failure be reported.
    NACL_GUARD_ENTRY([&] { manager->release(handle); });
    reportConnectFailure("session could not be joined to the page");
    return;
  }

  // The new handle is made current before the previous session is released; a failed release is
  // absorbed by its guard and does not undo the switch.
  mContext.setSessionHandle(handle);
  if (previous != 0) NACL_GUARD_ENTRY([&] { manager->release(previous); });
  mContext.addSessionContext(context);
  // A failure here leaves the new session current and its context kept; only a log line reports
  // it.
  if (!NACL_GUARD_ENTRY([&] { handOver(*manager, *context); })) {
    reportConnectFailure("session could not be set up");
  }
}

std::shared_ptr<SessionContext> AppManager::buildSessionContext(int handle,
                                                                const ConnectParams& params) {
  // Builds a version 1 command string for bearer type kNaclTcpType, with the address
  // Base64-encoded and the port as given.
  viewer::QovCommandStringBuilder builder;
  builder.setVersion(1);
  builder.setType(kNaclTcpType);
  builder.setAddress(params.getAddress(), viewer::QovCommandStringBuilder::Base64);
  builder.setPort(params.getPort());
  auto commandString = std::make_shared<viewer::DirectCommandStringProvider>(builder.toString());

  // One gate for this handle is shared by the three providers and by the frame-buffer, clipboard
  // and state delegates.
  auto gate = std::make_shared<SessionGate>(handle, this, mSender, this, this, this);
  auto metaData = MetaDataProvider::create(params.getUsername(), params.getSignature(), gate);
  auto key = KeyProvider::create(params.getRsaKey(), gate);
  auto quality = QualityProvider::create(params.getQuality(), gate);
  return createSessionContext(handle, commandString, metaData, key, quality, gate);
}

std::shared_ptr<SessionContext> AppManager::createSessionContext(
    int handle, const std::shared_ptr<viewer::SessionCommandStringProvider>& commandString,
    const std::shared_ptr<viewer::SessionMetaDataProvider>& metaData,
    const std::shared_ptr<viewer::SessionKeyProvider>& key,
    const std::shared_ptr<viewer::SessionQualityProvider>& quality,
    const std::shared_ptr<SessionGate>& gate) {
  SessionContextParams params;
  params.setHandle(handle);
  params.setGate(gate);
  auto frameBuffer = std::make_shared<viewer::ViewerNativeFrameBuffer>(FrameBufferUtils::convert());
  params.setFrameBuffer(frameBuffer);
  // Its destruction paints, which only the main thread may do; a session
  // thread that held it for a moment when the context let go must not run it.
  auto frameBufferDelegate = releasedOnMainThread(
      FrameBufferDelegate::create(gate.get(), gate.get(), &mContext.getFrameBufferRenderer(),
                                  frameBuffer),
      gate, mContext);
  params.setFrameBufferDelegate(frameBufferDelegate);
  // The log delegate writes to the application's logger, not through the gate.
  params.setLogDelegate(LogDelegate::create(&mContext.getLogger()));
  params.setClipboardDelegate(SessionClipboardDelegate::create(this, gate));
  // The gate is also what is told of the end (shared once, as the sender).
  params.setStateDelegate(SessionStateDelegate::create(gate.get(), gate));
  // The frame-buffer delegate is also passed as a state delegate.
  params.setStateDelegate(frameBufferDelegate);
  params.setCommandStringProvider(commandString);
  params.setMetaDataProvider(metaData);
  params.setKeyProvider(key);
  params.setQualityProvider(quality);
  std::shared_ptr<SessionContext> context =
      SessionContext::create(mContext.getSessionManager(), params);
  // An empty context is turned into a throw so that connect's guard takes the failure path.
  if (!context) throw util::Assertion(__FILE__, __LINE__, "createSessionContext");
  return context;
}

void AppManager::handOver(viewer::SessionManager& manager, const SessionContext& context) {
  const int handle = context.getHandle();
  // The bearer and these three parameters go to handle 0, every session, on each hand-over; the
  // frame buffer, delegates and providers go to this session's handle only.
  manager.registerBearer(kNaclTcpType, &QovBearerNaclTcpSocketInitialize, 0);
  manager.setParameter("PointerRateLimit", "50", 0);
  manager.setParameter("PreferredEncoding", "ZRLE", 0);
  manager.setParameter("RequestUpdatesEvent", "UpdateStart", 0);
  manager.setFrameBuffer(context.getFrameBuffer(), handle);
  manager.addDelegate(context.getFrameBufferDelegate(), handle);
  manager.addDelegate(context.getLogDelegate(), handle);
  manager.addDelegate(context.getClipboardDelegate(), handle);
  for (const auto& delegate : context.getStateDelegates()) manager.addDelegate(delegate, handle);
  manager.setProvider(context.getCommandStringProvider(), handle);
  manager.setProvider(context.getMetaDataProvider(), handle);
  manager.setProvider(context.getKeyProvider(), handle);
  manager.setProvider(context.getQualityProvider(), handle);
}

void AppManager::reportConnectFailure(const char* what) {
  ILogger::Message message;
  message.category = "Application";
  // The message is logged at level 0 under category Application; the guard keeps a logger failure
  // from escaping connect.
  message.level = 0;
  message.text = std::string("connect failed: ") + what;
  NACL_GUARD_ENTRY([&] { mContext.getLogger().log(message); });
}

void AppManager::onDisconnected(int handle) {
  mContext.releaseLeftovers();
  // Handle 0 is never a single session's, so it is refused with a throw before anything is
  // removed.
  if (handle == 0) throw util::Assertion(__FILE__, __LINE__, "onDisconnected");
  // Only the reporting session's own context goes; the current handle keeps
  // its value so the page's requests still reach the ended session.
  mContext.removeSessionContext(handle);
}

void AppManager::sendKeyEvent(int type, uint32_t keysym) {
  int flags = 0;
  // Down maps to action 1 (press) and up to 2 (release); any other type sends nothing.
  if (type == kKeyDown) {
    flags = 1;
  } else if (type == kKeyUp) {
    flags = 2;
  } else {
    return;
  }
  mContext.getSessionManager()->sendKeyEvent(keysym, flags, 0);
}

void AppManager::sendCharacter(int character) {
  // Action 3 is press then release, in one call.
  mContext.getSessionManager()->sendCharacter(static_cast<unsigned int>(character), 3, 0);
}

void AppManager::sendPointerEvent(const viewer::PointerEvent& event) {
  mContext.getSessionManager()->sendPointerEvent(event.getButtonMask(), event.getX(), event.getY(),
                                                 0);
}

}  // namespace nacl
