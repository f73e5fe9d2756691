// Where a session gets the command string it connects with. The session asks
// each time its connection sequence reaches the command-string step and hands
// the text to the engine unchanged.
//
// Sessions hold providers weakly; a provider that has gone counts as absent.
// Called on session threads, possibly of several sessions at once:
// implementations lock their own state and never block for long.
#ifndef SESSION_SESSIONCOMMANDSTRINGPROVIDER_H
#define SESSION_SESSIONCOMMANDSTRINGPROVIDER_H

#include <string>

namespace viewer {

class SessionCommandStringProvider {
 public:
  virtual ~SessionCommandStringProvider() = default;

  // The complete "qovcmd:" command string for the session `handle`.
  virtual std::string getCommandString(int handle) = 0;
};

}  // namespace viewer

#endif  // SESSION_SESSIONCOMMANDSTRINGPROVIDER_H
