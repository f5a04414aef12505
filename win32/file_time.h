#pragma once
// FILETIME structures as the one 64-bit value of base/file_time.h.
#include <windows.h>

#include <cstdint>

#include "base/file_time.h"

inline std::uint64_t FileTimeValue(const FILETIME& time) {
  return JoinFileTime(time.dwHighDateTime, time.dwLowDateTime);
}

inline FILETIME ToFileTime(std::uint64_t value) {
  FILETIME time;
  time.dwLowDateTime = FileTimeLow(value);
  time.dwHighDateTime = FileTimeHigh(value);
  return time;
}

// The system time now, in UTC.
inline std::uint64_t CurrentFileTime() {
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  return FileTimeValue(now);
}
