/*
 * Runs one connection to an RFB server from start to finish. run seeds the random source, then
 * builds the protocol connection, the TCP socket and the two socket streams in that order, and
 * gives the streams to the connection. drive then processes messages in slices of at most 250 ms.
 * Between slices it records when ServerInit and the latest update were seen, enforces the
 * --seconds deadline and the read time-out, calls the progress callback, and sleeps on the socket
 * until the next of those moments. Every protocol failure caught in run is rethrown through fail
 * as one std::runtime_error line, naming the handshake step being waited on.
 */
#include "rfbclient/ClientSession.h"

#include <algorithm>
#include <stdexcept>
#include <string>

#include "plat/Exception.h"
#include "rdr/Exceptions.h"
#include "rdr/Random.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/SecurityExceptions.h"
#include "rfbclient/SocketInStream.h"
#include "rfbclient/SocketOutStream.h"
#include "rfbclient/TcpSocket.h"

namespace rfbclient {

namespace {

const int kProgressMs = 250;

// Clamps to 2e9 ms so the result fits in an int. Example: 10 s gives 10000.
int toMs(double seconds) {
  return static_cast<int>(std::min(seconds * 1000.0, 2.0e9));
}

// Reached only for states other than Normal and Closed, so every other state is reported as
// waiting for an update.
const char* stateText(int state) {
  switch (state) {
    case rfb::CConnection::ProtocolVersion:
      return "the server's protocol version";
    case rfb::CConnection::SecurityTypes:
      return "the server's security types";
    case rfb::CConnection::Security:
      return "the security handshake";
    case rfb::CConnection::SecurityResult:
      return "the security result";
    case rfb::CConnection::Initialisation:
      return "ServerInit";
    default:
      return "a framebuffer update";
  }
}

}  // namespace

ClientSession::ClientSession(const ClientOptions& options) : options_(options) {}

ClientSession::~ClientSession() {
  // The connection may still point at the streams.
  connection_.reset();
}

// Both counters are 0 until run has made the streams.
int64_t ClientSession::bytesReceived() const {
  return in_ ? in_->bytesReceived() : 0;
}
int64_t ClientSession::bytesSent() const {
  return out_ ? out_->bytesSent() : 0;
}

double ClientSession::elapsed() const {
  return std::chrono::duration<double>(Clock::now() - start_).count();
}

double ClientSession::updateSeconds() const {
  // Stays 0 until ServerInit has been seen and the connection holds a frame, so lastUpdate_ is set
  // by then.
  if (!sawServerInit_ || !connection_ || !connection_->hasFrame()) return 0;
  return std::chrono::duration<double>(lastUpdate_ - serverInit_).count();
}

void ClientSession::run() {
  start_ = Clock::now();
  // The key exchanges draw their nonces from the engine's random source.
  try {
    rdr::impl::Random::initialise();
  } catch (const plat::Exception& e) {
    throw std::runtime_error(std::string("no source of random bytes: ") + e.what());
  }
  // The connection is made before anything in run that can reach fail, since fail reads its state.
  // Socket errors are thrown from outside the try and reach the caller unchanged.
  connection_.reset(new ClientConnection(options_));
  socket_.reset(new TcpSocket(options_.host, options_.port, toMs(options_.connectTimeout)));
  peer_ = socket_->peer();
  in_.reset(new SocketInStream(socket_->fd()));
  out_.reset(new SocketOutStream(socket_->fd(), toMs(options_.readTimeout)));
  connection_->setStreams(in_.get(), out_.get());
  try {
    connection_->initialiseProtocol();
    drive();
    connection_->close("done");
  } catch (const rdr::EndOfStream&) {
    fail("the server closed the connection");
  } catch (const rfb::AuthFailureException& e) {
    // A rejected passphrase gets its own message naming where the passphrase was read from; other
    // authentication failures keep the engine's text.
    if (connection_->passphraseRejected())
      fail(("the server's passphrase is not the one expected (--passphrase-file or " +
            options_.passphraseEnv + ")")
               .c_str());
    fail((std::string("authentication failed: ") + e.what()).c_str());
  } catch (const rfb::IdentityVerificationFailedException& e) {
    // A server key that was actually rejected gets a message with the fingerprint to pass to
    // --accept-identity. That message is thrown directly, without fail's state suffix.
    if (!connection_->identityRejected()) fail(e.what());
    const std::string& id = connection_->serverIdentity();
    throw std::runtime_error("the server's identity " + id +
                             " is not trusted; if this is the server you expect, run again with "
                             "--accept-identity " +
                             id);
  } catch (const rfb::ConnCloseException& e) {
    fail((std::string("the server closed the connection: ") + e.what()).c_str());
  } catch (const plat::Exception& e) {
    fail(e.what());
  }
}

void ClientSession::fail(const char* what) const {
  std::string where;
  // Example: a failure in the Security state gives "... (while waiting for the security
  // handshake)".
  const int state = connection_->stateBeforeFailure();
  if (state != rfb::CConnection::Normal && state != rfb::CConnection::Closed)
    where = std::string(" (while waiting for ") + stateText(state) + ")";
  throw std::runtime_error(what + where);
}

void ClientSession::drive() {
  ClientConnection& conn = *connection_;
  const bool timed = options_.seconds > 0;
  // The deadline counts from the start of run, so time spent connecting is taken out of --seconds.
  const Clock::time_point deadline =
      start_ + std::chrono::microseconds(static_cast<int64_t>(options_.seconds * 1e6));
  // Silence counts from the connection, not from the start of connecting.
  Clock::time_point lastData = Clock::now();
  Clock::time_point nextProgress = start_ + std::chrono::milliseconds(kProgressMs);
  int64_t bytesSeen = 0;
  int64_t updatesSeen = 0;

  for (;;) {
    // A server that keeps sending would keep this loop busy for ever: come
    // out now and then for the clock and the progress line.
    const Clock::time_point busyUntil = Clock::now() + std::chrono::milliseconds(kProgressMs);
    // processMsg is true while messages keep coming. The loop breaks as soon as the asked-for
    // updates are in, or once the 250 ms slice is used up.
    while (conn.processMsg()) {
      if (conn.updatesDone() || Clock::now() >= busyUntil) break;
    }
    const Clock::time_point now = Clock::now();
    // ServerInit is timed from the first pass that sees the Normal state, so it may be late by up
    // to one slice.
    if (!sawServerInit_ && conn.getState() == rfb::CConnection::Normal) {
      sawServerInit_ = true;
      serverInit_ = now;
    }
    if (conn.counts().updates != updatesSeen) {
      updatesSeen = conn.counts().updates;
      lastUpdate_ = now;
    }
    if (conn.updatesDone()) return;
    // A connection closed before the updates were done becomes EndOfStream, which run reports as
    // the server closing the connection.
    if (conn.getState() == rfb::CConnection::Closed) throw rdr::EndOfStream();
    if (timed && now >= deadline) {
      // A timed run that ends without any frame is a failure, not an empty result.
      if (!conn.hasFrame()) fail("no framebuffer update arrived in the time given (--seconds)");
      return;
    }
    if (in_->bytesReceived() != bytesSeen) {
      bytesSeen = in_->bytesReceived();
      lastData = now;
    }
    // A timed run may sit quietly on an unchanging screen once it has a
    // frame; anything else waiting too long is a failure.
    const bool silenceMatters = !(timed && conn.hasFrame());
    const Clock::time_point silenceLimit =
        lastData + std::chrono::microseconds(static_cast<int64_t>(options_.readTimeout * 1e6));
    if (silenceMatters && now >= silenceLimit)
      fail(silenceText(options_.readTimeout, conn.getState() == rfb::CConnection::Normal)
               .c_str());
    if (now >= nextProgress) {
      if (progress_) progress_(*this);
      nextProgress = now + std::chrono::milliseconds(kProgressMs);
    }
    // Sleeps until the earliest of the next progress line, the deadline and the silence limit.
    // When that moment has already passed, waitMs is 0 or less and the loop runs again at once.
    Clock::time_point wake = nextProgress;
    if (timed) wake = std::min(wake, deadline);
    if (silenceMatters) wake = std::min(wake, silenceLimit);
    const auto waitMs = std::chrono::duration_cast<std::chrono::milliseconds>(wake - now).count();
    if (waitMs > 0) socket_->waitReadable(static_cast<int>(waitMs));
  }
}

}  // namespace rfbclient
