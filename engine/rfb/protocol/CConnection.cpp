/*
 * Drives the client handshake as a state machine. processMsg dispatches on state_ to the current
 * step, and each step consumes its input, sets a checkpoint, writes any answer and moves state_
 * on. A short read surfaces as rdr::BlockException, so the call simply returns false. After the
 * security result, finishSecurity builds the dialect's reader and writer and sends ClientInit;
 * from then on the reader calls back into this handler (serverInit, sync, extension messages).
 * Every state change goes through stateChanging first.
 */
#include "rfb/protocol/CConnection.h"

#include <cstdarg>
#include <cstring>
#include <memory>

#include "plat/LogSource.h"
#include "rdr/InStream.h"
#include "rdr/OutStream.h"
#include "rfb/EncodingNames.h"
#include "rfb/Exceptions.h"
#include "rfb/protocol/CMsgReaderV3.h"
#include "rfb/protocol/CMsgReaderV4.h"
#include "rfb/protocol/CMsgWriterV3.h"
#include "rfb/protocol/CMsgWriterV4.h"
#include "rfb/protocol/CSecurity.h"
#include "rfb/protocol/DesktopNameExtension.h"
#include "rfb/protocol/RelPtrCtrlExtension.h"
#include "rfb/protocol/SecurityExceptions.h"

