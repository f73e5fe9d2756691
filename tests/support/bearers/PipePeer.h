// support::PipePeer: the test's end of an in-memory connection through the
// PIPE bearer (support::PipeBearer). A peer registers under a unique name; a
// connection whose command string names it in its "a" field reaches it
// (commandString() gives such a string), one connection at a time; each
// connection after the first starts with a fresh stream. A name
// no peer has gives a connection whose connect ends with ConnectionRefused.
//
//   support::PipePeer server;                       // completions on a thread
//   qovviewersdk::CommandString cmd;
//   cmd.parse(server.commandString().c_str());
//   ... the engine connects; then:
//   server.send("RFB 003.008\n");                   // one read completion
//   server.waitReceived(12);                        // what the engine wrote
//
// Each send() is delivered by its own read completion (split only at the
// read's size), so a test controls exactly how the bytes arrive. With
// Completions::kHeld nothing completes until release(), which runs the
// completions on the calling thread. Every operation is safe from any
// thread; script a fault before the call it affects.
//
// A peer serving successive connections names the one it means (1 for the
// first): what it sends or closes after a later connection attached is
// dropped, as on a socket of its own, and it takes only what its own
// connection wrote. kCurrent means whichever connection is the latest.
#ifndef SUPPORT_BEARERS_PIPEPEER_H
#define SUPPORT_BEARERS_PIPEPEER_H

#include <chrono>
#include <memory>
#include <string>

#include "QovBearer.h"
#include "support/bearers/PipeState.h"

namespace support {

class PipePeer {
 public:
  enum class Completions { kThread, kHeld };
  enum class Call { kEstablish, kRead, kWrite };
  static constexpr int kCurrent = 0;

  explicit PipePeer(Completions completions = Completions::kThread);
  // Unregisters the name; a connection still attached sees no more data.
  ~PipePeer();

  PipePeer(const PipePeer&) = delete;
  PipePeer& operator=(const PipePeer&) = delete;

  const std::string& name() const { return name_; }
  // "qovcmd:v=1;t=PIPE;a=<name>".
  std::string commandString() const;

  // The connect completes with `result` (0 by default).
  void setConnectResult(QovBearerError result);
  // The next call of Establish, Read or Write returns `code` at once and
  // starts nothing.
  void refuseNext(Call call, QovBearerError code);
  // Each write completes with at most `count` bytes written; the engine
  // sends the rest again.
  void limitWrites(size_t count);

  // Bytes for the engine, delivered by one read completion.
  void send(const std::string& bytes, int connection = kCurrent);
  void send(std::shared_ptr<const std::string> bytes, int connection = kCurrent);
  // End of stream: once every sent byte is read, reads complete with 0.
  void close(int connection = kCurrent);
  // The connection breaks: the read and write in flight, and every later
  // one, complete with 0; unread bytes are dropped.
  void abort();

  // What the engine's writes delivered, in order.
  std::string received() const;
  size_t receivedCount() const;
  // Waits until the engine has written bytes no take returned yet, then
  // removes up to `max` of them from received() and returns them. Empty
  // once the connection has gone or broken with nothing left, or on
  // time-out. For a reader that consumes the stream as it comes.
  std::string takeReceived(size_t max,
                           std::chrono::milliseconds timeout = std::chrono::seconds(10),
                           int connection = kCurrent);
  // Keep only the count of received bytes.
  void discardReceived();
  // Waits until at least `count` bytes were received; false on time-out.
  bool waitReceived(size_t count, std::chrono::milliseconds timeout = std::chrono::seconds(10));

  // With held completions: completes everything that can complete now, on
  // the calling thread; returns how many completed.
  size_t release();

  // A connection (`connection`, when named) is attached now.
  bool isConnected(int connection = kCurrent) const;
  bool waitConnected(std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // Waits until `count` connections have attached so far (the current one
  // included); false on time-out.
  bool waitConnections(int count, std::chrono::milliseconds timeout = std::chrono::seconds(10));
  // TimerExpired calls of the connections so far.
  int timerExpiries() const;

  // For the bearer: the state of the peer named `name` with no connection
  // attached, marked attached; null when there is none.
  static std::shared_ptr<PipeState> accept(const char* name);

 private:
  const std::string name_;
  const std::shared_ptr<PipeState> state_;
};

}  // namespace support

#endif  // SUPPORT_BEARERS_PIPEPEER_H
