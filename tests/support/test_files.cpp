/*
 * Helpers for real files and folders under the test process's temp folder, built on the ANSI Win32
 * file calls. JoinPath builds every path, and ScratchFolder gives each test a fresh folder that
 * RemoveTree deletes recursively when the ScratchFolder is destroyed. Writers replace a whole file
 * in one WriteFile call and readers read it back whole. The query functions return a sentinel for
 * a missing path (INVALID_FILE_ATTRIBUTES, 0 or -1) rather than failing.
 */
#include "tests/support/test_files.h"

#include <algorithm>

#include "win32/file_open.h"
#include "win32/file_time.h"
#include "win32/handles.h"

std::string ToWindowsPath(const std::string& path) {
  // Only a leading slash marks a Unix path, so a relative path such as a/b comes back unchanged,
  // forward slashes included.
  if (path.empty() || path[0] != '/') return path;
  std::string windows = "Z:" + path;
  std::replace(windows.begin(), windows.end(), '/', '\\');
  return windows;
}

std::string JoinPath(const std::string& folder, const std::string& name) {
  if (folder.empty() || folder.back() == '\\') return folder + name;
  return folder + "\\" + name;
}

std::string ProcessTempFolder() {
  char temp[MAX_PATH] = {};
  GetTempPathA(sizeof temp, temp);
  return temp;
}

ScratchFolder::ScratchFolder(const char* label) {
  const std::string temp = ProcessTempFolder();
  // The counter is shared by every ScratchFolder in the process, so two in one test get distinct
  // names, such as qwtest-1234-1 and qwtest-1234-2.
  static unsigned counter = 0;
  for (;;) {
    char name[64];
    wsprintfA(name, "%s-%lu-%u", label, GetCurrentProcessId(), ++counter);
    path_ = JoinPath(temp, name);
    if (CreateDirectoryA(path_.c_str(), nullptr)) break;
    // A name left over from an earlier run is skipped by counting on. Any other error ends the
    // loop with path_ naming a folder that does not exist.
    if (GetLastError() != ERROR_ALREADY_EXISTS) break;  // reported by the test's first use
  }
}

ScratchFolder::~ScratchFolder() { RemoveTree(path_); }

bool MakeFolder(const std::string& path) {
  // The result of CreateDirectoryA is ignored, so a folder that already exists counts as success.
  CreateDirectoryA(path.c_str(), nullptr);
  return IsFolder(path);
}

void RemoveTree(const std::string& path) {
  const DWORD attributes = Attributes(path);
  if (attributes == INVALID_FILE_ATTRIBUTES) return;
  // The read-only attribute is cleared first, because DeleteFileA and RemoveDirectoryA refuse
  // read-only entries.
  SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
  if (!(attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    DeleteFileA(path.c_str());
    return;
  }
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(JoinPath(path, "*").c_str(), &found));
  if (find) {
    do {
      const std::string name = found.cFileName;
      if (name != "." && name != "..") RemoveTree(JoinPath(path, name));
    } while (FindNextFileA(find.get(), &found));
  }
  // The search handle is closed before RemoveDirectoryA, so it no longer holds the folder open.
  find.reset();
  RemoveDirectoryA(path.c_str());
}

bool WriteBytes(const std::string& path, const std::vector<std::uint8_t>& bytes) {
  const UniqueFile file = CreateReplacing(path.c_str());
  if (!file) return false;
  DWORD written = 0;
  // A single WriteFile call must write the whole vector, and a short write counts as failure. An
  // empty vector creates an empty file.
  return WriteFile(file.get(), bytes.data(), static_cast<DWORD>(bytes.size()), &written,
                   nullptr) &&
         written == bytes.size();
}

bool WriteText(const std::string& path, const std::string& text) {
  return WriteBytes(path, ToBytes(text));
}

bool WriteStamped(const std::string& path, const std::vector<std::uint8_t>& bytes,
                  std::uint64_t time) {
  return WriteBytes(path, bytes) && StampLastWriteTime(path, time);
}

bool WriteStamped(const std::string& path, const std::string& text, std::uint64_t time) {
  return WriteStamped(path, ToBytes(text), time);
}

