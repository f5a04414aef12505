#pragma once
// Decimal numbers written as text, read the same way on every build.
#include <cstdint>

// A signed decimal: leading white space, an optional sign, then digits up to the first other
// character. Text without leading digits gives 0. Values beyond 32 bits stop at INT32_MIN or
// INT32_MAX.
std::int32_t ParseDecimalInt32(const char* text);

// An unsigned decimal: leading white space, an optional "+", then digits up to the first other
// character. Text without leading digits (a "-" included: a size is never negative) gives 0.
// Values beyond 64 bits stop at UINT64_MAX.
std::uint64_t ParseDecimalUint64(const char* text);

// A whole text read as an unsigned decimal number: digits only, nothing before or after them.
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
