#pragma once

#include <cstdint>
#include <string>

#include <zu/export.h>

/// A value of the configuration store: a text, raw bytes, or nothing.
///
/// Conversions never fail. A text is read as a decimal number or as "true"; up to eight raw bytes
/// are read as an unsigned integer; anything else is 0.
class ZU_API ConfigData {
 public:
  ConfigData() = default;
  explicit ConfigData(std::string text);
  ConfigData(const char* data, uint32_t length);

  bool IsValid() const;
  bool ToBool() const;
  int32_t ToInt() const;
  uint32_t ToUint32() const;
  uint64_t ToUint64() const;
  float ToFloat() const;
  std::string ToString() const;

  /// Copies the bytes out, but only when `length` is exactly theirs.
  bool CopyBufferTo(char* buffer, uint32_t length) const;

  /// memcpy that does nothing when a pointer is null.
  static void SafeCopy(const void* source, void* destination, uint32_t size);

 private:
  enum class Form { Absent, Text, Raw };

  template <typename Number>
  Number ToNumber() const;

  Form m_form = Form::Absent;
  std::string m_bytes;
};
