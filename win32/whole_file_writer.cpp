// WriteWholeFile: all or nothing, also across a power cut. The bytes go to a staged file in the
// target's folder (so on the same drive), made anew with CREATE_NEW so that nothing standing at
// that name is opened or followed; once it is written, stamped and flushed to the disk, one
// rename with MOVEFILE_WRITE_THROUGH puts it in the target's place. Until that rename the
// target is untouched, and every failure removes the staged file, so a locked target, a full
// disk, a killed process or a power cut leaves the target with its old or its new contents,
// never empty or cut short.
//
// The staged name is the target's path followed by kStagedSuffix; where that does not fit a
// path buffer, kShortStagedName in the target's folder, and where that does not fit either, the
// same name in the folder's short (8.3) form. A target for which none fits is not written.
//
// Whatever already stands at the staged name (a file left by an interrupted run, or a link) is
// never opened or deleted, since deleting can follow a link on some platforms: the bytes then
// go to a file of a free name beside it, which is renamed onto the staged name first. A rename
// replaces a name itself, never what a link names, and so disposes of the leftover.
#include <cstring>

#include "base/text_limits.h"
#include "win32/handles.h"
#include "win32/whole_file_writer.h"

namespace {

// Appended to the target's path to name its staged file. A staged file left behind by an
// interrupted run is removed by the next write of the same target.
constexpr char kStagedSuffix[] = ".~qwnew";

// The staged file's name in the target's folder when the target's path is too long for the
// suffix. A leftover of this name is removed by the next such write in the same folder.
constexpr char kShortStagedName[] = "~qwnew";

constexpr DWORD kRenameFlags = MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH;

// Files of free names tried beside a taken staged name: the staged name followed by 1 to 9.
constexpr int kSpareNames = 9;

// head (headLength bytes) + tail in out, with room for one more character (a spare name's
// digit); false when that does not fit a path buffer.
bool JoinFits(const char* head, std::size_t headLength, const char* tail,
              char (&out)[kPathCapacity]) {
  const std::size_t tailSize = std::strlen(tail) + 1;
  if (headLength + tailSize + 1 > sizeof out) return false;
  std::memcpy(out, head, headLength);
  std::memcpy(out + headLength, tail, tailSize);
  return true;
}

// Length of the target's folder with its trailing separator (0: the current folder).
std::size_t FolderLength(const char* targetPath) {
  std::size_t folder = 0;
  for (const char* at = targetPath; *at != '\0'; at = CharNextA(at)) {
    if (*at == '\\' || *at == '/' || (*at == ':' && at == targetPath + 1)) {
      folder = static_cast<std::size_t>(at - targetPath) + 1;
    }
  }
  return folder;
}

// The short (8.3) form of the target's folder (folderLength bytes, separator included) in out,
// ending with a separator; false when the folder has none that fits.
bool ShortFolderOf(const char* targetPath, std::size_t folderLength, char (&out)[kPathCapacity],
                   std::size_t* length) {
  char folder[kPathCapacity];
  if (folderLength == 0 || folderLength >= sizeof folder) return false;
  std::memcpy(folder, targetPath, folderLength);
  folder[folderLength] = '\0';
  const DWORD written = GetShortPathNameA(folder, out, sizeof out);
  if (written == 0 || written + 1 >= sizeof out) return false;
  *length = written;
  if (out[written - 1] != '\\' && out[written - 1] != '/') out[(*length)++] = '\\';
  return true;
}

// The staged file's path for targetPath, in its folder; false when no staged name fits a path
// buffer (or the only one that fits is the target itself).
bool StagedPathFor(const char* targetPath, char (&staged)[kPathCapacity]) {
  if (JoinFits(targetPath, std::strlen(targetPath), kStagedSuffix, staged)) return true;
  const std::size_t folder = FolderLength(targetPath);
  if (JoinFits(targetPath, folder, kShortStagedName, staged)) {
    return lstrcmpiA(staged, targetPath) != 0;
  }
  char shortFolder[kPathCapacity];
  std::size_t shortLength = 0;
  return ShortFolderOf(targetPath, folder, shortFolder, &shortLength) &&
         JoinFits(shortFolder, shortLength, kShortStagedName, staged);
}

// The size bytes in one WriteFile call, then all three times when given, then everything
// flushed to the disk, so that a rename of the file after a power cut finds its contents.
bool WriteContents(HANDLE file, const void* data, std::uint32_t size, const FILETIME* times) {
  DWORD written = 0;
  if (!WriteFile(file, data, size, &written, nullptr) || written != size) return false;
  if (times && !SetFileTime(file, times, times, times)) return false;
  return FlushFileBuffers(file) != FALSE;
}

// Creates path with the given disposition and writes it; false when it cannot be created or
// written in full. The file stays as far as it got: the caller decides what to remove.
bool CreateAndWrite(const char* path, DWORD disposition, const void* data, std::uint32_t size,
                    const FILETIME* times, bool* created) {
  UniqueFile file(CreateFileA(path, GENERIC_WRITE, 0, nullptr, disposition,
                              FILE_ATTRIBUTE_NORMAL, nullptr));
  *created = file.valid();
  return file && WriteContents(file.get(), data, size, times);
}

// Writes the bytes to a new file at path or, when that name is taken, at the first free spare
// name (path followed by a digit), which then replaces path by a rename. False, with no new
// file left, when neither can be made, written or renamed.
bool WriteStagedFile(const char* path, const void* data, std::uint32_t size,
                     const FILETIME* times) {
  char spare[kPathCapacity];
  const std::size_t length = std::strlen(path);
  std::memcpy(spare, path, length + 1);
  for (int attempt = 0; attempt <= kSpareNames; ++attempt) {
    if (attempt > 0) {
      spare[length] = static_cast<char>('0' + attempt);
      spare[length + 1] = '\0';
    }
    bool created = false;
    if (CreateAndWrite(spare, CREATE_NEW, data, size, times, &created)) {
      if (attempt == 0) return true;
      if (MoveFileExA(spare, path, kRenameFlags)) return true;
      DeleteFileA(spare);
      return false;
    }
    if (created) {  // made but not written in full: it is this call's own file
      DeleteFileA(spare);
      return false;
    }
    const DWORD error = GetLastError();
    if (error != ERROR_FILE_EXISTS && error != ERROR_ALREADY_EXISTS) return false;
  }
  return false;
}

}  // namespace

bool WriteWholeFile(const char* targetPath, const void* data, std::uint32_t size,
                    const FILETIME* times) {
  char staged[kPathCapacity];
  if (!StagedPathFor(targetPath, staged)) {
    SetLastError(ERROR_FILENAME_EXCED_RANGE);
    return false;  // never written in place, where a failure would cut the target short
  }
  if (!WriteStagedFile(staged, data, size, times)) return false;
  // The rename keeps the staged file's contents, attributes and times. It fails, leaving the
  // target as it was, where the target is a folder or open in another program.
  if (!MoveFileExA(staged, targetPath, kRenameFlags)) {
    DeleteFileA(staged);
    return false;
  }
  return true;
}
