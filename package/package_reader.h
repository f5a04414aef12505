#pragma once
// Operations on the package embedded in the executable (g_updater.packageData, packageSize,
// packageIndex). Every size, position and decoded length is checked against the package and
// against the block it is decoded into; a package that would reach outside fails the operation.
#include <windows.h>

#include <cstdint>

#include "package/package_format.h"
#include "win32/handles.h"

// Loads the index (decoding it when indexCompressed is set) into a new GlobalAlloc block owned
// by the caller; null on any failure, with no message.
PackageIndex* OpenPackage();

// The contents of the first member named memberName (without regard to case), or null after a
// message. A compressed member is decoded into a new block that *decodedBlock receives; a stored
// member points into the package and leaves *decodedBlock empty. *size receives memberSize on
// success and is not written on failure.
const std::uint8_t* FindPackageMember(const char* memberName, std::uint32_t* size,
                                      UniqueGlobal* decodedBlock);

// Writes the member to targetPath after the free-space check; with newerOnly, an existing file
// whose last-write time is later than the member's is kept (and counts as success).
bool ExtractPackageMember(const char* targetPath, const char* memberName, bool newerOnly);
