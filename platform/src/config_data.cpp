/*
 * Converts a stored text or raw bytes through one template, whose target type decides how a text
 * is parsed.
 */
#include <algorithm>
#include <cctype>
#include <charconv>
#include <cstring>
#include <string_view>

#include <zu/config_data.h>

ConfigData::ConfigData(std::string text) : m_form(Form::Text), m_bytes(std::move(text)) {}

template <typename Number>
Number ConfigData::ToNumber() const {
  if (m_form == Form::Raw) {
    uint64_t raw = 0;
    // More than eight bytes leave 0. Fewer fill the lowest addresses, so on a little-endian
    // machine 01 02 reads as 513.
    if (m_bytes.size() <= sizeof raw) std::memcpy(&raw, m_bytes.data(), m_bytes.size());
    return static_cast<Number>(raw);
  }
  const auto lowerCase = [](unsigned char letter) { return std::tolower(letter); };
  if (std::ranges::equal(m_bytes, std::string_view("true"), {}, lowerCase)) return 1;
  Number number = 0;
  // Parsing stops at the first character that does not fit, so "12ab" gives 12. On failure or
  // overflow, and for an absent value, the number stays 0.
  std::from_chars(m_bytes.data(), m_bytes.data() + m_bytes.size(), number);
  return number;
}

bool ConfigData::IsValid() const { return m_form != Form::Absent; }
// Parsed as a double because "0.5" must count as true; an integer would read it as 0.
bool ConfigData::ToBool() const { return ToNumber<double>() != 0; }
int32_t ConfigData::ToInt() const { return ToNumber<int32_t>(); }
uint32_t ConfigData::ToUint32() const { return ToNumber<uint32_t>(); }
uint64_t ConfigData::ToUint64() const { return ToNumber<uint64_t>(); }
float ConfigData::ToFloat() const { return ToNumber<float>(); }
std::string ConfigData::ToString() const { return m_bytes; }

void ConfigData::SafeCopy(const void* source, void* destination, uint32_t size) {
  if (source != nullptr && destination != nullptr) std::memcpy(destination, source, size);
}
