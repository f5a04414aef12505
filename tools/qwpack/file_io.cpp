/*
 * Reads and writes whole files for qwpack through stdio, with platform branches for file times,
 * replacement and path splitting. Each function returns false and puts a message in *error when it
 * fails, and leaves its outputs untouched. ReplaceWholeFile writes a temporary file beside the
 * target and renames it over the target, so a failed write leaves any existing file as it was.
 */
#include "tools/qwpack/file_io.h"

#include <cerrno>
#include <cstdio>
#include <cstring>

#include "base/file_time.h"

#ifdef _WIN32
#include <windows.h>

#include "base/cp932.h"
#include "win32/file_time.h"
#else
#include <sys/stat.h>
#include <unistd.h>
#endif

namespace {

std::string Reason(const std::string& what, const std::string& path) {
  return what + " " + path + ": " + std::strerror(errno);
}

bool RenameOver(const std::string& from, const std::string& to) {
#ifdef _WIN32
  return MoveFileExA(from.c_str(), to.c_str(), MOVEFILE_REPLACE_EXISTING) != 0;
#else
  return std::rename(from.c_str(), to.c_str()) == 0;
#endif
}

// The process id keeps two concurrent runs on the same output from sharing one temporary:
// "out.exe" in process 42 gives "out.exe.qwpack-42.tmp".
std::string TemporaryPathBeside(const std::string& path) {
#ifdef _WIN32
  const unsigned long process = GetCurrentProcessId();
#else
  const unsigned long process = static_cast<unsigned long>(getpid());
#endif
  return path + ".qwpack-" + std::to_string(process) + ".tmp";
}

}  // namespace

bool ReadWholeFile(const std::string& path, std::vector<std::uint8_t>* bytes, std::string* error) {
  std::FILE* file = std::fopen(path.c_str(), "rb");
  if (!file) {
    *error = Reason("cannot open", path);
    return false;
  }
  std::vector<std::uint8_t> contents;
  std::uint8_t chunk[65536];
  std::size_t got;
  // fread returns 0 both at end of file and on error; ferror below tells the two apart.
  while ((got = std::fread(chunk, 1, sizeof chunk, file)) > 0) {
    contents.insert(contents.end(), chunk, chunk + got);
  }
  const bool failed = std::ferror(file) != 0;
  std::fclose(file);
  if (failed) {
    *error = Reason("cannot read", path);
    return false;
  }
  *bytes = std::move(contents);
  return true;
}

bool ReadLastWriteTime(const std::string& path, std::uint64_t* fileTime, std::string* error) {
#ifdef _WIN32
  WIN32_FILE_ATTRIBUTE_DATA data;
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) {
    *error = "cannot read the time of " + path;
    return false;
  }
  *fileTime = FileTimeValue(data.ftLastWriteTime);
#else
  struct stat status;
  if (stat(path.c_str(), &status) != 0) {
    *error = Reason("cannot read the time of", path);
    return false;
  }
  // FILETIME counts from 1601, so a modification time more than kUnixEpochSeconds before 1970 has
  // no value and is refused.
  if (status.st_mtim.tv_sec < -kUnixEpochSeconds) {
    *error = "file time before 1601: " + path;
    return false;
  }
  *fileTime =
      FileTimeFromUnix(status.st_mtim.tv_sec, static_cast<std::uint32_t>(status.st_mtim.tv_nsec));
#endif
  return true;
}

bool ReplaceWholeFile(const std::string& path, const std::vector<std::uint8_t>& bytes,
                      std::string* error) {
  const std::string temporary = TemporaryPathBeside(path);
  std::FILE* file = std::fopen(temporary.c_str(), "wb");
  if (!file) {
    *error = Reason("cannot create", temporary);
    return false;
  }
  // An empty vector counts as written, with no fwrite call.
  const bool written = bytes.empty() || std::fwrite(bytes.data(), 1, bytes.size(), file) == bytes.size();
  // fclose is checked as well, because buffered data may fail to reach the disk only when the file
  // is closed.
  const bool closed = std::fclose(file) == 0;
  if (!written || !closed) {
    *error = Reason("cannot write", temporary);
    // The temporary file is removed so a failure leaves no stray file beside the target.
    std::remove(temporary.c_str());
    return false;
  }
  // MoveFileExA with MOVEFILE_REPLACE_EXISTING and POSIX rename both replace an existing target.
  if (!RenameOver(temporary, path)) {
    *error = Reason("cannot replace", path);
    std::remove(temporary.c_str());
    return false;
  }
  return true;
}

std::string BaseName(const std::string& path) {
  std::size_t start = 0;
#ifdef _WIN32
  // Windows paths are code page 932: a trail byte 0x5C is no separator.
  for (const char* at = path.c_str(); *at != '\0';) {
    const char* next = NextCp932Char(at);
    // Only single-byte characters count as separators, ':' included for drive letters, and start
    // moves just past the last one. "C:\dir\a.ini" gives "a.ini". A two-byte character whose trail
    // byte is 0x5C is stepped over whole.
    if (next == at + 1 && (*at == '\\' || *at == '/' || *at == ':')) start = next - path.c_str();
    at = next;
  }
#else
  // Only '/' separates here; "dir/sub/" gives an empty name.
  const std::size_t slash = path.find_last_of('/');
  if (slash != std::string::npos) start = slash + 1;
#endif
  return path.substr(start);
}
