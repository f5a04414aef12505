/*
 * Reads the leading decimal integer of NUL-terminated text, after white space and a sign, and
 * clamps it to the type's range instead of wrapping: ParseMagnitude stops at a limit that each
 * caller picks.
 */
#include "base/decimal.h"

#include <limits>

namespace {

bool IsWhiteSpace(char c) { return c == ' ' || (c >= '\t' && c <= '\r'); }
bool IsDigit(char c) { return c >= '0' && c <= '9'; }

const char* SkipWhiteSpace(const char* text) {
  while (IsWhiteSpace(*text)) ++text;
  return text;
}

// Digits from text on, as a magnitude that stops at limit.
std::uint64_t ParseMagnitude(const char* text, std::uint64_t limit) {
  std::uint64_t value = 0;
  for (; IsDigit(*text); ++text) {
    const unsigned digit = static_cast<unsigned>(*text - '0');
    // Tested before multiplying, so value never passes limit: with limit 2147483647, value
    // 214748364 and digit 8 exceed (2147483647 - 8) / 10 = 214748363, so the limit is returned and
    // later digits are ignored.
    if (value > (limit - digit) / 10) return limit;
    value = value * 10 + digit;
  }
  return value;
}

}  // namespace

std::int32_t ParseDecimalInt32(const char* text) {
  text = SkipWhiteSpace(text);
  const bool negative = *text == '-';
  if (*text == '-' || *text == '+') ++text;
  constexpr std::uint64_t kMaxPositive = std::numeric_limits<std::int32_t>::max();
  // A minus allows one more than INT32_MAX, so "-2147483648" gives INT32_MIN and "-9999999999"
  // clamps there.
  const std::uint64_t magnitude = ParseMagnitude(text, negative ? kMaxPositive + 1 : kMaxPositive);
  if (negative) return static_cast<std::int32_t>(-static_cast<std::int64_t>(magnitude));
  return static_cast<std::int32_t>(magnitude);
}

std::uint64_t ParseDecimalUint64(const char* text) {
  text = SkipWhiteSpace(text);
  if (*text == '+') ++text;
  return ParseMagnitude(text, std::numeric_limits<std::uint64_t>::max());
}
