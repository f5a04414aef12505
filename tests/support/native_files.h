#pragma once
// Real files for the native test programs (POSIX paths).
#include <cstdint>
#include <string>
#include <vector>

// A new, empty folder of its own under /tmp, removed with everything in it when the owner goes.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& label = "qwtest");
  ~ScratchDir();
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;

  std::string operator/(const std::string& name) const { return path_ + "/" + name; }
  const std::string& path() const { return path_; }
  // The names in the folder, sorted, without "." and "..".
  std::vector<std::string> Names() const;

 private:
  std::string path_;
};

// Replaces the file with the bytes or text; a test failure when it cannot be written.
void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes);
void WriteFileText(const std::string& path, const std::string& text);
// The file's contents, or none when it cannot be read.
std::vector<std::uint8_t> ReadFileBytes(const std::string& path);
std::string ReadFileText(const std::string& path);
bool PathExists(const std::string& path);
// Sets the file's access and modification times to fileTime (a FILETIME value, at or after
// 1970); a test failure when they cannot be set.
void StampFile(const std::string& path, std::uint64_t fileTime);
