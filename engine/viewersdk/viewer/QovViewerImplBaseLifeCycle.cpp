// QovViewerImplBase's life cycle: a session's start and reset, the viewer
// thread's body and its connection loop.
#include "viewersdk/viewer/QovViewerImplBase.h"

#include <algorithm>
#include <cstring>
#include <exception>
#include <memory>
#include <new>
#include <string>
#include <vector>

#include "bearers/cache/BearerCache.h"
#include "bearers/errors/BearerException.h"
#include "common/AssertionFailureException.h"
#include "crypto/CryptoThreading.h"
#include "plat/DString.h"
#include "plat/StringUtils.h"
#include "plat/TimeTicks.h"
#include "rdr/Exceptions.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "viewersdk/viewer/ControlMessages.h"
#include "viewersdk/viewer/IllegalBeforeServerInitException.h"
#include "viewersdk/viewer/SessionConnection.h"

namespace ControlMessages = qovviewersdk::ControlMessages;

namespace {

const char* const kVersion = "<development>";

// Bytes read and dropped at a time while the connection closes.
const size_t kDiscardSize = 256;

// The command string as it may be logged: the value of a "password" field
// is replaced, also in a string that does not parse.
std::string withoutPassword(const char* text) {
  std::string out(text ? text : "");
  const std::string key = "password=";
  size_t at = 0;
  while ((at = out.find(key, at)) != std::string::npos) {
    if (at == 0 || out[at - 1] == ';' || out[at - 1] == ':') {
      const size_t start = at + key.size();
      const size_t end = out.find(';', start);
      out.replace(start, end == std::string::npos ? std::string::npos : end - start, "<secret>");
    }
    at += key.size();
  }
  return out;
}

class FieldLogger : public qovviewersdk::CommandString::FieldNameIterationCallback {
 public:
  FieldLogger(const plat::LogSource& log, const qovviewersdk::CommandString& fields)
      : log_(log), fields_(fields) {}
  void fieldName(const char* name) override {
    if (std::strcmp(name, "password") == 0) {
      log_.status("  %s = %s", name, "<secret>");
      return;
    }
    const char* value = fields_.getField(name);
    log_.status("  %s = \"%s\"", name, value ? value : "");
  }

 private:
  const plat::LogSource& log_;
  const qovviewersdk::CommandString& fields_;
};

}  // namespace

void QovViewerImplBase::destroy(QovViewerImplBase* viewer) {
  if (!viewer) return;
  if (viewer->isViewerThread()) {
    viewer->logSource_.error("viewer destruction asked on its own thread: ignored");
    return;
  }
  // A start still creating its thread finishes first, so that the thread
  // it makes is the one joined below.
  viewer->beginStart();
  viewer->reset(true);
  viewer->endStart();
  delete viewer;
}

// ---- Sessions ----------------------------------------------------------

QovViewerError QovViewerImplBase::start(const char* commandString, bool validate) {
  if (isViewerThread()) {
    logSource_.error("session start asked on the viewer thread: refused");
    return QovViewerErrorIllegalWhileRunning;
  }
  const char* text = commandString ? commandString : "";
  if (validate) {
    qovviewersdk::CommandString check;
    if (!check.parse(text) || !check.getType()) return QovViewerErrorInvalidCommandString;
  }
  // Every start, validated or not, waits for an earlier start's thread to
  // be running, so that two starts can never make two threads.
  beginStart();
  struct Returned {
    QovViewerImplBase* viewer;
    ~Returned() { viewer->startCallReturned(); }
  } returned{this};
  if (validate) {
    reset(false);
    waitStopped();
  } else if (isRunning()) {
    endStart();
    return QovViewerErrorIllegalWhileRunning;
  }
  prepareSession();
  commandString_.replace(plat::duplicateString(text));
  if (!startViewerThread()) {
    logSource_.error("viewer thread could not be created");
    return QovViewerErrorFailed;
  }
  return QovViewerErrorNone;
}

