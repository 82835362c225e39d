#pragma once

#include <algorithm>
#include <string>

#include <lumo/group_key.h>

namespace lumo {

/// The key as it is traced.
inline std::string GroupKeyName(const QoSGroupKey& key) {
  return {key.name, std::min<size_t>(key.nameLength, sizeof key.name)};
}

}  // namespace lumo
