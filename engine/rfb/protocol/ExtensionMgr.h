// rfb::ExtensionMgr: the extensions of one connection. It announces them to
// the server (once the connection has a writer), tells them what the server
// enables and disables, routes incoming extension messages to them by name
// and passes Sync replies and polls on.
//
// Created by its connection, which it does not own. The extensions are not
// owned either; each name is attached at most once. Connection's thread
// only.
#ifndef RFB_EXTENSIONMGR_H
#define RFB_EXTENSIONMGR_H

#include <cstdint>
#include <vector>

namespace rdr {
class InStream;
}

namespace rfb {

class CConnection;
class Extension;
class MsgWriter;

class ExtensionMgr {
 public:
  explicit ExtensionMgr(CConnection* owner) : owner_(owner) {}
  ExtensionMgr(const ExtensionMgr&) = delete;
  ExtensionMgr& operator=(const ExtensionMgr&) = delete;

  // Attaches ext unless one of the same name is attached (then nothing
  // happens). Announces it when the connection has a writer, calls its
  // attached, then its peerEnabled for every name the server has enabled.
  void addExtension(Extension* ext);
  // Detaches ext (nothing when it is not attached), announcing it disabled
  // first when notify is set and the connection has a writer.
  void removeExtension(Extension* ext, bool notify);
  // Detaches every extension, last added first.
  void removeAllExtensions(bool notify);
  // The attached extension called name, or null.
  Extension* findExtension(const char* name) const;

  // Announces every attached extension as enabled (a 3.x writer drops it).
  void enableExtensions(MsgWriter* writer);
  // The server enabled or disabled `name`: every extension hears it.
  void peerExtensionState(const char* name, bool enabled);
  // Hands an extension message to the extension of that name; true when
  // its payload was read whole. A name nobody handles is logged and
  // answered true (the reader then skips the payload).
  bool extensionMessage(const char* name, rdr::InStream* is);
  void syncReply(uint32_t id);
  // Polls every extension while the connection has a writer.
  void pollExtensions();

  const std::vector<Extension*>& extensions() const { return extensions_; }

 private:
  CConnection* const owner_;
  std::vector<Extension*> extensions_;  // in order of addition
  // The extension the last message went to: a stream of messages for one
  // extension skips the search.
  Extension* lastMessaged_ = nullptr;
};

}  // namespace rfb

#endif  // RFB_EXTENSIONMGR_H
