// QovViewerImplBase: the engine object behind one QovViewer handle. It
// holds everything that outlives a single connection -- the application's
// callbacks and context, the configuration parameters, the frame buffer's
// pixel format, the application's choices (pixel format, display updates,
// scaling, security types, bearer configuration, registered bearers and
// skin-fetch callbacks), the native context -- and the state of the
// current session: its error, progress, pending questions and invalid
// region. A session is one run of the viewer thread, from start() to the
// error callback.
//
// The viewer is the only way into the engine for other threads: requests
// become control messages (dispatchControlMessage) that run on the viewer
// thread in arrival order. Every application callback is invoked here, on
// the viewer thread, counted in the callback depth (a kind-1 request made
// from inside a callback is queued instead of run) and timed for the
// performance recorder when one exists.
//
// The platform part -- the queue that owns the viewer thread, its wait and
// its thread identity -- and the making of each session's connection are
// supplied by a derived class (qovviewersdk::QovViewerImplUNIX). The
// connection of the running session registers itself (setConnection) and is
// reached only through qovviewersdk::ViewerConnection, and by the
// connection loop through qovviewersdk::SessionConnection.
//
// The definitions are kept by role: QovViewerImplBase.cpp (the object, its
// settings and the session's state), QovViewerImplBaseLifeCycle.cpp (start,
// reset, the viewer thread and its connection loop),
// QovViewerImplBaseControl.cpp (control messages, the answers they carry
// and the bearer's notices) and QovViewerImplBaseCallbacks.cpp (every
// application callback).
//
// Thread rule: the application thread creates, starts, resets and destroys
// the viewer and calls the direct operations while no viewer thread runs;
// the viewer thread runs the session, the messages and every callback; the
// bearer's thread (the browser's main thread) calls the
// BearerSocket::Callbacks operations, which only post messages or read the
// bearer configuration and the native context (under a lock). The context
// word may be set and read from any thread.
#ifndef QOVVIEWERSDK_QOVVIEWERIMPLBASE_H
#define QOVVIEWERSDK_QOVVIEWERIMPLBASE_H

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "QovBearer.h"
#include "QovViewerSDK.h"
#include "common/Mutex.h"
#include "plat/ConfigParameter.h"
#include "plat/Exception.h"
#include "plat/LogSource.h"
#include "plat/Rect.h"
#include "plat/Timer.h"
#include "plat/TimerManager.h"
#include "plat/WipedString.h"
#include "rdr/FullyBufferedOutStream.h"
#include "rfb/pixels/AlphaMask.h"
#include "rfb/pixels/Cursor.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/pixels/Region.h"
#include "rfb/protocol/CSecurity.h"
#include "viewersdk/FrameBufferHost.h"
#include "viewersdk/commandstring/CommandString.h"
#include "viewersdk/logger/LogCallbackInvoker.h"
#include "viewersdk/logger/SDKLogger.h"
#include "viewersdk/params/ViewerParameters.h"
#include "viewersdk/performance/QovViewerPerformance.h"
#include "viewersdk/socket/BearerSocket.h"
#include "viewersdk/touch/ServerSideScalingSettings.h"
#include "viewersdk/viewer/ControlMessage.h"
#include "viewersdk/viewer/ViewerConnection.h"

namespace qovviewersdk {
class SessionConnection;
}