bool StampLastWriteTime(const std::string& path, std::uint64_t time) {
  const UniqueFile file = OpenForStamping(path.c_str());
  const FILETIME stamp = ToFileTime(time);
  // ToFileTime runs even when the open failed; in that case SetFileTime is not called and the
  // result is false. The null pointers leave the creation and access times unchanged.
  return file && SetFileTime(file.get(), nullptr, nullptr, &stamp);
}

bool ReadBytes(const std::string& path, std::vector<std::uint8_t>* bytes) {
  const UniqueFile file(CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ | FILE_SHARE_WRITE,
                                    nullptr, OPEN_EXISTING, 0, nullptr));
  if (!file) return false;
  const DWORD size = GetFileSize(file.get(), nullptr);
  if (size == INVALID_FILE_SIZE) return false;
  std::vector<std::uint8_t> contents(size);
  DWORD read = 0;
  // An empty file skips ReadFile and yields an empty vector with true. A short read fails, and on
  // any failure *bytes keeps its old contents.
  if (size && (!ReadFile(file.get(), contents.data(), size, &read, nullptr) || read != size)) {
    return false;
  }
  *bytes = std::move(contents);
  return true;
}

std::vector<std::uint8_t> FileBytes(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  // The result of ReadBytes is dropped, so an unreadable file and an empty one both give no bytes.
  ReadBytes(path, &bytes);
  return bytes;
}

std::string ReadText(const std::string& path) {
  std::vector<std::uint8_t> bytes;
  if (!ReadBytes(path, &bytes)) return "(unreadable)";
  return std::string(bytes.begin(), bytes.end());
}

std::vector<std::uint8_t> ToBytes(const std::string& text) {
  return std::vector<std::uint8_t>(text.begin(), text.end());
}

DWORD Attributes(const std::string& path) { return GetFileAttributesA(path.c_str()); }

bool IsFolder(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
}

bool IsFile(const std::string& path) {
  const DWORD attributes = Attributes(path);
  return attributes != INVALID_FILE_ATTRIBUTES && !(attributes & FILE_ATTRIBUTE_DIRECTORY);
}

namespace {
void ListInto(const std::string& folder, const std::string& prefix,
              std::vector<std::string>* names) {
  WIN32_FIND_DATAA found;
  UniqueFindHandle find(FindFirstFileA(JoinPath(folder, "*").c_str(), &found));
  if (!find) return;
  do {
    const std::string name = found.cFileName;
    if (name == "." || name == "..") continue;
    if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
      names->push_back(prefix + name + "\\");
      ListInto(JoinPath(folder, name), prefix + name + "\\", names);
    } else {
      names->push_back(prefix + name);
    }
  } while (FindNextFileA(find.get(), &found));
}
}  // namespace

std::vector<std::string> ListTree(const std::string& folder) {
  std::vector<std::string> names;
  ListInto(folder, "", &names);
  // Sorting removes any dependence on the order FindNextFileA returns entries in.
  std::sort(names.begin(), names.end());
  return names;
}

std::string Describe(const std::vector<std::string>& names) {
  std::string all = "{";
  // No separator comes before the first name: {"a", "b\"} gives {a, b\}, and an empty list gives
  // {}.
  for (size_t i = 0; i < names.size(); ++i) all += (i ? ", " : "") + names[i];
  return all + "}";
}

std::uint64_t LastWriteTime(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return 0;
  return FileTimeValue(data.ftLastWriteTime);
}

std::int64_t FileSize(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data{};
  if (!GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data)) return -1;
  // The two 32-bit halves are combined, so a high part of 1 and a low part of 5 give 4294967301.
  return std::int64_t{data.nFileSizeHigh} << 32 | data.nFileSizeLow;
}

std::vector<std::uint8_t> PseudoRandomBytes(std::size_t size, unsigned seed) {
  std::vector<std::uint8_t> bytes(size);
  // The seed is multiplied into the starting state, and seed 0 starts from 1. The same seed always
  // gives the same bytes.
  std::uint32_t state = seed * 2654435761u + 1;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    // Each step is a 32-bit linear congruential update that wraps modulo 2^32. Only the top byte
    // is kept, because the low bit of this sequence just alternates between 0 and 1.
    bytes[i] = static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}
