#pragma once

#include <string>

namespace veldrim::testing {

// Upper-case hexadecimal digits of `value`, zero-filled to `digits`: HexDigits(0x1B4F, 4) is
// "1B4F". The one formatter of the simulated platform and the tests.
inline std::string HexDigits(unsigned value, int digits) {
  std::string text;
  do {
    text.insert(text.begin(), "0123456789ABCDEF"[value % 16]);
    value /= 16;
  } while (value != 0);
  if (static_cast<int>(text.size()) < digits) text.insert(0, digits - text.size(), '0');
  return text;
}

// The same in DOS notation, with the trailing h: "0Dh", "80D3h".
inline std::string HexNumber(unsigned value, int digits) { return HexDigits(value, digits) + "h"; }

}  // namespace veldrim::testing
