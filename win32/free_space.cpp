/*
 * Reports a drive's free and total bytes. It prefers GetDiskFreeSpaceExA, which is resolved once
 * and kept by the caller, and falls back to the cluster-count query.
 */
#include "win32/free_space.h"

#include "win32/system_export.h"

bool QueryFreeSpace(GetDiskFreeSpaceExFn* resolved, const char* rootPath,
                    std::uint64_t* freeBytesAvailable, std::uint64_t* totalBytes,
                    std::uint64_t* totalFreeBytes) {
  // A null slot means not yet resolved; on a system without the export, the lookup is tried again
  // on each call.
  if (!*resolved) {
    *resolved = BoundSystemExport<GetDiskFreeSpaceExFn>("kernel32.dll", "GetDiskFreeSpaceExA");
  }
  if (*resolved) {
    ULARGE_INTEGER freeToCaller, total, totalFree;
    if ((*resolved)(rootPath, &freeToCaller, &total, &totalFree)) {
      *freeBytesAvailable = freeToCaller.QuadPart;
      *totalBytes = total.QuadPart;
      if (totalFreeBytes) *totalFreeBytes = totalFree.QuadPart;
      return true;
    }
  }
  DWORD sectorsPerCluster, bytesPerSector, freeClusters, totalClusters;
  if (!GetDiskFreeSpaceA(rootPath, &sectorsPerCluster, &bytesPerSector, &freeClusters,
                         &totalClusters)) {
    return false;
  }
  // Example: 8 sectors of 512 bytes give 4096 bytes per cluster. The counts are widened before
  // they are multiplied.
  const DWORD bytesPerCluster = sectorsPerCluster * bytesPerSector;  // a 32-bit product
  *freeBytesAvailable = std::uint64_t{freeClusters} * bytesPerCluster;
  *totalBytes = std::uint64_t{totalClusters} * bytesPerCluster;
  // The older call gives no separate figure for this user, so both outputs receive the same value.
  if (totalFreeBytes) *totalFreeBytes = *freeBytesAvailable;
  return true;
}
