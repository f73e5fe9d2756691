/*
 * Stores one command string at construction and returns a copy of it from getCommandString,
 * whatever the handle.
 */
#include "commandstring/DirectCommandStringProvider.h"

namespace viewer {

DirectCommandStringProvider::DirectCommandStringProvider(const std::string& commandString)
    : mCommandString(commandString) {}

DirectCommandStringProvider::~DirectCommandStringProvider() = default;

std::string DirectCommandStringProvider::getCommandString(int /*handle*/) {
  return mCommandString;
}

}  // namespace viewer