namespace rfb {

namespace {

const plat::LogSource vlog("CConnection");

// Longest refusal or failure reason taken from the server.
const uint32_t kMaxReasonLength = 1024;

// The None type; before 3.8 no security result word follows it.
const int kSecTypeNone = 1;
// Types from here on are the server's private ones and never chosen.
const int kFirstPrivateSecType = 192;

}  // namespace

CConnection::NoMatchingSecurityTypesException::NoMatchingSecurityTypesException(const char* format,
                                                                                ...) {
  va_list args;
  va_start(args, format);
  appendV(format, args);
  va_end(args);
}

CConnection::CConnection()
    : is_(nullptr),
      os_(nullptr),
      reader_(nullptr),
      writer_(nullptr),
      shared_(false),
      security_(nullptr),
      clientSecTypeOrder_(false),
      extensionMgr_(this),
      state_(Uninitialised) {
  extensionMgr_.addExtension(RelPtrCtrlExtension::instance());
  extensionMgr_.addExtension(DesktopNameExtension::instance());
}

CConnection::~CConnection() {
  extensionMgr_.removeAllExtensions(false);
  // The reader and writer may stand on the security object's sealed
  // streams: they go first.
  delete reader_;
  reader_ = nullptr;
  delete writer_;
  writer_ = nullptr;
  Security::destroy(security_);
}

void CConnection::setStreams(rdr::InStream* in, rdr::OutStream* out) {
  is_ = in;
  os_ = out;
}

void CConnection::addSecurityType(int type) {
  if (type < 1 || type > 255)
    throw plat::ExceptionFmt("Security type %d is not a valid type number", type);
  secTypes_.push_back(static_cast<uint8_t>(type));
}

void CConnection::initialiseProtocol() {
  setState(ProtocolVersion);
}

// The hook runs before the assignment, so getState inside it still returns the old state.
void CConnection::setState(State state) {
  stateChanging(state);
  state_ = state;
}

// rdr::BlockException means the buffered input ran out mid-step; it becomes false so the owner
// waits for more data and calls again.
bool CConnection::processMsg() {
  try {
    switch (state_) {
      case ProtocolVersion:
        return readProtocolVersion();
      case SecurityTypes:
        return readSecurityTypes();
      case Security:
        return runSecurity();
      case SecurityResult:
        return readSecurityResult();
      case Initialisation:
        return reader_->readServerInit();
      case Normal:
        return reader_->readMsg();
      case Closed:
        return false;
      default:
        PLAT_ASSERT_MSG(0, "CConnection::processMsg: invalid state");
    }
  } catch (rdr::BlockException&) {
    return false;
  }
  return false;
}

bool CConnection::readProtocolVersion() {
  vlog.verbose("reading protocol version");
  if (!cp.readVersion(is_)) {
    setState(Invalid);
    throw NotAnRFBServerException();
  }
  // The version string is now consumed; later shortfalls go back no further than here.
  is_->setCheckpoint();
  const int major = cp.versionMajor;
  const int minor = cp.versionMinor;
  vlog.info("Server supports RFB protocol version %d.%d", major, minor);

  // Examples: 3.6 and 3.889 are answered as 3.3, 3.5 is refused, 4.0 stays 4.0, and 4.2 and 5.0
  // fall back to 4.1.
  int chosenMajor = major;
  int chosenMinor = minor;
  if (major < 3) throw UnsupportedProtocolVersionException(major, minor);
  if (major == 3) {
    if (minor == 6) {
      vlog.info("Server appears to be UltraQov");
      chosenMinor = 3;
    } else if (minor == 888 || minor == 889) {
      vlog.info("Server is ARD - disabling Low Colour & text clipboard");
      cp.isAppleRemoteDesktop = true;
      cp.lowColourAllowed = false;
      cp.clipboardDisabled = true;
      chosenMinor = 3;
    } else if (minor != 3 && minor != 7 && minor != 8) {
      throw UnsupportedProtocolVersionException(3, minor);
    }
  } else if (major > 4 || minor > 1) {
    chosenMajor = 4;
    chosenMinor = 1;
    vlog.info("Fallback to RFB protocol version %d.%d", chosenMajor, chosenMinor);
  }

  cp.setVersion(chosenMajor, chosenMinor);
  cp.writeVersion(os_);
  setState(SecurityTypes);
  vlog.info("Using RFB protocol version %d.%d", chosenMajor, chosenMinor);
  protocolVersionChosen();
  return true;
}

bool CConnection::readSecurityTypes() {
  vlog.verbose("processing security types message");
  int chosen = 0;
  // In 3.3 the server alone picks the type, as a U32 where 0 means refusal; the client writes no
  // answer and only checks that the type is in its list.
  if (cp.versionMajor == 3 && cp.versionMinor == 3) {
    const uint32_t type = is_->readU32();
    if (type == 0) refuseConnection();
    for (uint8_t accepted : secTypes_) {
      if (static_cast<uint32_t>(accepted) == type) {
        chosen = accepted;
        break;
      }
    }
  } else {
    const uint8_t count = is_->readU8();
    if (count == 0) refuseConnection();
    // 255 bytes suffice because the count is a U8.
    uint8_t buffer[255];
    const uint8_t* offered = is_->readBytes(buffer, count);
    // Index in secTypes_ of the current choice; only entries before it can
    // replace it.
    size_t chosenIndex = secTypes_.size();
    // Example with secTypes_ {2, 1} and offers {1, 2}: by default 1 matches first and 2 is then
    // skipped; with client order, 2 is found at index 0 and replaces it.
    for (int i = 0; i < count; i++) {
      const int type = offered[i];
      vlog.verbose("Server offers security type %s(%d)", secTypeName(type), type);
      if (type >= kFirstPrivateSecType) continue;
      if (chosen && !clientSecTypeOrder_) continue;
      for (size_t j = 0; j < chosenIndex; j++) {
        if (secTypes_[j] == type) {
          chosen = type;
          chosenIndex = j;
          break;
        }
      }
    }
    // With no match nothing is written; the NoMatchingSecurityTypesException below ends the
    // connection.
    if (chosen) {
      os_->writeU8(static_cast<uint8_t>(chosen));
      os_->flush();
      vlog.info("Choosing security type %s(%d)", secTypeName(chosen), chosen);
    }
  }
  is_->setCheckpoint();

  if (!chosen) {
    setState(Invalid);
    throw NoMatchingSecurityTypesException();
  }
  // The state is Security before createSecurity runs, and goes to Invalid if it throws or returns
  // null.
  setState(Security);
  try {
    security_ = createSecurity(chosen);
  } catch (...) {
    setState(Invalid);
    throw;
  }
  if (!security_) {
    setState(Invalid);
    throw NoMatchingSecurityTypesException();
  }
  // The handshake starts in this same call rather than waiting for the next processMsg.
  return runSecurity();
}

void CConnection::refuseConnection() {
  std::unique_ptr<char[]> reason(is_->readString(kMaxReasonLength));
  setState(Invalid);
  is_->setCheckpoint();
  // One reason string from a 3.888/3.889 server gets its own exception; every other refusal throws
  // ConnCloseException.
  if (cp.isAppleRemoteDesktop && strcmp(reason.get(), "Incompatible Version.") == 0)
    throw AppleRemoteDesktopConfigurationException(reason.get());
  throw ConnCloseException(reason.get(), true);
}

bool CConnection::runSecurity() {
  vlog.verbose("processing security message");
  // False leaves the state at Security, so the next processMsg resumes the same security object.
  if (!security_->processMsg(this)) return false;
  setState(SecurityResult);
  return true;
}

bool CConnection::readSecurityResult() {
  vlog.verbose("processing security result message");
  // before38 holds for 3.7 and earlier, so 3.3 and 3.7 with None skip the result word, while 3.8
  // and 4.x always read it.
  const bool before38 = cp.versionMajor < 3 || (cp.versionMajor == 3 && cp.versionMinor <= 7);
  if (!(before38 && security_->getType() == kSecTypeNone)) {
    const uint32_t result = is_->readU32();
    switch (result) {
      case 0:
        break;
      case 1:
      case 2: {
        vlog.verbose("%s", result == 1 ? "auth failed" : "auth failed - too many tries");
        std::unique_ptr<char[]> reason;
        // Only 3.8 and later send a reason after a failed result.
        if (!before38) reason.reset(is_->readString(kMaxReasonLength));
        setState(Invalid);
        is_->setCheckpoint();
        if (reason) throw AuthFailureException(reason.get());
        throw AuthFailureException();
      }
      default:
        throw ProtocolError("Unknown security result %d from server", static_cast<int>(result));
    }
  }
  is_->setCheckpoint();
  finishSecurity();
  return true;
}

void CConnection::finishSecurity() {
  // Built on is_ and os_ as they stand now, which the security type may have replaced through
  // setStreams.
  if (cp.isVersion4OrLater()) {
    reader_ = new CMsgReaderV4(this, is_);
    writer_ = new CMsgWriterV4(&cp, os_);
  } else {
    reader_ = new CMsgReaderV3(this, is_);
    writer_ = new CMsgWriterV3(&cp, os_);
  }
  vlog.info("Authentication successful");
  // Extensions are enabled through the new writer before ClientInit goes out; the state change
  // comes last.
  extensionMgr_.enableExtensions(writer_);
  writer_->writeClientInit(shared_);
  setState(Initialisation);
}

void CConnection::serverInit() {
  setState(Normal);
  serverPF_ = cp.pixelFormat;
  // Low colour stays allowed only when it already was and the server's own format is true colour.
  cp.lowColourAllowed = cp.lowColourAllowed && serverPF_.trueColour;
  vlog.verbose("Initialisation done");
}

CMsgWriter* CConnection::getWriter() {
  return state_ == Initialisation || state_ == Normal ? writer_ : nullptr;
}

void CConnection::peerExtensionState(const char* name, bool enabled) {
  CMsgHandler::peerExtensionState(name, enabled);
  extensionMgr_.peerExtensionState(name, enabled);
}

bool CConnection::extensionMessage(const char* name, rdr::InStream* is) {
  return extensionMgr_.extensionMessage(name, is);
}

void CConnection::sync(uint32_t id, bool ack) {
  vlog.verbose("sync 0x%x, ack %d", id, ack ? 1 : 0);
  // A reply goes to the extensions only; a request is echoed with ack set, or dropped when
  // getWriter gives null.
  if (ack) {
    extensionMgr_.syncReply(id);
    return;
  }
  CMsgWriter* writer = getWriter();
  if (writer) writer->writeSync(id, true);
}

void CConnection::close(const char* reason) {
  // Repeated calls, or a call after a failure, write nothing.
  if (state_ == Closed || state_ == Invalid) return;
  if (reason)
    vlog.info("close: %s", reason);
  else
    vlog.info("close");
  if (writer_) {
    try {
      // A failed ConnClose write is only logged; the state still becomes Closed.
      writer_->writeConnClose(reason, true);
    } catch (plat::Exception& e) {
      vlog.verbose("writeConnClose exception(%s)", e.what());
    }
  }
  setState(Closed);
}

}  // namespace rfb
