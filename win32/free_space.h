#pragma once
// Free space of a drive.
#include <windows.h>

#include <cstdint>

using GetDiskFreeSpaceExFn = BOOL(WINAPI*)(LPCSTR, PULARGE_INTEGER, PULARGE_INTEGER,
                                           PULARGE_INTEGER);

// Free space of the drive rootPath (such as "C:"): the bytes free to this user, the drive's
// size and all its free bytes (totalFreeBytes may be null). GetDiskFreeSpaceExA is resolved on
// the first call into *resolved, which the caller keeps for later calls; where the system has
// none, or it fails, the older cluster counts are asked (sizes beyond 32 bits then cut by the
// platform). Outputs untouched on failure.
bool QueryFreeSpace(GetDiskFreeSpaceExFn* resolved, const char* rootPath,
                    std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                    std::uint64_t* totalFreeBytes);
