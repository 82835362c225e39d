/*
 * Parses the ini file once, in the constructor, into a map from section and key to text, which the
 * getters then search and convert. The path is shared by all threads under a mutex, and changing
 * it does not affect readers already made.
 */
#include <fstream>
#include <mutex>
#include <string_view>

#include <zu/ini_file.h>

namespace {

/// Windows editors put this at the start of a UTF-8 file.
constexpr std::string_view kByteOrderMark = "\xEF\xBB\xBF";

std::mutex g_pathMutex;
std::string g_path;

std::string CurrentPath() {
  const std::lock_guard lock(g_pathMutex);
  return g_path;
}

std::string Trim(const std::string& text) {
  constexpr const char* kBlanks = " \t\r";
  const size_t first = text.find_first_not_of(kBlanks);
  if (first == std::string::npos) return {};
  // For " a b " the first kept position is 1 and the last is 3, so 3 characters remain: "a b".
  return text.substr(first, text.find_last_not_of(kBlanks) - first + 1);
}

}  // namespace

CZuConfigInitFile::CZuConfigInitFile() {
  // If the file does not open, the first getline fails and the map stays empty.
  std::ifstream file(CurrentPath());
  std::string section;
  for (std::string line; std::getline(file, line);) {
    if (line.starts_with(kByteOrderMark)) line.erase(0, kByteOrderMark.size());
    // Cuts comments even inside a value: "a = x;y" stores "x".
    line = Trim(line.substr(0, line.find_first_of(";#")));
    if (line.starts_with('[') && line.ends_with(']')) {
      // Both brackets matched, so the line has at least two characters and the subtraction cannot
      // wrap.
      section = Trim(line.substr(1, line.size() - 2));
    } else if (const size_t equals = line.find('='); equals != std::string::npos) {
      // Splits at the first equals sign, so "a=b=c" stores "b=c" under "a". A repeated key keeps
      // its last value, and keys above any header belong to the section "".
      m_values[{section, Trim(line.substr(0, equals))}] = Trim(line.substr(equals + 1));
    }
  }
}

ConfigData CZuConfigInitFile::Find(const std::string& section, const std::string& key) const {
  const auto found = m_values.find({section, key});
  return found != m_values.end() ? ConfigData(found->second) : ConfigData();
}

bool CZuConfigInitFile::GetBoolParam(const std::string& section, const std::string& key,
                                     bool fallback) const {
  const ConfigData value = Find(section, key);
  // Only a missing key gives the fallback; a text that is no number reads as false.
  return value.IsValid() ? value.ToBool() : fallback;
}

int32_t CZuConfigInitFile::GetIntParam(const std::string& section, const std::string& key,
                                       int32_t fallback) const {
  const ConfigData value = Find(section, key);
  return value.IsValid() ? value.ToInt() : fallback;
}

float CZuConfigInitFile::GetFloatParam(const std::string& section, const std::string& key,
                                       float fallback) const {
  const ConfigData value = Find(section, key);
  return value.IsValid() ? value.ToFloat() : fallback;
}

void zu::SetIniFilePath(const std::string& path) {
  const std::lock_guard lock(g_pathMutex);
  g_path = path;
}
