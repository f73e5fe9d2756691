// Reading a secret (password, passphrase) from a file or the environment,
// never from the command line. A file is read with read(2) into a block that
// becomes the wiping storage, the bytes read past its first line zeroed, so
// no library buffer is freed holding it; a file others may read is refused
// as a key file is. Safe from any thread.
#ifndef TOOLBASE_SECRETSOURCE_H
#define TOOLBASE_SECRETSOURCE_H

#include <string>

#include "plat/WipedString.h"

namespace toolbase {

// The first line of `file` (without its line end) when a file is named,
// else the value of the variable `envName`. False, *out untouched, when no
// file is named and the variable is not set. Throws std::runtime_error with
// one line when the file cannot be read, or when it is not this user's or
// group or others may use it (the line says chmod 600).
bool loadSecret(const std::string& file, const std::string& envName, plat::WipedString* out);

// Whether `given` is the secret loadSecret finds (false when there is none),
// compared in full whatever the first difference, so the time taken says
// nothing about how much matched. Throws as loadSecret does.
bool secretMatches(const std::string& file, const std::string& envName, const char* given);

}  // namespace toolbase

#endif  // TOOLBASE_SECRETSOURCE_H
