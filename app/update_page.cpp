#include "app/update_page.h"

#include <shellapi.h>

#include <cstdint>

#include "app/disk_drive.h"
#include "app/updater_messages.h"
#include "app/updater_state.h"
#include "base/text_limits.h"
#include "config/update_rules.h"
#include "config/update_section.h"
#include "package/package_reader.h"
#include "res/resource.h"
#include "ui/wizard_controls.h"
#include "win32/cp932_window_text.h"
#include "win32/file_open.h"
#include "win32/free_space.h"

namespace {

// The shell's flags: no confirmations; a folder also without the shell's error dialogs.
constexpr FILEOP_FLAGS kFileCopyFlags = FOF_NOCONFIRMATION | FOF_NOCONFIRMMKDIR;
constexpr FILEOP_FLAGS kFolderCopyFlags = kFileCopyFlags | FOF_NOERRORUI;

constexpr char kWriteFailed[] = "ファイルの書き込みに失敗しました";

const UpdateManifest& Manifest() { return g_updater.manifest; }
const InstallRecord& Installation() { return g_updater.installRecord; }

void EndWithFailure(HWND wizard) { EndDialog(wizard, -1); }

// What the file system holds at path now (its attributes only).
TargetFacts FactsAt(const char* path) {
  const DWORD attributes = GetFileAttributesA(path);
  TargetFacts facts;
  facts.exists = attributes != INVALID_FILE_ATTRIBUTES;
  facts.isDirectory = facts.exists && (attributes & FILE_ATTRIBUTE_DIRECTORY) != 0;
  return facts;
}

// ---- Disk space

// False when the install drive has less room than RequiredDiskSpace: the page then shows the
// shortfall with Back and Cancel, before anything is written. A drive whose free space cannot
// be queried (an install folder without a drive letter, for one) does not stop the update: each
// extraction checks its own room again and a write that does not fit fails.
bool CheckRequiredSpace(HWND wizard) {
  if (Manifest().requiredDiskSpace == 0) return true;
  char drive[kSpaceDriveCapacity];
  SpaceCheckDrive(Installation().instPath, drive);
  std::uint64_t freeBytes = 0;
  std::uint64_t totalBytes = 0;
  if (!QueryFreeSpace(&g_updater.getDiskFreeSpaceEx, drive, &freeBytes, &totalBytes, nullptr)) {
    return true;
  }

  std::int32_t shortfall = 0;
  if (!RequiredSpaceIsShort(Manifest().requiredDiskSpace, freeBytes, &shortfall)) return true;
  SetInfoText(wizard, "ディスク容量が足りません。\r%s ドライブに %i バイトの空き容量が必要です",
              drive, shortfall);
  EnableItem(wizard, IDC_BACK, true);
  EnableItem(wizard, IDC_NEXT, false);
  EnableItem(wizard, IDC_CANCEL, true);
  return false;
}

void ShowBusy(HWND wizard) {
  SetInfoText(wizard, "アップデートを実行しています");
  EnableItem(wizard, IDC_BACK, false);
  EnableItem(wizard, IDC_NEXT, false);
  EnableItem(wizard, IDC_CANCEL, false);
  SetCursor(LoadCursorA(nullptr, IDC_WAIT));
}

// ---- Update list

// The target of an entry: target folder, dataFolder (created, one level), relativePath. The
// three parts always fit the buffer; false only if they did not.
bool FormTargetPath(const UpdateEntry& entry, char (&target)[kTextCapacity]) {
  if (!FormTargetFolder(entry, Installation().instPath, Installation().dataPath,
                        Manifest().dataFolder, target)) {
    return false;
  }
  CreateDirectoryA(target, nullptr);  // an existing folder is fine; other failures show later
  return AppendTargetName(entry, target);
}

// A save file that exists keeps its contents: only its last-write time is renewed, on an open
// handle, so no failure can truncate it. The outcome of the renewal is not examined.
void RenewLastWriteTime(const char* path) {
  UniqueFile file = OpenForStamping(path);
  if (!file) return;
  FILETIME now;
  GetSystemTimeAsFileTime(&now);
  SetFileTime(file.get(), nullptr, nullptr, &now);
}

// Applies one entry; false after the write-failure message.
bool ApplyUpdateEntry(const UpdateEntry& entry) {
  char target[kTextCapacity];
  if (!FormTargetPath(entry, target)) {
    ShowUpdaterError(kWriteFailed);
    return false;
  }
  switch (DecideEntryStep(entry, Manifest().overwriteOnly != 0, FactsAt(target))) {
    case EntryStep::passOver:
      return true;
    case EntryStep::renewTime:
      RenewLastWriteTime(target);
      return true;
    case EntryStep::extract:
      break;
  }
  if (!ExtractPackageMember(target, MemberNameOf(entry), ExtractsNewerOnly(entry))) {
    ShowUpdaterError(kWriteFailed);
    return false;
  }
  return true;
}

bool ApplyUpdateList() {
  for (std::int32_t i = 0; i < Manifest().updateCount; ++i) {
    if (!ApplyUpdateEntry(Manifest().updateEntries[i])) return false;
  }
  return true;
}

// ---- Copy list

// "SETUP.INI : "<source>" could not be copied", owned by the wizard, with the error icon. The
// name is shown as the manifest's text (code page 932); the copy itself names the files through
// the ANSI code page, as every file name.
void ShowCopyFailure(HWND wizard, const char* sourcePath) {
  char text[kTextCapacity];
  wsprintfA(text, "SETUP.INI : \"%s\" のコピーに失敗しました", sourcePath);
  MessageBoxCp932(wizard, text, g_updater.captionText, MB_OK | MB_ICONHAND);
}

struct CopyPaths {
  char source[kCopyPathCapacity] = {};
  char destination[kCopyPathCapacity] = {};
  bool isFile = false;
};

// Source and destination of the entry's copy from the drive diskRoot; false when a path does
// not fit its buffer.
bool FormCopyPaths(const char* diskRoot, const CopyEntry& entry, CopyPaths* paths) {
  if (!FormCopySource(diskRoot, entry, paths->source)) return false;
  paths->isFile = CopiesAsFile(FactsAt(paths->source));
  return FormCopyDestination(Installation().instPath, entry, paths->isFile, paths->destination);
}

enum class CopyOutcome { copied, aborted, failed };

// SHFileOperationA: its texts are file names, read under the ANSI code page like every file name
// the updater uses, and the shell's own progress texts; no title of ours is given.
CopyOutcome CopyWithShell(HWND wizard, const CopyPaths& paths) {
  SHFILEOPSTRUCTA operation = {};
  operation.hwnd = wizard;
  operation.wFunc = FO_COPY;
  operation.pFrom = paths.source;
  operation.pTo = paths.destination;
  operation.fFlags = paths.isFile ? kFileCopyFlags : kFolderCopyFlags;
  const int result = SHFileOperationA(&operation);
  if (operation.fAnyOperationsAborted) return CopyOutcome::aborted;
  if (result != 0) return CopyOutcome::failed;
  SetFileAttributesA(paths.destination, FILE_ATTRIBUTE_NORMAL);
  return CopyOutcome::copied;
}

// Copies every entry from the game's CD-ROM; false once the wizard has been ended.
bool ApplyCopyList(HWND wizard) {
  char diskRoot[kDriveDesignationCapacity] = {};
  for (std::int32_t i = 0; i < Manifest().copyCount; ++i) {
    const CopyEntry& entry = Manifest().copyEntries[i];
    CopyPaths paths;
    switch (DecideCopyDrive(entry, diskRoot[0] != '\0')) {
      case CopyDrive::searchForDisk:
        if (!FindDiskDrive(wizard, entry.diskNumber, diskRoot)) {
          EndWithFailure(wizard);  // the user refused the disk prompt
          return false;
        }
        break;
      case CopyDrive::previousDrive:
        break;
      case CopyDrive::none:
        ShowCopyFailure(wizard, entry.sourcePath);
        EndWithFailure(wizard);
        return false;
    }
    if (!FormCopyPaths(diskRoot, entry, &paths)) {
      ShowCopyFailure(wizard, entry.sourcePath);
      EndWithFailure(wizard);
      return false;
    }
    SetInfoText(wizard, "%s をコピーしています", entry.sourcePath);
    switch (CopyWithShell(wizard, paths)) {
      case CopyOutcome::copied:
        break;
      case CopyOutcome::aborted:
        EndWithFailure(wizard);
        return false;
      case CopyOutcome::failed:
        ShowCopyFailure(wizard, entry.sourcePath);
        EndWithFailure(wizard);
        return false;
    }
  }
  return true;
}

// ---- Outcome

// The completed page: control 1 becomes "完了" and ends the wizard with 0 on its next press.
void ShowCompletion(HWND wizard) {
  SetInfoText(wizard, "アップデートは完了しました");
  SetDlgItemTextCp932(wizard, IDC_NEXT, "完了");
  EnableItem(wizard, IDC_NEXT, true);
  SetFocus(GetDlgItem(wizard, IDC_NEXT));
  SetCursor(LoadCursorA(nullptr, IDC_ARROW));
}

}  // namespace

void RunUpdatePage(HWND wizard) {
  ReadUpdateSection();
  if (!CheckRequiredSpace(wizard)) return;
  ShowBusy(wizard);

  switch (JudgeUpdateLists(Manifest())) {
    case UpdateListsVerdict::noListKeys:
      ShowUpdaterError("No 'UpdateFileXX' and 'CopyFileXX'");
      EndWithFailure(wizard);
      return;
    case UpdateListsVerdict::nothingToDo:
      ShowUpdaterError("アップデートする必要のあるファイルはありません");
      break;
    case UpdateListsVerdict::applyEntries:
      if (!ApplyUpdateList()) {
        EndWithFailure(wizard);
        return;
      }
      if (!ApplyCopyList(wizard)) return;
      break;
  }
  ShowCompletion(wizard);
}