void QovViewerImplBase::prepareSession() {
  commandString_.replace(nullptr);
  parsedCommandString_.clear();
  error_ = QovViewerErrorNone;
  callbackDepth_ = 0;
  skinFetchPosition_ = 0;
  pendingPrompt_ = nullptr;
  sessionProgress_ = 0;
  bearerError_ = 0;
  identityState_ = kNoIdentityQuestion;
  clearInvalidRegion();
  loopPasses_.store(0, std::memory_order_relaxed);
}

void QovViewerImplBase::reset(bool wait) {
  if (!isRunning()) return;
  ControlMessages::Reset message(this);
  dispatchControlMessage(message);
  if (wait) waitStopped();
}

// ---- The viewer thread ------------------------------------------------

void QovViewerImplBase::viewerThreadMain() {
  {
    // An alpha mask an application thread began to apply before this thread
    // ran is complete before the format is read here.
    std::lock_guard<std::mutex> wait(frameFormatLock_);
  }
  installLoggerOnThisThread();
  try {
    runSession();
  } catch (...) {
    // runSession handles every failure; this is the last guard that keeps
    // the error callback below.
    setError(QovViewerErrorFailed);
  }
  try {
    invokeErrorCallback();
  } catch (const plat::Exception& e) {
    logSource_.error("error callback failed: %s", e.what());
  } catch (const std::exception& e) {
    logSource_.error("error callback failed: %s", e.what());
  } catch (...) {
    logSource_.error("error callback failed");
  }
  sessionProgress_ = 0;
}

void QovViewerImplBase::runSession() {
  // A failure before the connection runs still ends the session with one
  // error callback: the application must learn that it ended.
  try {
    invokeThreadStartedCallback();
  } catch (...) {
    logSource_.error("thread-started callback failed");
    setError(QovViewerErrorFailed);
    logError();
    return;
  }
  if (error_ != QovViewerErrorNone) return;

  bool cryptoReady = false;
  std::unique_ptr<plat::TimerManager> timers;
  try {
    crypto::initThreadState();
    cryptoReady = true;
    timers.reset(new plat::TimerManager(nullptr, clock_));
    if (*parameters_.performanceMeasuring.getData()) startPerformanceMeasuring();
    logConfiguration();
    if (parseCommandString()) runConnection(*timers);
  } catch (...) {
    recordSessionFailure();
  }

  logError();
  logSource_.status("viewer thread exiting");
  stopPerformanceMeasuring();
  establishmentTimer_.stop();
  timers.reset();
  if (cryptoReady) crypto::releaseThreadState();
}

void QovViewerImplBase::logConfiguration() {
  logSource_.info("Qov Native Viewer SDK, version: %s", kVersion);
  logSource_.status("viewer thread starting");
  logSource_.info("viewer configuration:");
  for (plat::ConfigParameter* p = parameters_.head; p; p = p->getNext()) {
    if (p->isHidden()) continue;
    plat::DString line;
    parameters_.appendConfigurationLine(p, &line);
    logSource_.info("%s", line.c_str());
  }
}

bool QovViewerImplBase::parseCommandString() {
  if (!parsedCommandString_.parse(commandString()) || !parsedCommandString_.getType()) {
    logSource_.error("command string \"%s\" parse failed!",
                     withoutPassword(commandString()).c_str());
    setError(QovViewerErrorInvalidCommandString);
    return false;
  }
  logSource_.status("command string:");
  FieldLogger logger(logSource_, parsedCommandString_);
  parsedCommandString_.forEachFieldName(logger);
  return true;
}

