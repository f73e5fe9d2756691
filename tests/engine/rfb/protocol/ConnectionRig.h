// A connection under test: a derived rfb::CConnection that records its
// hooks, scripted security types, and a rig that feeds the server's bytes
// in chosen arrivals and collects what the client wrote.
#ifndef TESTS_ENGINE_RFB_CONNECTIONRIG_H
#define TESTS_ENGINE_RFB_CONNECTIONRIG_H

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "ClientWire.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CSecurity.h"
#include "support/rdr/ScriptedInStream.h"
#include "support/rdr/Splits.h"

namespace connrig {

using clientwire::Bytes;

// A security type that answers "not yet" for `waits` calls, then reads
// `reads` bytes (a waiting read: a shortage is retried from the checkpoint)
// and answers each with the byte plus one. When destroyed it notes in
// `teardown` (which must outlive the connection) whether the connection's
// reader was still there.
class ScriptedSecurity : public rfb::CSecurity {
 public:
  ScriptedSecurity(int type, int waits, int reads, std::vector<std::string>* teardown)
      : rfb::CSecurity(type), waits_(waits), reads_(reads), teardown_(teardown) {}
  ~ScriptedSecurity() override {
    if (teardown_ && conn_)
      teardown_->push_back(std::string("security destroyed, reader ") +
                           (conn_->getReader() ? "alive" : "gone"));
  }

  bool processMsg(rfb::CConnection* conn) override {
    conn_ = conn;
    if (waits_ > 0) {
      --waits_;
      return false;
    }
    std::vector<uint8_t> got(reads_);
    if (reads_ > 0) conn->getInStream()->readBytesInto(got.data(), got.size());
    for (uint8_t& v : got) conn->getOutStream()->writeU8(static_cast<uint8_t>(v + 1));
    conn->getOutStream()->flush();
    conn->getInStream()->setCheckpoint();
    return true;
  }

 private:
  int waits_;
  const int reads_;
  std::vector<std::string>* const teardown_;
  rfb::CConnection* conn_ = nullptr;
};

// How the security types behave: how many calls they wait, and how many
// bytes type 2 exchanges (other types exchange none).
struct SecurityScript {
  int waits = 0;
  int type2Reads = 16;
};

class TestConnection : public rfb::CConnection {
 public:
  explicit TestConnection(SecurityScript script = SecurityScript(),
                          std::vector<std::string>* teardown = nullptr)
      : script_(script), teardown_(teardown) {}

  rfb::CSecurity* createSecurity(int secType) override {
    events.push_back("createSecurity " + std::to_string(secType));
    return new ScriptedSecurity(secType, script_.waits, secType == 2 ? script_.type2Reads : 0,
                                teardown_);
  }
  void stateChanging(int newState) override {
    states.push_back(newState);
    writerAtChange.push_back(getWriter() != nullptr);
  }
  void protocolVersionChosen() override { events.push_back("protocolVersionChosen"); }
  void setRelativePointer(bool enabled) override {
    events.push_back(std::string("relativePointer ") + (enabled ? "on" : "off"));
  }
  void setName(const char* name) override {
    rfb::CConnection::setName(name);
    events.push_back(std::string("name ") + name);
  }
  void framebufferUpdateStart() override { events.push_back("updateStart"); }
  void framebufferUpdateEnd() override { events.push_back("updateEnd"); }
  void bell() override { events.push_back("bell"); }

  std::vector<int> states;           // every stateChanging, in order
  std::vector<bool> writerAtChange;  // whether getWriter was set at each
  std::vector<std::string> events;

 private:
  const SecurityScript script_;
  std::vector<std::string>* const teardown_;
};

// What a run left behind, compared across arrival plans.
struct Outcome {
  int state = 0;
  std::string error;  // "" or "<kind>: <message>"
  Bytes client;       // everything the client wrote
  std::vector<int> states;
  std::vector<std::string> events;

  bool operator==(const Outcome& o) const {
    return state == o.state && error == o.error && client == o.client && states == o.states &&
           events == o.events;
  }
};
void PrintTo(const Outcome& o, std::ostream* os);

// The kind of a failure, for Outcome::error.
std::string describeCurrentException();

struct Rig {
  // The client accepts secTypes, in that order.
  explicit Rig(std::vector<int> secTypes = {1}, SecurityScript script = SecurityScript())
      : conn(script, &teardown) {
    conn.setStreams(&in, &out);
    for (int t : secTypes) conn.addSecurityType(t);
  }

  // Calls processMsg until it answers false or throws; records a failure.
  // Returns false once the connection has failed.
  bool pump();
  // Feeds `server` in the arrivals of `plan` (all of it when empty),
  // pumping after each, then pumps `extraPumps` more times.
  void feed(const Bytes& server, const support::Plan& plan = {}, int extraPumps = 8);
  Outcome outcome() const;

  std::vector<std::string> teardown;  // outlives conn
  support::ScriptedInStream in;
  clientwire::RecordingOutStream out;
  TestConnection conn;
  std::string error;
};

// Server bytes.
Bytes version(int major, int minor);
// 3.x ServerInit and the 4.x one (framed message 16).
Bytes serverInit3(int width, int height, const rfb::PixelFormat& pf, const std::string& name);
Bytes serverInit4(int width, int height, const rfb::PixelFormat& pf, const std::string& name);
// 4.x messages, each one frame.
Bytes extensionState4(const std::string& name, bool enabled);
Bytes extensionMessage4(const std::string& name, const Bytes& payload);
// The client's ClientInit and extension announcements in 4.x.
Bytes clientInit4(bool shared);

}  // namespace connrig

#endif  // TESTS_ENGINE_RFB_CONNECTIONRIG_H
