// Reading a secret (password, passphrase) from a file or the environment,
// never from the command line. The text lands in wiping storage and every
// temporary copy is zeroed. Safe from any thread.
#ifndef TOOLBASE_SECRETSOURCE_H
#define TOOLBASE_SECRETSOURCE_H

#include <string>

#include "plat/WipedString.h"

namespace toolbase {

// The first line of `file` (without its line end) when a file is named,
// else the value of the variable `envName`. False, *out untouched, when no
// file is named and the variable is not set. Throws std::runtime_error when
// the file cannot be read.
bool loadSecret(const std::string& file, const std::string& envName, plat::WipedString* out);

// Whether `given` is the secret loadSecret finds (false when there is none),
// compared in full whatever the first difference, so the time taken says
// nothing about how much matched. Throws as loadSecret does.
bool secretMatches(const std::string& file, const std::string& envName, const char* given);

}  // namespace toolbase

#endif  // TOOLBASE_SECRETSOURCE_H
