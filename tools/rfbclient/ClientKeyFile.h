// rfb-client's own RSA key for the RA2 family on the engine path, kept in a
// file only its owner may read: made once (through the engine's key
// generator) and reused by every later run. The text is held in wiping
// storage. Safe from any thread.
#ifndef RFBCLIENT_CLIENTKEYFILE_H
#define RFBCLIENT_CLIENTKEYFILE_H

#include <functional>
#include <string>

#include "plat/WipedString.h"

namespace rfbclient {

// $XDG_CONFIG_HOME/rfb-client/client-key, or ~/.config/rfb-client/client-key.
// Throws std::runtime_error when neither variable is set.
std::string defaultClientKeyFile();

// Reads the key text of `path` into *out. A missing file is made first:
// `generate` gives the text (null on failure; released with `release`,
// which wipes it), written to a new file of mode 0600 in a folder made 0700
// when it is missing. A file that is not a regular file owned by this user
// with no access for others is refused. Throws std::runtime_error with one
// line for the user.
void loadClientKey(const std::string& path, const std::function<char*()>& generate,
                   const std::function<void(char*)>& release, plat::WipedString* out);

}  // namespace rfbclient

#endif  // RFBCLIENT_CLIENTKEYFILE_H
