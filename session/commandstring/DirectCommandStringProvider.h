// The simplest command-string provider: hands every session the one command
// string fixed at construction. Immutable, so safe from any thread.
#ifndef COMMANDSTRING_DIRECTCOMMANDSTRINGPROVIDER_H
#define COMMANDSTRING_DIRECTCOMMANDSTRINGPROVIDER_H

#include <string>

#include "session/SessionCommandStringProvider.h"

namespace viewer {

class DirectCommandStringProvider : public SessionCommandStringProvider {
 public:
  explicit DirectCommandStringProvider(const std::string& commandString);
  ~DirectCommandStringProvider() override;

  // A copy of the string, whatever the handle.
  std::string getCommandString(int handle) override;

 private:
  const std::string mCommandString;
};

}  // namespace viewer

#endif  // COMMANDSTRING_DIRECTCOMMANDSTRINGPROVIDER_H
