#pragma once
#include <windows.h>

#include <cstdint>

// Replaces or creates targetPath with data, stamping all three times with *times if given, all
// or nothing: on failure an existing file is left as it was and nothing new remains. The file
// ends with FILE_ATTRIBUTE_NORMAL.
bool WriteWholeFile(const char* targetPath, const void* data, std::uint32_t size,
                    const FILETIME* times);
