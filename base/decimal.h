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