void QovViewerImplBase::recordSessionFailure() {
  // Subclasses before their bases: the first matching handler decides.
  try {
    throw;
  } catch (const qovviewersdk::BearerCache::LoadException& e) {
    logSource_.error("%s", e.what());
    setError(QovViewerErrorBearerLoadFailed);
  } catch (const qovviewersdk::BearerException& e) {
    logSource_.verbose("BearerException: %s", e.what());
    setBearerError(e.error);
    setError(qovviewersdk::bearerErrorToViewerError(e));
  } catch (const qovviewersdk::IllegalBeforeServerInitException&) {
    logSource_.error("IllegalBeforeServerInitException");
    setError(QovViewerErrorIllegalBeforeServerInit);
  } catch (const rfb::NotAnRFBServerException&) {
    logSource_.error("NotAnRFBServerException");
    setError(QovViewerErrorNotAnRFBServer);
  } catch (const rfb::UnsupportedProtocolVersionException&) {
    logSource_.error("UnsupportedProtocolVersionException");
    setError(QovViewerErrorUnsupportedProtocolVersion);
  } catch (const rfb::AuthCancelledException&) {
    logSource_.error("AuthCancelledException");
    setError(QovViewerErrorAuthenticationFailure);
  } catch (const rfb::AuthFailureException&) {
    logSource_.error("AuthFailureException");
    setError(QovViewerErrorAuthenticationFailure);
  } catch (const rfb::IdentityVerificationFailedException&) {
    logSource_.error("IdentityVerificationFailedException");
    setError(QovViewerErrorServerIdentityVerificationFailed);
  } catch (const rdr::EndOfStream&) {
    logSource_.error("EndOfStream");
    setError(QovViewerErrorDisconnected);
  } catch (const rfb::AppleRemoteDesktopConfigurationException&) {
    logSource_.error("AppleRemoteDesktopConfigurationException");
    setError(QovViewerErrorReserved1);
  } catch (const rfb::ConnCloseException& e) {
    logSource_.error("ConnCloseException: %s", e.what());
    setError(QovViewerErrorConnectionClosed);
    setConnectionClosed(e.what(), e.flag);
  } catch (const rfb::CConnection::NoMatchingSecurityTypesException& e) {
    logSource_.error("NoMatchingSecurityTypesException: %s", e.what());
    setError(QovViewerErrorNoMatchingSecurityTypes);
  } catch (const rfb::ProtocolError& e) {
    logSource_.error("QovViewerErrorRFBProtocolParsingError: %s", e.what());
    setError(QovViewerErrorRFBProtocolParsingError);
  } catch (const plat::TimedOut&) {
    logSource_.error("TimedOut");
    setError(QovViewerErrorConnectionTimedOut);
  } catch (const plat::SystemException& e) {
    logSource_.error("SystemException: %d: %s", e.err(), e.what());
    if (!handleSystemException(e)) setError(QovViewerErrorFailed);
  } catch (const plat::Exception& e) {
    logSource_.error("Exception: %s", e.what());
    setError(QovViewerErrorDisconnected);
  } catch (const std::exception& e) {
    logSource_.error("std::exception: %s", e.what());
    setError(QovViewerErrorFailed);
  } catch (...) {
    logSource_.error("unknown exception");
    setError(QovViewerErrorFailed);
  }
}

bool QovViewerImplBase::flushOutput(rdr::FullyBufferedOutStream& out) {
  return out.writeBuffered();
}

