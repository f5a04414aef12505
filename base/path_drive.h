#pragma once
// The drive of a path, as the free-space checks name it in their query and their message.
#include <cstddef>
#include <string>

// A drive designation: a letter and a colon, such as "Q:", with its NUL.
constexpr std::size_t kDriveDesignationCapacity = 3;

// The first two bytes of path ("C:" of "C:\Games", no backslash), fewer when the path is
// shorter. A path that starts with no drive letter gives bytes that name no drive: a free-space
// query of them fails.
inline void DriveOfPath(const char* path, char (&drive)[kDriveDesignationCapacity]) {
  std::size_t length = 0;
  for (; length + 1 < kDriveDesignationCapacity && path[length] != '\0'; ++length) {
    drive[length] = path[length];
  }
  drive[length] = '\0';
}

inline std::string DriveOfPath(const std::string& path) {
  return path.substr(0, kDriveDesignationCapacity - 1);
}
