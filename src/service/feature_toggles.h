/*
 * Reads feature toggles so that a missing toggle, an invalid one and one that is off look alike to
 * a caller that asks yes or no.
 */
#pragma once

#include <optional>

#include <ozu/config_store.h>
#include <zu/config_data.h>

namespace lumo {

using Toggle = ozuStore::OzuFeatureToggleID;

inline bool HasCallId(const ozuStore::OzuConfigHelper& store) {
  return store.GetCallId() != ozuStore::kNoCallId;
}

/// Nothing for a toggle that is absent or not valid.
inline std::optional<ConfigData> ReadToggle(const ozuStore::OzuConfigHelper& store, Toggle toggle) {
  if (!store.HaveFeatureToggle(toggle)) return std::nullopt;
  ConfigData value = store.GetFeatureToggle(toggle);
  if (!value.IsValid()) return std::nullopt;
  return value;
}

inline bool IsToggleOn(const ozuStore::OzuConfigHelper& store, Toggle toggle) {
  // The test of the optional comes first, so ToBool runs just on a value that passed IsValid.
  const auto value = ReadToggle(store, toggle);
  return value && value->ToBool();
}

}  // namespace lumo
