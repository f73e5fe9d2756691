// Files a program keeps for its user: a private key's text, and lists that
// are no secret but kept the same way (the known servers). A key is read
// into wiping storage only from a file its owner alone may read. Every file
// is written whole (under a name of its writer's own beside it, then renamed
// or linked into place) as a new file of mode 0600 in folders made 0700, so
// a reader never sees half a file. A symbolic link in a kept file's place is
// refused, never followed nor replaced. Failures throw std::runtime_error
// with one line for the user. Safe from any thread, and from several
// threads or processes on one file.
#ifndef TOOLBASE_KEYFILE_H
#define TOOLBASE_KEYFILE_H

#include <functional>
#include <string>

#include "plat/WipedString.h"

namespace toolbase {

// $XDG_CONFIG_HOME/<program>/<name>, or ~/.config/<program>/<name>. Throws
// when neither variable is set.
std::string defaultConfigFile(const std::string& program, const std::string& name);

// Throws unless the open file `fd` belongs to this user and grants nothing
// to group or others; the line names the file as `what` and says chmod 600.
void requirePrivate(int fd, const std::string& what, const std::string& path);

// The key text of `path` (without its line end) into *out; false, *out
// untouched, when there is no such file. A file that is not a regular file,
// not private (requirePrivate) or that holds no text is refused.
bool readKeyFile(const std::string& path, plat::WipedString* out);

// Writes `text` and a line end to `path`, replacing what was there.
void writeKeyFile(const std::string& path, const char* text);

// readKeyFile, making the file first when it is missing: `generate` gives the
// text (null on failure; released with `release`, which wipes it).
// `program` names who says so when a new key is made. When several runs
// make the file at once, the first to put its key in place wins and every
// run answers that key.
void loadOrCreateKeyFile(const std::string& path, const std::string& program,
                         const std::function<char*()>& generate,
                         const std::function<void(char*)>& release, plat::WipedString* out);

// The whole text of the list file `path` into *out; false when there is no
// such file. Anything but a regular file is refused; `what` names the file
// in the line ("the known-servers file").
bool readListFile(const std::string& path, const std::string& what, std::string* out);

// Rewrites the list file `path` while holding a lock on it that every other
// update of the same file waits for, in this process or another: `change`
// gets the text the file holds now ("" when there is none) and answers the
// new text, which is written whole when it differs. The lock is the file's
// own (flock), taken again when the file was replaced while waiting for it;
// a missing file is made empty first, to hold the lock.
void updateListFile(const std::string& path, const std::string& what,
                    const std::function<std::string(const std::string& text)>& change);

}  // namespace toolbase

#endif  // TOOLBASE_KEYFILE_H
