#pragma once
// A whole text read as an unsigned decimal number: digits only, nothing before or after them.
#include <cstdint>

// True with *value set when text is one or more digits and the number is at most max; false
// (and *value untouched) for empty text, any other character, or a number above max.
inline bool ParseWholeDecimal(const char* text, std::uint64_t max, std::uint64_t* value) {
  if (*text < '0' || *text > '9') return false;
  std::uint64_t result = 0;
  for (; *text != '\0'; ++text) {
    if (*text < '0' || *text > '9') return false;
    const std::uint64_t digit = static_cast<std::uint64_t>(*text - '0');
    if (result > (max - digit) / 10) return false;
    result = result * 10 + digit;
  }
  *value = result;
  return true;
}
