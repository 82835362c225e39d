/*
 * Builds text in a buffer that the caller owns, without writing past its end. The stream operators
 * turn their values into characters and pass them to Append, which cuts what does not fit and
 * remembers that it did.
 */
#include <charconv>
#include <iterator>

#include <zu/text_formator.h>

namespace {

template <typename Number, typename... Format>
std::string Digits(Number number, Format... format) {
  char digits[64];
  return {digits, std::to_chars(digits, std::end(digits), number, format...).ptr};
}

}  // namespace

// A null buffer is treated as size 0, so nothing is written, and text that is not empty counts as
// cut.
CZuTextFormator::CZuTextFormator(char* buffer, uint32_t size)
    : m_buffer(buffer), m_size(buffer != nullptr ? size : 0) {
  // Terminates the buffer, so it is a valid string even if nothing follows.
  Append("");
}

CZuTextFormator& CZuTextFormator::Append(std::string_view text) {
  // One byte is reserved for the terminator. With size 8 and length 5 the room is 2, so "abc" adds
  // "ab" and sets the cut mark.
  const size_t room = m_size == 0 ? 0 : m_size - m_length - 1;
  m_wasCut |= text.size() > room;
  if (m_size == 0) return *this;
  m_length += static_cast<uint32_t>(text.copy(m_buffer + m_length, room));
  m_buffer[m_length] = '\0';
  return *this;
}

CZuTextFormator& CZuTextFormator::operator<<(const char* text) {
  return Append(text != nullptr ? text : "(null)");
}

CZuTextFormator& CZuTextFormator::operator<<(const CZuString& text) { return Append(text); }
// The plus promotes to int, so the value prints as a number and not as a character.
CZuTextFormator& CZuTextFormator::operator<<(unsigned char number) { return *this << +number; }
CZuTextFormator& CZuTextFormator::operator<<(short number) { return *this << +number; }
CZuTextFormator& CZuTextFormator::operator<<(unsigned short number) { return *this << +number; }
CZuTextFormator& CZuTextFormator::operator<<(int number) { return Append(Digits(number)); }
CZuTextFormator& CZuTextFormator::operator<<(unsigned number) { return Append(Digits(number)); }
CZuTextFormator& CZuTextFormator::operator<<(long number) { return Append(Digits(number)); }
CZuTextFormator& CZuTextFormator::operator<<(long long number) { return Append(Digits(number)); }

CZuTextFormator& CZuTextFormator::operator<<(unsigned long number) {
  return Append(Digits(number));
}

CZuTextFormator& CZuTextFormator::operator<<(unsigned long long number) {
  return Append(Digits(number));
}

CZuTextFormator& CZuTextFormator::operator<<(float number) { return Append(Digits(number)); }

CZuTextFormator& CZuTextFormator::operator<<(const void* address) {
  constexpr int kHexadecimal = 16;
  return Append("0x").Append(Digits(reinterpret_cast<uintptr_t>(address), kHexadecimal));
}
