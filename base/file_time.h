#pragma once
// File times as the package and the platform keep them: one 64-bit count of 100-nanosecond
// ticks since 1601-01-01 00:00 UTC, stored by the platform as two 32-bit halves.
#include <cstdint>

constexpr std::uint64_t kFileTimeTicksPerSecond = 10000000;
// The Unix epoch, 1970-01-01 00:00 UTC: 11644473600 seconds after 1601.
constexpr std::int64_t kUnixEpochSeconds = 11644473600;
constexpr std::uint64_t kUnixEpochFileTime = kUnixEpochSeconds * kFileTimeTicksPerSecond;

constexpr std::uint64_t JoinFileTime(std::uint32_t high, std::uint32_t low) {
  return std::uint64_t{high} << 32 | low;
}
constexpr std::uint32_t FileTimeLow(std::uint64_t time) { return static_cast<std::uint32_t>(time); }
constexpr std::uint32_t FileTimeHigh(std::uint64_t time) {
  return static_cast<std::uint32_t>(time >> 32);
}

// A Unix time (seconds since 1970, at least -kUnixEpochSeconds; nanoseconds below one second)
// as a file time; the nanoseconds are cut to whole ticks.
constexpr std::uint64_t FileTimeFromUnix(std::int64_t seconds, std::uint32_t nanoseconds) {
  return static_cast<std::uint64_t>(seconds + kUnixEpochSeconds) * kFileTimeTicksPerSecond +
         nanoseconds / 100;
}
