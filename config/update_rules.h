#pragma once
// What the update page does with the lists of section UPDATE, entry by entry, given facts about
// the files it touches. The updater takes the facts from the file system as each entry's turn
// comes; qwpack plan from the studio's folder and what the entries before would have left. The
// decisions are written here once, for both. No Win32.
#include <cstddef>
#include <cstdint>

#include "base/path_drive.h"
#include "base/text_limits.h"
#include "config/update_manifest.h"

// A copy's source or destination: a path, its NUL and the NUL that closes a one-path list.
constexpr std::size_t kCopyPathCapacity = kPathCapacity + 4;
// The drive string of the space check: the install folder's first two characters and a NUL.
constexpr std::size_t kSpaceDriveCapacity = kDriveDesignationCapacity;

// What is at a path the page forms.
struct TargetFacts {
  bool exists = false;
  bool isDirectory = false;
  // A file that opened for reading and gave its last-write time (FILETIME); looked at only by
  // DecideExtraction with newerOnly.
  bool timeKnown = false;
  std::uint64_t lastWriteTime = 0;
};

// ---- The page as a whole

enum class UpdateListsVerdict {
  noListKeys,  // "No 'UpdateFileXX' and 'CopyFileXX'": the update ends with a failure
  nothingToDo,  // "アップデートする必要のあるファイルはありません", then the completion page
  applyEntries,  // the update list, then the copy list
};
UpdateListsVerdict JudgeUpdateLists(const UpdateManifest& manifest);

// The drive string of the space check: the first two characters of instPath.
void SpaceCheckDrive(const char* instPath, char (&drive)[kSpaceDriveCapacity]);

// True when requiredDiskSpace (0: no check), taken as an unsigned 32-bit number, is more than
// freeBytes; *shortfall then receives the difference, which fits 32 bits.
bool RequiredSpaceIsShort(std::int32_t requiredDiskSpace, std::uint64_t freeBytes,
                          std::int32_t* shortfall);

// ---- Update entries

// The target folder of the entry (dataPath for modeData, else instPath) with dataFolder appended
// by AppendPath, in the page's 1024-byte buffer: the one folder level the page creates. False
// when it does not fit.
bool FormTargetFolder(const UpdateEntry& entry, const char* instPath, const char* dataPath,
                      const char* dataFolder, char (&target)[kTextCapacity]);
// Appends relativePath to the folder FormTargetFolder formed: the full target. Subfolders named
// in relativePath are not created. False when it does not fit.
bool AppendTargetName(const UpdateEntry& entry, char (&target)[kTextCapacity]);

// The package member an entry writes: relativePath after its last backslash.
inline const char* MemberNameOf(const UpdateEntry& entry) {
  return entry.relativePath + entry.baseNameOffset;
}

enum class EntryStep {
  passOver,   // OverwriteOnly or modeExisting, and no file at the target: nothing happens
  renewTime,  // modeData over an existing file: the file keeps its contents, gets a new time
  extract,    // ExtractPackageMember, newer-only for modeNewer
};
EntryStep DecideEntryStep(const UpdateEntry& entry, bool overwriteOnly, const TargetFacts& target);
inline bool ExtractsNewerOnly(const UpdateEntry& entry) { return entry.mode == modeNewer; }

// What an extraction does with its target once the member has been found, fits the drive and
// is decoded.
enum class ExtractStep {
  refuseFolder,  // the target is a folder: the extraction fails
  keepNewer,     // newerOnly, and the existing file is newer than the member: success, no write
  write,         // the member is written over the target (a read-only file is made writable)
};
ExtractStep DecideExtraction(bool newerOnly, const TargetFacts& target, std::uint64_t memberTime);

// ---- Copy entries

enum class CopyDrive {
  searchForDisk,  // the entry names a disk: the CD-ROM drive holding it is looked for
  previousDrive,  // no disk: the drive found for the latest entry that named one
  none,           // no disk, and no earlier entry found a drive: the copy fails
};
// driveFound: an earlier entry of this run of the page found a drive.
CopyDrive DecideCopyDrive(const CopyEntry& entry, bool driveFound);

// The source: the drive designation, then sourcePath. False when it does not fit.
bool FormCopySource(const char* driveRoot, const CopyEntry& entry,
                    char (&source)[kCopyPathCapacity]);
// A source that is a file is copied to the same relative path below the install folder; a
// folder, or a source that does not exist, into the install folder itself.
inline bool CopiesAsFile(const TargetFacts& source) { return source.exists && !source.isDirectory; }
// The destination: instPath, with sourcePath appended for a file. False when it does not fit.
bool FormCopyDestination(const char* instPath, const CopyEntry& entry, bool asFile,
                         char (&destination)[kCopyPathCapacity]);
