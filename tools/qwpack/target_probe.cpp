/*
 * Answers what the updater would find at a path it forms, read from the file system now. On
 * Windows each call hands the path to the system unchanged. Elsewhere, ProbeTarget and FreeBytesAt
 * first pass the path through LocalPath. LocalPath walks it one code page 932 character at a time,
 * converts each component to UTF-8 and picks the directory entry whose name matches without regard
 * to ASCII case. ParentOf works on the unconverted path.
 */
#include "tools/qwpack/target_probe.h"

#include <cstring>

#include "base/ascii_case.h"
#include "base/cp932.h"
#include "tools/qwpack/cp932_text.h"
#include "tools/qwpack/file_io.h"

#ifdef _WIN32
#include <windows.h>

#include "win32/file_open.h"
#include "win32/file_time.h"
#else
#include <dirent.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <unistd.h>

#include "tools/qwpack/charset.h"
#endif

namespace {

// Only a one-byte character counts as a separator: next comes from NextCp932Char, so a character
// that spans two bytes never passes this test.
bool IsSeparatorAt(const char* at, const char* next) {
  return next == at + 1 && (*at == '\\' || *at == '/');
}

#ifndef _WIN32
// A component as the file system names it: Wine and Linux keep names in UTF-8, the manifest
// writes them in code page 932. A component that is already UTF-8 (typed on the command line)
// stays as it is.
std::string ToFileSystemName(const std::string& component) {
  // Pure ASCII and already-UTF-8 components pass through; others are converted from code page 932,
  // and a component whose conversion fails is kept as given.
  bool ascii = true;
  for (char c : component) ascii = ascii && static_cast<unsigned char>(c) < 0x80;
  if (ascii || LooksLikeUtf8(component)) return component;
  std::string name;
  return ConvertCharset("UTF-8", "CP932", component, &name) ? name : component;
}

// folder/component, spelled as it exists when only the letter case differs.
std::string JoinMatching(const std::string& folder, const std::string& component) {
  // An empty folder keeps the result relative, and the root is not doubled; for example folder
  // "/home" with "A" gives "/home/A".
  const std::string prefix = folder.empty() ? "" : folder == "/" ? "/" : folder + "/";
  const std::string exact = prefix + component;
  struct stat status;
  // The exact spelling wins whenever lstat finds it (so a dangling link also counts as found);
  // empty and dot components are never searched for.
  if (component.empty() || component == "." || component == ".." ||
      lstat(exact.c_str(), &status) == 0) {
    return exact;
  }
  DIR* directory = opendir(folder.empty() ? "." : folder.c_str());
  if (directory == nullptr) return exact;
  std::string match = exact;
  // The first match in readdir's order is taken; when nothing matches, the exact spelling comes
  // back and later lookups simply fail on it.
  while (const dirent* entry = readdir(directory)) {
    if (EqualIgnoringAsciiCase(entry->d_name, component)) {
      match = prefix + entry->d_name;
      break;
    }
  }
  closedir(directory);
  return match;
}
#endif

}  // namespace

std::string LocalPath(const std::string& path) {
#ifdef _WIN32
  return path;
#else
  std::string result;
  std::string component;
  const char* start = path.c_str();
  // A leading separator makes the result absolute; without one, the first component joins onto the
  // empty folder and stays relative.
  if (IsSeparatorAt(start, NextCp932Char(start))) result = "/";
  for (const char* at = start;;) {
    const char* next = NextCp932Char(at);
    // Doubled separators produce empty components, which are dropped, so two backslashes in a row
    // behave as one.
    if (*at == '\0' || IsSeparatorAt(at, next)) {
      if (!component.empty()) result = JoinMatching(result, ToFileSystemName(component));
      component.clear();
      if (*at == '\0') break;
    } else {
      component.append(at, next);
    }
    at = next;
  }
  return result;
#endif
}

TargetFacts ProbeTarget(const std::string& path) {
  // Each step that fails leaves the rest of TargetFacts at its defaults: a missing path reads as
  // not existing, and a file whose time cannot be read exists with timeKnown false.
  TargetFacts state;
#ifdef _WIN32
  const DWORD attributes = GetFileAttributesA(path.c_str());
  if (attributes == INVALID_FILE_ATTRIBUTES) return state;
  state.exists = true;
  state.isDirectory = (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  if (state.isDirectory) return state;
  const UniqueFile file = OpenForReading(path.c_str());
  if (file) {
    FILETIME time;
    if (GetFileTime(file.get(), nullptr, nullptr, &time)) {
      state.timeKnown = true;
      state.lastWriteTime = FileTimeValue(time);
    }
  }
#else
  const std::string local = LocalPath(path);
  struct stat status;
  if (stat(local.c_str(), &status) != 0) return state;
  state.exists = true;
  state.isDirectory = S_ISDIR(status.st_mode);
  if (state.isDirectory) return state;
  std::string error;
  // timeKnown needs both read access and a readable last-write time; the error text is dropped.
  state.timeKnown = access(local.c_str(), R_OK) == 0 &&
                    ReadLastWriteTime(local, &state.lastWriteTime, &error);
#endif
  return state;
}

std::string ParentOf(const std::string& path) {
  // Keeps the offset of the last one-byte separator. For example, C:\Game\a.dat gives C:\Game,
  // a.dat gives empty, and a trailing separator gives the path without it.
  std::size_t last = std::string::npos;
  for (const char* at = path.c_str(); *at != '\0';) {
    const char* next = NextCp932Char(at);
    if (IsSeparatorAt(at, next)) last = static_cast<std::size_t>(at - path.c_str());
    at = next;
  }
  return last == std::string::npos ? std::string() : path.substr(0, last);
}

bool FreeBytesAt(const std::string& path, std::uint64_t* freeBytes) {
#ifdef _WIN32
  // available is the space open to the calling user, which can be less than totalFree; on POSIX,
  // f_bavail is likewise the count of blocks free to unprivileged callers.
  ULARGE_INTEGER available, total, totalFree;
  if (!GetDiskFreeSpaceExA(path.c_str(), &available, &total, &totalFree)) return false;
  *freeBytes = available.QuadPart;
#else
  struct statvfs status;
  if (statvfs(LocalPath(path).c_str(), &status) != 0) return false;
  *freeBytes = static_cast<std::uint64_t>(status.f_bavail) * status.f_frsize;
#endif
  return true;
}
