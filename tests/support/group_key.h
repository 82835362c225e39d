/*
 * Makes group keys from plain names, so that tests can keep their controllers apart.
 */
#pragma once

#include <string_view>

#include <lumo/group_key.h>

namespace lumo::test {

inline QoSGroupKey MakeGroupKey(std::string_view name) {
  QoSGroupKey key;
  // A name longer than the array is cut, and no terminator is written, so the length is what
  // counts.
  key.nameLength = static_cast<uint32_t>(name.copy(key.name, sizeof key.name));
  return key;
}

}  // namespace lumo::test
