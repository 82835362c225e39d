#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <utility>

#include <zu/config_data.h>
#include <zu/export.h>

/// The host's ini file as it stood when this reader was made. Each getter answers `fallback` when
/// the file or the key is missing.
class ZU_API CZuConfigInitFile {
 public:
  CZuConfigInitFile();

  bool GetBoolParam(const std::string& section, const std::string& key, bool fallback) const;
  int32_t GetIntParam(const std::string& section, const std::string& key, int32_t fallback) const;
  float GetFloatParam(const std::string& section, const std::string& key, float fallback) const;

 private:
  ConfigData Find(const std::string& section, const std::string& key) const;

  std::map<std::pair<std::string, std::string>, std::string> m_values;
};

namespace zu {

/// Names the file that later readers open. There is none at the start, or for an empty path.
ZU_API void SetIniFilePath(const std::string& path);

}  // namespace zu
