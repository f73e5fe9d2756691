/*
 * Keeps the fake engine's table of security types and answers three questions about it by
 * searching the table in order: the list of numbers in table order, whether a number is in the
 * table, and whether its entry is keyed. A number that is not in the table is neither known nor
 * keyed.
 */
#include "support/sdk/FakeSecurityTypes.h"

namespace support {

namespace {

struct FakeSecurityType {
  int32_t number;
  bool keyed;
};

const FakeSecurityType kTypes[] = {
    {129, true}, {5, true}, {13, true}, {130, true},
    {6, true},   {14, true}, {2, false}, {1, false},
};

const FakeSecurityType* find(int32_t type) {
  for (const FakeSecurityType& t : kTypes)
    if (t.number == type) return &t;
  return nullptr;
}

}  // namespace

std::vector<int32_t> fakeSecurityTypes() {
  std::vector<int32_t> numbers;
  for (const FakeSecurityType& t : kTypes) numbers.push_back(t.number);
  return numbers;
}

bool isKnownSecurityType(int32_t type) {
  return find(type) != nullptr;
}

bool isKeyedSecurityType(int32_t type) {
  const FakeSecurityType* t = find(type);
  return t && t->keyed;
}

}  // namespace support