void QovViewerImplBase::runConnection(plat::TimerManager& timers) {
  std::unique_ptr<qovviewersdk::SessionConnection> session =
      createSessionConnection(&logger_, clock_);
  qovviewersdk::SessionConnection& connection = *session;
  qovviewersdk::BearerSocket& socket = connection.bearerSocket();
  qovviewersdk::BearerOutStream& out = socket.getOutStream();
  std::vector<unsigned char> discard;
  bool outputIdle = false;
  try {
    connection.startConnecting();
    const int establishment = parameters_.connectionEstablishmentTimeout.getInt();
    if (establishment != 0) startEstablishmentTimer(establishment);

    for (;;) {
      loopPasses_.fetch_add(1, std::memory_order_relaxed);
      const int state = connection.state();
      if (state == rfb::CConnection::Invalid) break;
      if (state == rfb::CConnection::Closed && out.unsent() == 0) {
        // The last write may still be in the bearer's hands: input sent just
        // before a reset reaches the server rather than being cut off.
        if (socket.writePending()) flushBeforeClosing(socket);
        break;
      }

      bool readAllowed;
      bool writeInterest;
      if (socket.status() == QovBearerConnectionStatusConnected) {
        readAllowed = true;
        writeInterest = !outputIdle && out.unsent() != 0;
      } else if (outputIdle) {
        readAllowed = true;
        writeInterest = false;
      } else {
        readAllowed = false;
        writeInterest = true;
      }

      int32_t eventState = 0;
      int32_t waitForWrite = 0;
      qovviewersdk::BearerSocket::throwIfError("GetEventHandle",
                                               socket.getEventHandle(&eventState, &waitForWrite));
      const bool wantWrite = waitForWrite ? writeInterest : false;
      // No server byte is read while the application is asked about the
      // server or for an answer the security handshake waits on: the bytes
      // stay with the bearer, and the wait does not spin on them.
      const bool wantRead =
          identityState_ == kNoIdentityQuestion && !connection.awaitingApplication();

      const int timeout = timers.processTimers();
      int r = waitForEventHandle(eventState, timeout, wantRead, wantWrite);
      switch (r & 0x0F) {
        case 1: {
          QovBearerActivity activity = 0;
          qovviewersdk::BearerSocket::throwIfError("GetActivity", socket.getActivity(&activity));
          if (readAllowed && (activity & QovBearerActivityReadable)) {
            if (connection.state() == rfb::CConnection::Closed) {
              if (discard.size() < kDiscardSize) discard.resize(kDiscardSize);
              size_t length = discard.size();
              QovBearerError code = socket.read(discard.data(), &length);
              if (code == QovBearerErrorBufferTooSmall && length > discard.size()) {
                discard.resize(length);
                code = socket.read(discard.data(), &length);
              }
              qovviewersdk::BearerSocket::throwIfError("read on graceful close", code);
            } else {
              connection.processMessages();
              r &= ~0x10;
            }
          }
          if (activity & QovBearerActivityWritable) outputIdle = true;
          break;
        }
        case 0:
        case 2:
          break;
        case 3:
          throw qovviewersdk::BearerException("wait for event handle", QovBearerErrorDisconnected);
        default:
          qov::writeErrorLine(__FILE__, __LINE__, __func__,
                              "invalid return value from waitForEventHandle()");
          qov::failAssertion(__FILE__, __LINE__, __func__);
      }
      if ((r & 0x10) && connection.state() != rfb::CConnection::Invalid)
        connection.processMessages();
      // A closing connection still drains its output (its ConnClose).
      if (outputIdle && connection.state() != rfb::CConnection::Invalid) {
        connection.pollExtensions();
        if (out.unsent() != 0) outputIdle = flushOutput(out);
      }
    }
  } catch (...) {
    // Whatever the failure, what is already written goes out if it can.
    flushBeforeClosing(socket);
    throw;
  }
}

void QovViewerImplBase::flushBeforeClosing(qovviewersdk::BearerSocket& socket) {
  qovviewersdk::BearerOutStream& out = socket.getOutStream();
  const int64_t start = clock_ ? clock_->now() : plat::getTimeTicks();
  try {
    // Done once the stream is empty and the bearer reported every byte.
    for (int waits = 0; !flushOutput(out) || socket.writePending(); ++waits) {
      const int64_t now = clock_ ? clock_->now() : plat::getTimeTicks();
      const int64_t left = kFinalFlushMs - (now - start) / 10000;  // 100-ns ticks
      if (waits >= kFinalFlushWaits || left <= 0 ||
          socket.status() != QovBearerConnectionStatusConnected)
        return;
      // The write in flight ends as a queued completion, serviced by the wait.
      int32_t eventState = 0;
      int32_t waitForWrite = 0;
      if (socket.getEventHandle(&eventState, &waitForWrite) != QovBearerErrorNone) return;
      const int r = waitForEventHandle(eventState, static_cast<int32_t>(std::min<int64_t>(left, 100)),
                                       false, waitForWrite != 0);
      if ((r & 0x0F) == 3) return;
      if ((r & 0x0F) == 1) {
        QovBearerActivity activity = 0;
        if (socket.getActivity(&activity) != QovBearerErrorNone) return;
      }
    }
  } catch (...) {
    // The connection is ending anyway: what could not go out is dropped.
  }
}
