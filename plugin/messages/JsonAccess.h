// Reading parsed page messages without copying what they hold: a member by
// name, and the characters of a string value in place (a secret read this
// way is never copied into a plain string).
#ifndef NACL_MESSAGES_JSONACCESS_H
#define NACL_MESSAGES_JSONACCESS_H

#include <json/value.h>

#include <cstring>
#include <string>

namespace nacl {

// The member `key` of `object`, or null when `object` is not an object or
// has no such member.
inline const Json::Value* findMember(const Json::Value& object, const char* key, size_t size) {
  return object.isObject() ? object.find(key, key + size) : nullptr;
}
inline const Json::Value* findMember(const Json::Value& object, const char* key) {
  return findMember(object, key, std::strlen(key));
}
inline const Json::Value* findMember(const Json::Value& object, const std::string& key) {
  return findMember(object, key.data(), key.size());
}

// When `value` is a string, points `begin` and `end` at its characters
// (NULs included) and returns true.
inline bool stringChars(const Json::Value& value, const char** begin, const char** end) {
  if (!value.isString()) return false;
  if (!value.getString(begin, end)) *begin = *end = "";  // empty, without storage
  return true;
}

}  // namespace nacl

#endif  // NACL_MESSAGES_JSONACCESS_H
