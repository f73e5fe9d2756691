/*
 * Keeps one connection's extensions and drives them. Adding or removing an extension announces the
 * change through the connection's writer when one exists. The server's enable and disable notices,
 * Sync replies and polls are passed to every extension. Incoming extension messages are routed by
 * name, with the last recipient cached. Names are compared with strcmp, so two extensions with the
 * same name text count as one.
 */
#include "rfb/protocol/ExtensionMgr.h"

#include <algorithm>
#include <cstring>
#include <string>

#include "plat/LogSource.h"
#include "rfb/protocol/CConnection.h"
#include "rfb/protocol/CMsgWriter.h"
#include "rfb/protocol/Extension.h"

namespace rfb {

namespace {

const plat::LogSource vlog("ExtensionMgr");

}  // namespace

// Notification loops walk a copy of the list (and of the peer's names): an
// extension may add or remove extensions from inside its callback.

void ExtensionMgr::addExtension(Extension* ext) {
  const char* name = ext->getName();
  // A duplicate name is refused before anything is announced, so the server never sees a second
  // enable for that name.
  if (findExtension(name)) return;
  MsgWriter* writer = owner_->getWriter();
  // Without a writer nothing is sent here; enableExtensions can announce the whole list once a
  // writer exists.
  if (writer && name) writer->writeExtensionState(name, true);
  extensions_.push_back(ext);
  ext->attached(owner_);
  const std::vector<std::string> enabled(owner_->cp.peerEnabledExtensions.begin(),
                                         owner_->cp.peerEnabledExtensions.end());
  for (const std::string& peerName : enabled) ext->peerEnabled(owner_, peerName.c_str());
}

void ExtensionMgr::removeExtension(Extension* ext, bool notify) {
  auto found = std::find(extensions_.begin(), extensions_.end(), ext);
  if (found == extensions_.end()) return;
  const char* name = ext->getName();
  MsgWriter* writer = owner_->getWriter();
  if (notify && writer && name) writer->writeExtensionState(name, false);
  extensions_.erase(found);
  // Clearing the cache keeps extensionMessage from calling into a detached extension.
  if (lastMessaged_ == ext) lastMessaged_ = nullptr;
  // detached runs after the erase, so anything it does already sees the extension gone.
  ext->detached(owner_);
}

// Taking the back each time loops until the list is empty, so extensions added from inside a
// detached callback are removed too.
void ExtensionMgr::removeAllExtensions(bool notify) {
  while (!extensions_.empty()) removeExtension(extensions_.back(), notify);
}

Extension* ExtensionMgr::findExtension(const char* name) const {
  if (!name) return nullptr;
  for (Extension* ext : extensions_) {
    const char* extName = ext->getName();
    if (extName && strcmp(extName, name) == 0) return ext;
  }
  return nullptr;
}

void ExtensionMgr::enableExtensions(MsgWriter* writer) {
  const std::vector<Extension*> all(extensions_);
  for (Extension* ext : all) {
    const char* name = ext->getName();
    if (!name) continue;
    vlog.verbose("Enabling extension '%s'", name);
    writer->writeExtensionState(name, true);
  }
}

void ExtensionMgr::peerExtensionState(const char* name, bool enabled) {
  if (!name) return;
  vlog.verbose("Peer %s extension %s", name, enabled ? "enabled" : "disabled");
  const std::vector<Extension*> all(extensions_);
  for (Extension* ext : all) {
    if (enabled)
      ext->peerEnabled(owner_, name);
    else
      ext->peerDisabled(owner_, name);
  }
}

bool ExtensionMgr::extensionMessage(const char* name, rdr::InStream* is) {
  Extension* ext = nullptr;
  if (lastMessaged_ && name) {
    const char* lastName = lastMessaged_->getName();
    if (lastName && strcmp(lastName, name) == 0) ext = lastMessaged_;
  }
  if (!ext) ext = findExtension(name);
  if (ext) {
    // The cache is set before the handler runs, so when it answers false and the message is
    // retried, the retry goes straight back to the same extension.
    lastMessaged_ = ext;
    return ext->handleMessage(is, owner_);
  }
  vlog.verbose("Ignoring extension message '%s'", name ? name : "");
  return true;
}

void ExtensionMgr::syncReply(uint32_t id) {
  const std::vector<Extension*> all(extensions_);
  for (Extension* ext : all) ext->syncReply(owner_, id);
}

void ExtensionMgr::pollExtensions() {
  if (!owner_->getWriter()) return;
  const std::vector<Extension*> all(extensions_);
  for (Extension* ext : all) ext->poll(owner_);
}

}  // namespace rfb
