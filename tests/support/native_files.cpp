/*
 * POSIX helpers for native tests. ScratchDir makes a unique folder with mkdtemp and removes it
 * with rm -rf through the shell. The file functions read and write whole files as bytes, and
 * StampFile turns a FILETIME value into a Unix timespec for utimensat.
 */
#include "tests/support/native_files.h"

#include <dirent.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "base/file_time.h"

ScratchDir::ScratchDir(const std::string& label) {
  std::string pattern = "/tmp/" + label + "-XXXXXX";
  const char* made = mkdtemp(&pattern[0]);
  EXPECT_NE(nullptr, made) << pattern;
  // On failure the unfilled pattern is kept so path_ is never empty; the EXPECT above has already
  // failed the test.
  path_ = made ? made : pattern;
}

ScratchDir::~ScratchDir() { std::system(("rm -rf '" + path_ + "'").c_str()); }

std::vector<std::string> ScratchDir::Names() const {
  std::vector<std::string> names;
  if (DIR* dir = opendir(path_.c_str())) {
    while (const dirent* entry = readdir(dir)) {
      const std::string name = entry->d_name;
      if (name != "." && name != "..") names.push_back(name);
    }
    closedir(dir);
  }
  // Sorted because readdir returns entries in no set order.
  std::sort(names.begin(), names.end());
  return names;
}

void WriteFileBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream out(path, std::ios::binary);
  out.write(reinterpret_cast<const char*>(bytes.data()),
            static_cast<std::streamsize>(bytes.size()));
  EXPECT_TRUE(out.good()) << "cannot write " << path;
}

void WriteFileText(const std::string& path, const std::string& text) {
  WriteFileBytes(path, std::vector<std::uint8_t>(text.begin(), text.end()));
}

std::vector<std::uint8_t> ReadFileBytes(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  // Reads every byte to end of file; a stream that did not open yields an empty vector.
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(in),
                                   std::istreambuf_iterator<char>());
}

std::string ReadFileText(const std::string& path) {
  const std::vector<std::uint8_t> bytes = ReadFileBytes(path);
  return std::string(bytes.begin(), bytes.end());
}

bool PathExists(const std::string& path) {
  struct stat status;
  return stat(path.c_str(), &status) == 0;
}

void StampFile(const std::string& path, std::uint64_t fileTime) {
  // FILETIME counts 100-nanosecond ticks. After the Unix epoch is subtracted, 15000000 ticks give
  // 1 s and 5000000 × 100 = 500000000 ns.
  const std::uint64_t ticks = fileTime - kUnixEpochFileTime;
  const timespec time{static_cast<time_t>(ticks / kFileTimeTicksPerSecond),
                      static_cast<long>(ticks % kFileTimeTicksPerSecond * 100)};
  const timespec times[2] = {time, time};
  // Flags 0 follows a symbolic link, and both times get the same value.
  EXPECT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0)) << path;
}
