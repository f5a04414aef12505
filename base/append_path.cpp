/*
 * Joins a name onto a path in place, walking the path by code page 932 characters.
 */
#include "base/append_path.h"

#include <cstring>

#include "base/cp932.h"

bool AppendPath(char* buffer, std::size_t capacity, const char* name) {
  const std::size_t pathLength = std::strlen(buffer);
  const std::size_t nameLength = std::strlen(name);

  bool needsSeparator = false;
  if (pathLength > 0) {
    const std::size_t last = LastCp932CharOffset(buffer, pathLength);
    // A two-byte last character whose trail byte is 0x5C still gets a separator.
    const bool singleByte = last == pathLength - 1;
    const char c = buffer[last];
    needsSeparator = !(singleByte && (c == '\\' || c == '/'));
  }

  const std::size_t joinedLength = pathLength + (needsSeparator ? 1 : 0) + nameLength;
  // The 2 counts both NULs: "C:" plus "A.INI" joins to "C:\A.INI", 8 characters, needing capacity
  // 10.
  if (joinedLength + 2 > capacity) return false;

  char* out = buffer + pathLength;
  if (needsSeparator) *out++ = '\\';
  std::memcpy(out, name, nameLength);
  out[nameLength] = '\0';
  out[nameLength + 1] = '\0';
  return true;
}
