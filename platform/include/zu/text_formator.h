#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include <zu/export.h>

using CZuString = std::string;

/// Appends text and numbers to a caller's buffer. The text always ends in a NUL, and what does not
/// fit is cut. A copy shares the buffer.
class ZU_API CZuTextFormator {
 public:
  CZuTextFormator(char* buffer, uint32_t size);
  CZuTextFormator(const CZuTextFormator&);
  CZuTextFormator& operator=(const CZuTextFormator&);
  virtual ~CZuTextFormator();

  CZuTextFormator& operator<<(const char* text);
  CZuTextFormator& operator<<(const CZuString& text);
  CZuTextFormator& operator<<(unsigned char number);
  CZuTextFormator& operator<<(short number);
  CZuTextFormator& operator<<(unsigned short number);
  CZuTextFormator& operator<<(int number);
  CZuTextFormator& operator<<(unsigned number);
  CZuTextFormator& operator<<(long number);
  CZuTextFormator& operator<<(unsigned long number);
  CZuTextFormator& operator<<(long long number);
  CZuTextFormator& operator<<(unsigned long long number);
  CZuTextFormator& operator<<(float number);
  CZuTextFormator& operator<<(const void* address);

  operator char*() { return m_buffer; }

  /// The length of the text so far.
  uint32_t tell() const { return m_length; }

  bool WasCut() const { return m_wasCut; }

 private:
  CZuTextFormator& Append(std::string_view text);

  char* m_buffer;
  uint32_t m_size;
  uint32_t m_length = 0;
  bool m_wasCut = false;
};
