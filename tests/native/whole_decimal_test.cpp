// The whole-text decimal parser of base/whole_decimal.h.
#include "base/decimal.h"

#include <gtest/gtest.h>

#include <cstdint>

namespace {

// Each case carries its own limit: "18446744073709551616" is UINT64_MAX + 1 and "256" is one over
// 255, so both are refused. Leading zeros are taken ("007" gives 7), while a sign, a space on
// either side or an empty text are refused.
TEST(WholeDecimal, TakesDigitsUpToTheLimitAndNothingElse) {
  struct Case {
    const char* text;
    std::uint64_t max;
    bool parsed;
    std::uint64_t value;  // when parsed
  };
  const Case cases[] = {
      {"0", UINT64_MAX, true, 0},
      {"007", UINT64_MAX, true, 7},
      {"18446744073709551615", UINT64_MAX, true, UINT64_MAX},
      {"18446744073709551616", UINT64_MAX, false, 0},
      {"99999999999999999999", UINT64_MAX, false, 0},
      {"255", 255, true, 255},
      {"256", 255, false, 0},
      {"4294967295", 0xFFFFFFFFu, true, 0xFFFFFFFFu},
      {"4294967296", 0xFFFFFFFFu, false, 0},
      {"", UINT64_MAX, false, 0},
      {"12a", UINT64_MAX, false, 0},
      {"+1", UINT64_MAX, false, 0},
      {"-1", UINT64_MAX, false, 0},
      {" 1", UINT64_MAX, false, 0},
      {"1 ", UINT64_MAX, false, 0},
  };
  for (const Case& c : cases) {
    // Seeded with 12345, a value no accepted case expects, so a refusal that still writes value
    // fails the second check.
    std::uint64_t value = 12345;
    EXPECT_EQ(c.parsed, ParseWholeDecimal(c.text, c.max, &value)) << c.text;
    EXPECT_EQ(c.parsed ? c.value : 12345u, value) << c.text << ": untouched when refused";
  }
}

}  // namespace
