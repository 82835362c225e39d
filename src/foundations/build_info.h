#pragma once

namespace lumo {

/// The module's version, as major.minor.patch.
extern const char* const g_lumoVersion;

/// Where a build came from. Outside a git checkout the number is 0 and the names are "unknown".
struct BuildInfo {
  const char* number;
  const char* commit;
  const char* date;
  const char* branch;
};

extern const BuildInfo kBuildInfo;

}  // namespace lumo
