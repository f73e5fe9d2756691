// rfb::CConnection: the client side of one RFB connection. It takes the
// connection from the server's version string through the choice of a
// security type, that type's handshake, the security result and
// ClientInit/ServerInit to normal message processing, and closes it in an
// orderly way. Protocol 3.3, 3.7 and 3.8 (3.6 and the 3.888/3.889 variant
// are spoken as 3.3) and the framed 4.x dialect up to 4.1.
//
// The connection is the message handler its reader calls. It owns the
// reader and writer (from the security result on), the security object of
// the chosen type and its extension manager; the streams are not owned.
// A derived connection supplies the security objects (createSecurity) and
// overrides the handler operations it needs.
//
// It never waits: the owner feeds the input stream and calls processMsg
// whenever data has arrived; each call does what the buffered input allows.
// One connection belongs to one thread, which makes every call.
#ifndef RFB_CCONNECTION_H
#define RFB_CCONNECTION_H

#include <cstdint>
#include <vector>

#include "plat/Exception.h"
#include "rfb/pixels/PixelFormat.h"
#include "rfb/protocol/CEncodingListExt.h"
#include "rfb/protocol/CMsgHandler.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/ExtensionMgr.h"

namespace rdr {
class InStream;
class OutStream;
}  // namespace rdr

namespace rfb {

class CMsgReader;
class CSecurity;
class IdentityVerifier;

class CConnection : public CMsgHandler {
 public:
  // The numbers are part of the interface; there is no state 5.
  enum State {
    Uninitialised = 0,    // initialiseProtocol not yet called
    ProtocolVersion = 1,  // waiting for the server's version string
    SecurityTypes = 2,    // waiting for the security types
    Security = 3,         // the chosen type's handshake runs
    SecurityResult = 4,   // waiting for the security result
    Initialisation = 6,   // ClientInit sent, waiting for ServerInit
    Normal = 7,           // normal message processing
    Closed = 8,           // closed in an orderly way by close()
    Invalid = 9,          // failed; set just before the failure is thrown
  };

  // No offered security type is acceptable, or the negotiated one cannot be
  // made.
  class NoMatchingSecurityTypesException : public plat::Exception {
   public:
    NoMatchingSecurityTypesException() : plat::Exception("No matching security types") {}
    explicit NoMatchingSecurityTypesException(const char* format, ...)
        __attribute__((format(printf, 2, 3)));
  };

  // Attaches the two extensions every connection has ("RelPtrCtrl",
  // "DesktopName"); nothing is sent.
  CConnection();
  // Detaches every extension without announcing it, deletes the reader and
  // writer, then the security object whose streams they may stand on.
  ~CConnection() override;

  CConnection(const CConnection&) = delete;
  CConnection& operator=(const CConnection&) = delete;

  // Set-up, before initialiseProtocol and any input.
  // The current streams; security types call it again to put sealed streams
  // in place. The reader and writer keep the streams current when they are
  // made (at the security result).
  void setStreams(rdr::InStream* in, rdr::OutStream* out);
  // True: of the types the server offers, the one earliest in the client's
  // list wins. False (the default): the first offered that the client
  // accepts.
  void setClientSecurityTypeOrder(bool clientOrder) { clientSecTypeOrder_ = clientOrder; }
  // Appends a type to the acceptable ones, in order of preference. Throws
  // plat::Exception for a number outside 1..255 rather than cutting it to a
  // different type.
  void addSecurityType(int type);
  // The shared flag of ClientInit (false unless set).
  void setShared(bool shared) { shared_ = shared; }
  // Waits for the server's version string; nothing is written.
  void initialiseProtocol();

  // Does as much as the buffered input allows. True when a step completed
  // and the caller should call again at once; false when more input (or a
  // security type's callback) is needed, or when closed. Failures throw and
  // the caller ends the connection; a refusal, a bad version string, no
  // acceptable type and a failed result leave the state Invalid first.
  // Never call it while Uninitialised or Invalid (a fatal check).
  bool processMsg();

  // Orderly close: unless already Closed or Invalid, writes ConnClose with
  // the reason when a writer exists (a write failure is logged) and moves
  // to Closed.
  virtual void close(const char* reason);

  // Handler operations.
  void peerExtensionState(const char* name, bool enabled) override;
  bool extensionMessage(const char* name, rdr::InStream* is) override;
  // A Sync request is answered; an answer is passed to the extensions.
  void sync(uint32_t id, bool ack) override;
  // The writer while Initialisation or Normal; null before and after.
  CMsgWriter* getWriter() override;
  void serverInit() override;

  // Hooks for the derived connection.
  // Called once the version answer has been sent; may throw to refuse it.
  virtual void protocolVersionChosen() {}
  // A new security object for the negotiated type (owned by the connection
  // from then on); may throw.
  virtual CSecurity* createSecurity(int secType) = 0;
  // The verifier the security types consult; null accepts every server.
  virtual IdentityVerifier* getIdentityVerifier() { return nullptr; }
  // Relative pointer mode on or off, as the server asks.
  virtual void setRelativePointer(bool enabled) { (void)enabled; }
  // Called before every change of state, with the new state.
  virtual void stateChanging(int newState) { (void)newState; }

  State getState() const { return state_; }
  // The security object of the chosen type; null until chosen.
  CSecurity* getSecurity() const { return security_; }
  CMsgReader* getReader() const { return reader_; }
  rdr::InStream* getInStream() const { return is_; }
  rdr::OutStream* getOutStream() const { return os_; }
  ExtensionMgr& getExtensionMgr() { return extensionMgr_; }
  // This connection's "EncodingList" extension, which is not attached
  // unless the derived connection adds it. One per connection, so
  // connections on different threads share no list.
  CEncodingListExt* getEncodingListExtension() { return &encodingListExt_; }
  // The server's own pixel format from ServerInit (the default before).
  const PixelFormat& getServerPF() const { return serverPF_; }
  bool getShared() const { return shared_; }

 private:
  void setState(State state);
  bool readProtocolVersion();
  bool readSecurityTypes();
  [[noreturn]] void refuseConnection();
  bool runSecurity();
  bool readSecurityResult();
  void finishSecurity();

  rdr::InStream* is_;
  rdr::OutStream* os_;
  CMsgReader* reader_;
  CMsgWriter* writer_;
  bool shared_;
  CSecurity* security_;
  std::vector<uint8_t> secTypes_;  // each 1..255, in order of preference
  bool clientSecTypeOrder_;
  ExtensionMgr extensionMgr_;
  CEncodingListExt encodingListExt_;
  State state_;
  PixelFormat serverPF_;
};

}  // namespace rfb

#endif  // RFB_CCONNECTION_H
