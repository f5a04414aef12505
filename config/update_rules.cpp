/*
 * Holds the update page's decisions as functions of manifest entries and TargetFacts; the caller
 * gathers the facts and acts on the returned value. AppendTargetName appends to the buffer that
 * FormTargetFolder filled, so it must run after it. DecideExtraction is asked only once an
 * extraction is under way. The copy helpers build double-NUL-closed paths from the drive root and
 * the install folder.
 */
#include "config/update_rules.h"

#include <cstring>

#include "base/append_path.h"
#include "base/decimal.h"
#include "base/whole_characters.h"

UpdateListsVerdict JudgeUpdateLists(const UpdateManifest& manifest) {
  // A key that was present but whose entry the filter dropped still sets keySeen. A manifest whose
  // entries were all filtered out therefore gets nothingToDo, not noListKeys.
  if (!manifest.updateKeySeen && !manifest.copyKeySeen) return UpdateListsVerdict::noListKeys;
  if (manifest.updateCount == 0 && manifest.copyCount == 0) return UpdateListsVerdict::nothingToDo;
  return UpdateListsVerdict::applyEntries;
}

void SpaceCheckDrive(const char* instPath, char (&drive)[kSpaceDriveCapacity]) {
  DriveOfPath(instPath, drive);
}

bool RequiredSpaceIsShort(std::int32_t requiredDiskSpace, std::uint64_t freeBytes,
                          std::int32_t* shortfall) {
  // The unsigned 32-bit view keeps required below 2^32. For example, 5000 required with 3000 free
  // gives a shortfall of 2000.
  const std::uint64_t required = static_cast<std::uint32_t>(requiredDiskSpace);
  if (required <= freeBytes) return false;
  // required fits 32 bits and exceeds freeBytes, so the shortfall does as well.
  *shortfall = static_cast<std::int32_t>(required - freeBytes);
  return true;
}

bool FormTargetFolder(const UpdateEntry& entry, const char* instPath, const char* dataPath,
                      const char* dataFolder, char (&target)[kTextCapacity]) {
  CopyWholeCharacters(target, sizeof target, entry.mode == modeData ? dataPath : instPath);
  return AppendPath(target, sizeof target, dataFolder);
}

bool AppendTargetName(const UpdateEntry& entry, char (&target)[kTextCapacity]) {
  return AppendPath(target, sizeof target, entry.relativePath);
}

EntryStep DecideEntryStep(const UpdateEntry& entry, bool overwriteOnly, const TargetFacts& target) {
  const bool isFile = target.exists && !target.isDirectory;
  // A folder at the target counts as no file here. A modeData entry over a folder falls through to
  // extract, where DecideExtraction refuses it.
  if ((overwriteOnly || entry.mode == modeExisting) && !isFile) return EntryStep::passOver;
  if (entry.mode == modeData && isFile) return EntryStep::renewTime;
  return EntryStep::extract;
}

ExtractStep DecideExtraction(bool newerOnly, const TargetFacts& target, std::uint64_t memberTime) {
  if (!target.exists) return ExtractStep::write;
  if (target.isDirectory) return ExtractStep::refuseFolder;
  // A file whose time cannot be read is not newer.
  if (newerOnly && target.timeKnown && target.lastWriteTime > memberTime) {
    return ExtractStep::keepNewer;
  }
  return ExtractStep::write;
}

CopyDrive DecideCopyDrive(const CopyEntry& entry, bool driveFound) {
  // diskNumber is 0 both without a disk prefix and with a non-digit one.
  if (entry.diskNumber != 0) return CopyDrive::searchForDisk;
  return driveFound ? CopyDrive::previousDrive : CopyDrive::none;
}

bool FormCopySource(const char* driveRoot, const CopyEntry& entry,
                    char (&source)[kCopyPathCapacity]) {
  // Zeroing the whole buffer leaves a second NUL after the path, which closes the one-path list.
  std::memset(source, 0, sizeof source);
  CopyWholeCharacters(source, sizeof source, driveRoot);
  return AppendPath(source, sizeof source, entry.sourcePath);
}

bool FormCopyDestination(const char* instPath, const CopyEntry& entry, bool asFile,
                         char (&destination)[kCopyPathCapacity]) {
  std::memset(destination, 0, sizeof destination);  // a one-path list also without a name
  CopyWholeCharacters(destination, sizeof destination, instPath);
  // For a folder or a missing source, destination is instPath alone and the result is true.
  return !asFile || AppendPath(destination, sizeof destination, entry.sourcePath);
}
