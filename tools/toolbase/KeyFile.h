// A private key's text in a file only its owner may read: read into wiping
// storage, written whole (beside its name, then renamed) as a new file of
// mode 0600 in folders made 0700, every copy of the text wiped. Failures
// throw std::runtime_error with one line for the user. Safe from any thread
// for distinct files.
#ifndef TOOLBASE_KEYFILE_H
#define TOOLBASE_KEYFILE_H

#include <functional>
#include <string>

#include "plat/WipedString.h"

namespace toolbase {

// $XDG_CONFIG_HOME/<program>/<name>, or ~/.config/<program>/<name>. Throws
// when neither variable is set.
std::string defaultConfigFile(const std::string& program, const std::string& name);

// The key text of `path` (without its line end) into *out; false, *out
// untouched, when there is no such file. A file that is not a regular file
// owned by this user with no access for others, or that holds no text, is
// refused.
bool readKeyFile(const std::string& path, plat::WipedString* out);

// Writes `text` and a line end to `path`, replacing what was there.
void writeKeyFile(const std::string& path, const char* text);

// readKeyFile, making the file first when it is missing: `generate` gives the
// text (null on failure; released with `release`, which wipes it).
// `program` names who says so when a new key is made.
void loadOrCreateKeyFile(const std::string& path, const std::string& program,
                         const std::function<char*()>& generate,
                         const std::function<void(char*)>& release, plat::WipedString* out);

}  // namespace toolbase

#endif  // TOOLBASE_KEYFILE_H
