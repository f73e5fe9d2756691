/*
 * Implements the rig's feeding and pumping, turns a failure into a labelled string, and builds the
 * server byte sequences the tests feed. feed hands the server bytes to the scripted input stream
 * one arrival at a time and pumps after each. pump calls processMsg until it reports false, and
 * after the first failure it keeps that failure's description in error and does nothing more. The
 * 4.x builders put a U16 message type first and wrap each message in a single frame carrying the
 * end bit.
 */
#include "ConnectionRig.h"

#include <ostream>

#include "rdr/Exceptions.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/SecurityExceptions.h"

namespace connrig {

using clientwire::u16;
using clientwire::u32;
using clientwire::u8;

void PrintTo(const Outcome& o, std::ostream* os) {
  *os << "state " << o.state << ", error \"" << o.error << "\", " << o.client.size()
      << " client bytes, states [";
  for (int s : o.states) *os << s << " ";
  *os << "], events [";
  for (const std::string& e : o.events) *os << e << "; ";
  *os << "]";
}

// Must be called inside a catch block, since it rethrows the active exception. The handlers run
// from specific kinds down to plat::Exception, the catch-all, so any kind derived from a later one
// must stay above it; an exception matching none leaves this function.
std::string describeCurrentException() {
  try {
    throw;
  } catch (rfb::AppleRemoteDesktopConfigurationException& e) {
    return std::string("ARD: ") + e.what();
  } catch (rfb::ConnCloseException& e) {
    return std::string("ConnClose(") + (e.flag ? "1" : "0") + "): " + e.what();
  } catch (rfb::UnsupportedProtocolVersionException& e) {
    return "Unsupported " + std::to_string(e.major) + "." + std::to_string(e.minor) + ": " +
           e.what();
  } catch (rfb::NotAnRFBServerException& e) {
    return std::string("NotAnRFBServer: ") + e.what();
  } catch (rfb::CConnection::NoMatchingSecurityTypesException& e) {
    return std::string("NoMatchingSecurityTypes: ") + e.what();
  } catch (rfb::AuthFailureException& e) {
    return std::string("AuthFailure: ") + e.what();
  } catch (rfb::ProtocolError& e) {
    return std::string("ProtocolError: ") + e.what();
  } catch (rdr::StringTooLongException& e) {
    return std::string("StringTooLong: ") + e.what();
  } catch (plat::Exception& e) {
    return std::string("plat::Exception: ") + e.what();
  }
}

bool Rig::pump() {
  // After a failure, the connection is never driven again, and the first error is the one kept.
  if (!error.empty()) return false;
  try {
    while (conn.processMsg()) {
    }
  } catch (...) {
    error = describeCurrentException();
    return false;
  }
  return true;
}

void Rig::feed(const Bytes& server, const support::Plan& plan, int extraPumps) {
  // An empty plan means the whole server stream arrives at once.
  support::Plan arrivals = plan.empty() ? support::Plan{server.size()} : plan;
  size_t at = 0;
  // Pumping before any arrival lets the connection write what it sends first before it waits on
  // server bytes.
  if (!pump()) return;
  for (size_t n : arrivals) {
    // Clamps each arrival to what remains, so a plan longer than the data cannot read past its
    // end.
    n = std::min(n, server.size() - at);
    in.arrive(server.data() + at, n);
    at += n;
    if (!pump()) return;
  }
  // The extra pumps let the connection go on from data it already holds after the last arrival.
  for (int i = 0; i < extraPumps; i++)
    if (!pump()) return;
}

Outcome Rig::outcome() const {
  Outcome o;
  o.state = conn.getState();
  o.error = error;
  o.client = out.bytes();
  o.states = conn.states;
  o.events = conn.events;
  return o;
}

Bytes version(int major, int minor) {
  char text[16];
  snprintf(text, sizeof(text), "RFB %03d.%03d\n", major, minor);
  // The format yields exactly 12 characters, for example "RFB 004.001\n" for 4.1, and the
  // terminating nul is left out.
  return Bytes(text, text + 12);
}

namespace {
Bytes pfWire(const rfb::PixelFormat& pf) {
  rdr::MemOutStream out;
  pf.write(out);
  return Bytes(out.data(), out.data() + out.length());
}
}  // namespace

Bytes serverInit3(int width, int height, const rfb::PixelFormat& pf, const std::string& name) {
  Bytes b;
  u16(b, width);
  u16(b, height);
  Bytes wire = pfWire(pf);
  b.insert(b.end(), wire.begin(), wire.end());
  u32(b, static_cast<uint32_t>(name.size()));
  return clientwire::text(b, name);
}

Bytes serverInit4(int width, int height, const rfb::PixelFormat& pf, const std::string& name) {
  Bytes b;
  // Message type 16, then width, height, the 16-byte pixel format, a U8 name length and the name,
  // all in one frame.
  u16(b, 16);
  u16(b, width);
  u16(b, height);
  Bytes wire = pfWire(pf);
  b.insert(b.end(), wire.begin(), wire.end());
  u8(b, static_cast<uint32_t>(name.size()));
  return clientwire::frame(clientwire::text(b, name));
}

// Message type 17: U8 name length, name, and one byte, 1 for enabled and 0 for disabled.
Bytes extensionState4(const std::string& name, bool enabled) {
  Bytes b;
  u16(b, 17);
  u8(b, static_cast<uint32_t>(name.size()));
  clientwire::text(b, name);
  u8(b, enabled ? 1 : 0);
  return clientwire::frame(b);
}

Bytes extensionMessage4(const std::string& name, const Bytes& payload) {
  Bytes b;
  u16(b, 18);
  u8(b, static_cast<uint32_t>(name.size()));
  clientwire::text(b, name);
  b.insert(b.end(), payload.begin(), payload.end());
  return clientwire::frame(b);
}

Bytes clientInit4(bool shared) {
  Bytes b;
  u16(b, 16);
  u8(b, shared ? 1 : 0);
  return clientwire::frame(b);
}

}  // namespace connrig