class QovViewerImplBase : public plat::ParameterChangedCallback,
                          public qovviewersdk::BearerSocket::Callbacks,
                          public plat::Timer::Callback,
                          public qovviewersdk::LogCallbackInvoker,
                          public qovviewersdk::FrameBufferHost,
                          public qovviewersdk::QovViewerPerformance::ResultHandler {
 public:
  // Values of identityState().
  enum IdentityState {
    kNoIdentityQuestion = -1,
    kIdentityRejectedLocally = 0,
    kIdentityDecidedLocally = 1,
    kIdentityAskedApplication = 2
  };

  // Copies the whole pointer-sized callback words that fit in
  // min(callbacksSize, sizeof(QovViewerCallbacks)) bytes of `callbacks`
  // (none for null or 0); the others stay null. Parameters at their
  // defaults, with this viewer as their changed-callback and the "Log"
  // value as the logger's filter.
  QovViewerImplBase(const QovViewerCallbacks* callbacks, size_t callbacksSize,
                    const rfb::PixelFormat& frameBufferFormat);
  ~QovViewerImplBase() override;

  QovViewerImplBase(const QovViewerImplBase&) = delete;
  QovViewerImplBase& operator=(const QovViewerImplBase&) = delete;

  // Resets the viewer with waiting and deletes it; null does nothing. On
  // the viewer's own thread (from inside a callback) it only logs an error:
  // a thread cannot wait for itself to end.
  static void destroy(QovViewerImplBase* viewer);

  // ---- Sessions ------------------------------------------------------

  // Starts a session with `commandString` (copied; null counts as empty).
  // validate: parse it first and answer 18 (InvalidCommandString, nothing
  // changed) when it names no bearer; then end any running session (reset
  // and join). Without validation a running viewer is left alone and 34
  // (IllegalWhileRunning) answered. 34 also on the viewer thread itself,
  // 27 (Failed) when no viewer thread can be created (the viewer stays
  // idle); otherwise clears the per-session state, starts the viewer
  // thread and answers 0.
  QovViewerError start(const char* commandString, bool validate);
  // While the viewer thread runs, asks it to close the connection (Reset:
  // error 11 unless one is recorded); with `wait`, then joins the thread.
  void reset(bool wait);

  // Runs `message` as its kind and the calling thread say (see
  // ControlMessage.h): at once when no viewer thread runs (exceptions
  // dropped); a copy queued for kind 2, or for kind 1 from inside a
  // callback on the viewer thread (a null copy is dropped); queued while
  // the caller waits from any other thread; otherwise at once on the viewer
  // thread, exceptions passing to the caller.
  void dispatchControlMessage(qovviewersdk::ControlMessages::Message& message);

  // ---- The viewer thread ---------------------------------------------

  // The viewer thread's body: one session, from the thread-started callback
  // to the error callback, which runs exactly once, as the last act. Every
  // failure becomes the session's error (the first one recorded wins).
  void viewerThreadMain();
  // The clock of the viewer thread's timers and of the line-speed
  // estimator; null (the default) for the system's. Not owned; set while no
  // viewer thread runs. After moving a replaced clock call wake().
  void setClock(plat::TimerManager::Clock* clock) { clock_ = clock; }
  plat::TimerManager::Clock* clock() const { return clock_; }
  // Makes the viewer thread's wait return, so that it reads its clock and
  // runs the timers that are due. Any thread.
  void wake();
  // Passes of the connection loop so far in this session. Any thread.
  uint64_t loopPasses() const { return loopPasses_.load(std::memory_order_relaxed); }

  // ---- Platform (supplied by the derived class) ----------------------

  virtual bool isRunning() = 0;
  virtual bool isViewerThread() { return false; }
  // The viewer thread's wait for the bearer (event state and wanted
  // directions), a control message or the time-out (negative: none).
  // Queued messages are serviced before it returns. The low four bits are
  // 1 (bearer ready), 2 (timed out) or 3 (failed); 0x10 means a serviced
  // message asked for the protocol reader.
  virtual int waitForEventHandle(int32_t eventState, int32_t timeoutMs, bool wantRead,
                                 bool wantWrite) = 0;
  virtual void postSynchronous(qovviewersdk::ControlMessages::Message& message) = 0;
  virtual void postAsynchronous(qovviewersdk::ControlMessages::Message* copy) = 0;
  virtual void beginStart() = 0;
  virtual void endStart() = 0;
  // See ControlMessageQueue: the start call has returned; a message that
  // finds no running thread waits for a start still pending.
  virtual void startCallReturned() = 0;
  virtual void waitForPendingStart() = 0;
  // Joins an ended or ending viewer thread; false on that thread itself.
  virtual bool waitStopped() = 0;
  // False when the thread could not be created.
  virtual bool startViewerThread() = 0;
  // A system failure ended the session: true when handled (error recorded).
  virtual bool handleSystemException(const plat::SystemException& e);
  // The connection one session runs, made by the connection loop on the
  // viewer thread with the viewer's logger and clock: the derived class is
  // built with the engine's connection.
  virtual std::unique_ptr<qovviewersdk::SessionConnection> createSessionConnection(
      plat::Logger* logger, plat::TimerManager::Clock* clock) = 0;

  // ---- Hooks of the platform's text and focus handling ---------------

  // The application's focus was lost, or the connection closes.
  virtual void focusLost() {}
  // Offered the client's clipboard text before it is sent.
  virtual void convertOutgoingClipboardText(char* text, int32_t length);
  // Asked first about the server's clipboard text; true when it converted
  // it into *converted (a new[] text of *convertedLength bytes).
  virtual bool convertIncomingClipboardText(const char* text, int32_t length, char** converted,
                                            int32_t* convertedLength);

  // ---- The application's settings (direct) --------------------------

  // The application's callback record as the viewer keeps it.
  const QovViewerCallbacks& callbacks() const { return callbacks_; }

  void setContext(void* context) { context_.store(context, std::memory_order_relaxed); }
  void* getContext() const { return context_.load(std::memory_order_relaxed); }

  // 23 for a null context, 27 when one is already set (it stays), else 0.
  // Under the viewer's lock: any thread.
  QovViewerError setNativeContext(void* nativeContext);
  // 23 for a null out; 27 with *out null when none is set; else 0.
  QovViewerError readNativeContext(void** out);

  // 34 while running; 23 for a type not built in (qov::findSecurityType),
  // a negative count or null types with a positive count (the list stays);
  // else the list becomes `types` in order (count 0: the built-in types,
  // strongest first) and 0.
  QovViewerError setSecurityTypes(const int32_t* types, int32_t count);
  const std::vector<int32_t>& securityTypes() const { return securityTypes_; }

  // 34 while running; a name present keeps its first entry (0 when that is
  // set, 38 AlreadyExists when it is null); else registers it, 0. A null
  // name is 23.
  QovViewerError registerBearer(const char* name, QovBearerInitialize initialize);
  // The entry registered under the name, or null.
  QovBearerInitialize findRegisteredBearer(const char* name) const;

  // 23 for a null or empty name, 34 while running; otherwise replaces the
  // name's value (null erases) and answers 0.
  QovViewerError setBearerConfiguration(const char* name, const char* value);

  // ---- Pixel formats, display updates, scaling -----------------------

  // The application frame buffer's format, alpha fields included.
  const rfb::PixelFormat& frameBufferFormat() const override { return frameBufferFormat_; }
  // Checks the alpha maximum and shift against a copy of the frame buffer's
  // format and, when they form a valid mask for it, stores them and the
  // alpha mask for drawing; 23 with an error line otherwise, the format
  // untouched. Tells the connection when cursor shapes start or stop
  // reaching the application. Runs on the viewer thread, or on a caller's
  // thread while no viewer thread runs; calls never overlap.
  QovViewerError setFrameBufferAlphaMask(uint16_t alphaMax, uint8_t alphaShift);
  // The application's call, from any thread: applied here while no viewer
  // thread runs, else on the viewer thread in turn with its other work. A
  // viewer thread starting meanwhile waits for a call applied here.
  QovViewerError requestFrameBufferAlphaMask(uint16_t alphaMax, uint8_t alphaShift);
  const rfb::AlphaMask& alphaMask() const { return alphaMask_; }
  // The application set an alpha channel: cursor images are delivered.
  bool hasAlphaMask() const { return alphaMask_.channel().max() != 0; }

  bool usesServerPixelFormat() const { return useServerPixelFormat_; }
  const rfb::PixelFormat& chosenPixelFormat() const { return chosenPixelFormat_; }
  void setChosenPixelFormat(const rfb::PixelFormat& format);
  void useServerPixelFormat() { useServerPixelFormat_ = true; }

  bool displayUpdatesEnabled() const { return displayUpdatesEnabled_; }
  void setDisplayUpdatesEnabled(bool enable) { displayUpdatesEnabled_ = enable; }

  // 23 unless the first two values are both 0 or both not; otherwise kept
  // and, while a connection exists, applied.
  QovViewerError setServerSideScaling(const qovviewersdk::ServerSideScalingSettings& settings);
  const qovviewersdk::ServerSideScalingSettings& serverSideScaling() const {
    return serverSideScaling_;
  }

  // ---- Parameters and properties -------------------------------------

  qovviewersdk::ViewerParameters& parameters() { return parameters_; }
  // The named parameter's value as a new[] text, "<secret>" for "RSAKeys"
  // (any letter case), null for an unknown or null name.
  char* getParameterText(const char* name);
  // 0, or 23 for a null name or value, an unknown name, or a value the
  // parameter refuses or cannot take.
  QovViewerError setParameterText(const char* name, const char* value);
  // Logs the change and applies it: the "Log" filter on any thread; on the
  // viewer thread also the performance recorder and the connection.
  void parameterChanged(plat::ConfigParameter* parameter) override;

  // The integer and text properties (text: new[], or null).
  int32_t getProperty(QovViewerProperty key);
  char* getPropertyString(QovViewerProperty key);

  // ---- The session ---------------------------------------------------

  // The connection of the running session, or null.
  qovviewersdk::ViewerConnection* connection() const { return connection_; }
  // Registers the session's connection (null when it ends; a credentials
  // prompt still pending is forgotten then).
  void setConnection(qovviewersdk::ViewerConnection* connection);

  // Records `error` unless one is recorded already (the first failure of a
  // session wins).
  void setError(QovViewerError error);
  QovViewerError error() const { return error_; }
  // Logs "reporting error %d (QovViewerError%s)". A session that ends
  // without an error is reported as 9 (Disconnected), after a line saying
  // so; an unnamed code after a line saying so.
  void logError();
  // The bearer code of the failure that ended the session.
  void setBearerError(int32_t code) { bearerError_ = code; }
  int32_t bearerError() const { return bearerError_; }
  // The server's ConnClose: its reason (copied) and flag, kept across
  // sessions.
  void setConnectionClosed(const char* reason, bool flag);
  bool closeFlag() const { return closeFlag_; }
  const char* closeReason() const { return closeReason_.get(); }

  const char* commandString() const { return commandString_.text(); }
  qovviewersdk::CommandString& parsedCommandString() { return parsedCommandString_; }

  // Draws: with "InvalidRegionTracking" "bounding" or "full", unites r,
  // clamped to 16-bit coordinates, into the invalid region. "bounding"
  // reports only the extents, so there the region is kept as its bounding
  // box.
  void addInvalidRectangle(const plat::Rect& r);
  const rfb::Region& invalidRegion() const;
  // Empties the invalid region (at every update start and session start).
  void clearInvalidRegion();
  // Keeps only what lies inside `frame`: the application's frame changed
  // size during the update, and the rectangles it is given must fit it.
  void clipInvalidRegion(const plat::Rect& frame);

  int32_t callbackDepth() const { return callbackDepth_; }
  int32_t identityState() const { return identityState_; }
  int32_t sessionProgress() const { return sessionProgress_; }
  rfb::UserPasswdReady* pendingPrompt() const { return pendingPrompt_; }

  // Starts the connection-establishment timer on the viewer thread's timer
  // manager; stopped when the bearer reports Connected.
  void startEstablishmentTimer(int milliseconds) { establishmentTimer_.start(milliseconds); }
  bool establishmentTimerStarted() const { return establishmentTimer_.isStarted(); }
  // The establishment timer fired: throws plat::TimedOut. Other timers:
  // false.
  bool timerExpired(plat::Timer* timer) override;

  const plat::LogSource& logSource() const { return logSource_; }
  qovviewersdk::SDKLogger& logger() { return logger_; }

  // ---- Application callbacks (viewer thread) -------------------------
  // Each runs only when the application supplied the callback, with the
  // viewer and its context first, counted in the callback depth (restored
  // when the callback throws; the exception passes on).

  void invokeErrorCallback();
  void invokeServerInitCallback(uint16_t width, uint16_t height, const char* desktopName,
                                const rfb::PixelFormat& serverFormat);
  void invokeDesktopResizeCallback(uint16_t width, uint16_t height);
  // The logger's lines (LogCallbackInvoker).
  void invokeLogCallback(const char* category, int level, const char* text) override;
  // Stores the progress, logs its line, then calls back.
  void invokeSessionProgressCallback(int32_t progress);
  void invokeSkinFaceChangedCallback(const void* skinFace, int32_t index, int32_t flags);
  void invokeServerCutTextCallback(const char* text, int32_t length);
  // Clears the invalid region first.
  void invokeFrameBufferUpdateStartCallback();
  // The changed area as "InvalidRegionTracking" asks: (null, 0), the
  // bounding box, or every rectangle of the invalid region.
  void invokeFrameBufferUpdateEndCallback();
  // True when the application will answer (QovViewerAsynchronousCredentials-
  // Result), `prompt` then waiting; false without the callback.
  bool invokeCredentialsCallback(bool needUser, bool needPasswd, rfb::UserPasswdReady* prompt);
  // True when the application will answer; false without the callback.
  bool invokeAsynchronousValidatePasswordCallback(const char* passphrase);
  // FrameBufferHost: the lock and unlock callbacks. Without a lock callback
  // nothing is locked (null).
  uint8_t* lockRectangle(const plat::Rect& r, int32_t* strideBytes,
                         QovViewerLockRectangleReason reason) override;
  void unlockRectangle(const plat::Rect& r, uint8_t* pixels,
                       QovViewerLockRectangleReason reason) override;
  void invokeThreadStartedCallback();
  // The security handshake wants a verdict on the server's identity. With
  // the identity callback the application is asked (it answers later);
  // without it, or when the server's signature cannot be computed, the
  // server is refused. The verdict arrives as a queued
  // AsynchronousVerifyServerIdentityResult.
  void invokeAsynchronousVerifyServerIdentityCallback();
  // The recorder's lines (ResultHandler).
  void performanceResult(const char* line) override;
  // Renders `cursor` into an image with alpha in the frame buffer's format
  // and hands it to the application; only when the application supplied
  // the callback and an alpha mask.
  void invokeCursorUpdateCallback(const rfb::Cursor& cursor);
  // Whether cursor shapes reach the application (callback and alpha mask).
  bool deliversCursorUpdates() const;

  // ---- Answers and notices (viewer thread, from control messages) ----

  // The application's credentials; ignored without a connection or a
  // waiting prompt. cancelled throws rfb::AuthCancelledException.
  void credentialsResult(bool cancelled, const char* user, const char* password);
  // Ends the identity question; a connection learns whether the server was
  // rejected (verdict 0).
  void verifyServerIdentityResult(int32_t verdict);
  // Passes the passphrase verdict (non-zero: valid) to the connection.
  void validatePasswordResult(int32_t verdict);

  // ---- Application extensions ----------------------------------------

  // Registers an application extension. 23 for an invalid name
  // (QovExtensionImpl::isValidName) or a null callback or out; then *out
  // is nulled and 34 answered while running, 38 (AlreadyExists) for a
  // registered name; otherwise the new extension's handle is stored in
  // *out and 0 answered. 27 when it cannot be created.
  QovViewerError registerExtension(const char* name, QovViewerExtensionEnabledCallback enabled,
                                   QovViewerExtensionMessageCallback message, QovExtension* out);
  // In registration order.
  const std::vector<QovExtensionImpl*>& applicationExtensions() const { return extensions_; }
  // The registered extension of that name or handle, or null.
  QovExtensionImpl* findApplicationExtension(const char* name) const;
  QovExtensionImpl* findApplicationExtension(QovExtension handle) const;
  // The extension's callbacks, counted and timed as application callbacks.
  void invokeExtensionEnabledCallback(QovExtensionImpl* extension, bool enabled);
  void invokeExtensionMessageCallback(QovExtensionImpl* extension, const uint8_t* data,
                                      size_t length);

  // ---- Skin-fetch callbacks ------------------------------------------

  // Registers under the next id (from 1, never reused) and returns it.
  uint32_t addSkinFetchCallback(QovViewerSkinFetchCallback callback, void* data);
  void removeSkinFetchCallback(uint32_t id);
  void removeAllSkinFetchCallbacks();
  // The connection needs a skin: false when no callback is registered;
  // otherwise reports progress 0x800, invokes the next callback (or
  // completes) and answers true.
  bool startSkinFetch();
  // The application's answer: 0 invokes the next callback, or completes
  // when none is left; non-zero completes.
  void skinFetchCallbackComplete(int32_t status);

  // ---- Performance ---------------------------------------------------

  // Creates the recorder from "PerformanceMeasuring" and
  // "PerformanceMeasuringSampleDuration" (or gives an existing one the
  // metric list), deletes it again when that list is invalid, reports the
  // callback set and turns measuring on. Viewer thread (its timers).
  void startPerformanceMeasuring();
  // Deletes the recorder (measuring stops).
  void stopPerformanceMeasuring() { performance_.reset(); }
  qovviewersdk::QovViewerPerformance* performance() const { return performance_.get(); }
  // The clock later recorders read; null for the system's.
  void setPerformanceClock(plat::TimerManager::Clock* clock) { performanceClock_ = clock; }
  // The application has shown the last frame.
  void frameBufferRendered();
  // Input (a key or pointer event) went to the server.
  void noteInputSent();
  // A rectangle of `pixels` pixels was drawn.
  void notePixelsDrawn(uint64_t pixels);

  // ---- BearerSocket::Callbacks (bearer or viewer thread) -------------

  // Maps the socket's status to a progress report and logs it; Connected
  // also stops the establishment timer.
  void connectionStatusChanged(qovviewersdk::BearerSocket& socket) override;
  // A copy of the value set for `bearerType` in a bearer-cache block, or
  // null.
  char* getBearerConfiguration(const char* bearerType) override;
  // Each posts the matching asynchronous message.
  void onConnectEnd(QovBearerError result) override;
  void onReadEnd(qov::IBuffer* buffer, size_t count) override;
  void onWriteEnd(qov::IBuffer* buffer, size_t count) override;
  // readNativeContext as a bearer code: 22 for a null out, 11 when none is
  // set, else 0.
  QovBearerError getNativeContext(void** out) override;

 protected:
  // The viewer thread's first steps: the logger becomes its default sink.
  void installLoggerOnThisThread() { logger_.setFilters(nullptr, true); }
  // The connection loop: runs one connection through the bearer until it
  // ends. Failures pass out.
  void runConnection(plat::TimerManager& timers);
  // Hands the buffered output to the bearer; true when nothing is left.
  static bool flushOutput(rdr::FullyBufferedOutStream& out);
  // A connection ending on a failure, or closed while its last write is
  // still with the bearer: what is queued (a refusal the server
  // must see) goes on flushing as the bearer takes it, for at most
  // kFinalFlushMs of the viewer's clock and kFinalFlushWaits waits, while
  // the bearer stays connected. Never throws.
  void flushBeforeClosing(qovviewersdk::BearerSocket& socket);
  static constexpr int kFinalFlushMs = 2000;
  static constexpr int kFinalFlushWaits = 20;

 private:
  class CallbackScope;
  struct SkinFetchEntry {
    QovViewerSkinFetchCallback callback;
    void* data;
  };

  void prepareSession();
  // Steps of viewerThreadMain.
  void runSession();
  void logConfiguration();
  bool parseCommandString();
  // Records the failure being handled as the session's error.
  void recordSessionFailure();
  void nextSkinFetchCallback();
  void skinFetchingComplete();
  void frameRendered();
  void recordPerformance(int metric, int event, const void* data);
  void logSessionProgress(int32_t progress);

  // Log lines of this viewer go through its own logger.
  const plat::LogSource logSource_;
  std::atomic<void*> context_;
  int32_t bearerError_;
  QovViewerCallbacks callbacks_;
  qovviewersdk::ViewerConnection* connection_;
  qovviewersdk::ViewerParameters parameters_;
  rfb::PixelFormat frameBufferFormat_;
  rfb::AlphaMask alphaMask_;
  // The alpha fields checked against a copy of the format, and stored with
  // the mask when valid; false otherwise. frameFormatLock_ held.
  bool applyAlphaMaskLocked(uint16_t alphaMax, uint8_t alphaShift);
  // The error line of a refused mask; 23.
  QovViewerError alphaMaskRefused(uint16_t alphaMax, uint8_t alphaShift);

  // Held while the alpha fields change, and once by a starting viewer thread
  // before it reads the format.
  std::mutex frameFormatLock_;
  std::map<uint32_t, SkinFetchEntry> skinFetchCallbacks_;
  std::vector<QovExtensionImpl*> extensions_;  // owned
  uint32_t nextSkinFetchCallbackId_;
  uint32_t skinFetchPosition_;
  // May hold a password field: wiped when replaced.
  plat::WipedString commandString_;
  qovviewersdk::CommandString parsedCommandString_;
  std::vector<int32_t> securityTypes_;
  rfb::PixelFormat chosenPixelFormat_;
  rfb::UserPasswdReady* pendingPrompt_;
  int32_t callbackDepth_;  // viewer thread
  QovViewerError error_;
  int32_t sessionProgress_;
  qovviewersdk::ServerSideScalingSettings serverSideScaling_;
  bool displayUpdatesEnabled_;
  bool useServerPixelFormat_;
  std::unique_ptr<qovviewersdk::QovViewerPerformance> performance_;
  plat::TimerManager::Clock* clock_;
  std::atomic<uint64_t> loopPasses_;
  plat::TimerManager::Clock* performanceClock_;
  bool updateDrawing_;
  bool renderedDuringUpdate_;
  bool frameAwaitingRender_;
  qovviewersdk::SDKLogger logger_;
  plat::Timer establishmentTimer_;
  bool closeFlag_;
  std::unique_ptr<char[]> closeReason_;
  std::map<std::string, QovBearerInitialize> registeredBearers_;
  // Drawing only notes its boxes; the region is brought up to date when it
  // is read. Boxes drawn in "full" mode are then merged in a balanced tree,
  // so an update of n rectangles costs about n log n rather than n squared;
  // those drawn in "bounding" mode only widen one box.
  mutable std::vector<rfb::RegionBox> pendingInvalid_;
  mutable rfb::RegionBox pendingBounds_;
  mutable bool boundsPending_ = false;
  mutable rfb::Region invalidRegion_;
  std::map<std::string, std::string> bearerConfiguration_;
  int32_t identityState_;
  qov::Mutex lock_;
  void* nativeContext_;  // guarded by lock_
};

#endif  // QOVVIEWERSDK_QOVVIEWERIMPLBASE_H
