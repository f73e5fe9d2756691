#include "plat/ParameterList.h"

namespace plat {

namespace {
char asciiLower(char c) {
  return (c >= 'A' && c <= 'Z') ? static_cast<char>(c - 'A' + 'a') : c;
}
}  // namespace

ConfigParameter* ParameterList::find(const char* name) const {
  if (!name) return nullptr;
  for (ConfigParameter* p = head; p; p = p->getNext()) {
    const char* a = p->getName();
    const char* b = name;
    while (*a && asciiLower(*a) == asciiLower(*b)) ++a, ++b;
    if (asciiLower(*a) == asciiLower(*b)) return p;
  }
  return nullptr;
}

}  // namespace plat
