#pragma once

#include <charconv>
#include <iterator>
#include <string>

namespace lumo {

/// A number in fixed notation, the same under every locale.
inline std::string ToFixedText(double number, int decimals = 6) {
  char text[500];
  return {text,
          std::to_chars(text, std::end(text), number, std::chars_format::fixed, decimals).ptr};
}

}  // namespace lumo
