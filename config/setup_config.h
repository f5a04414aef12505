/*
 * Holds the values read from section SETUP of SETUP.INI. When setupBmps or a row of installFiles
 * is not full, it ends with a cleared entry.
 */
#pragma once
// The installed game's installer configuration: section SETUP of "SETUP.INI" in the install
// folder. The updater itself uses diskCheckFiles; everything else is loaded and validated.
#include <cstdint>

#include "base/text_limits.h"

constexpr int kMaxSetupBmps = 20;
constexpr int kMaxInstallSelects = 3;
constexpr int kMaxInstallFiles = 40;
constexpr int kMaxShortcuts = 10;
constexpr int kShortcutFields = 3;
constexpr int kDiskCheckFileCount = 10;  // disk numbers 0..9

struct SetupConfig {
  char gameExe[kPathCapacity];
  char uninstExe[kPathCapacity];
  char setupBmps[kMaxSetupBmps][kPathCapacity];
  // The index of the last filled setupBmps entry: three pictures give 2.
  std::int32_t setupBmpLast;
  std::int32_t installSelects;
  char installTitles[kMaxInstallSelects][kPathCapacity];
  char installFiles[kMaxInstallSelects][kMaxInstallFiles][kPathCapacity];
  // The disk number of each file, taken from its list prefix. installUsesDisks is 1 when any of a
  // selection's numbers is non-zero.
  std::int32_t installDisks[kMaxInstallSelects][kMaxInstallFiles];
  std::int32_t installUsesDisks[kMaxInstallSelects];
  std::int32_t shortcutCount;
  char shortcuts[kMaxShortcuts][kShortcutFields][kPathCapacity];
  // This is 1 only when GameClass is exactly TTVPWindowForm.
  std::int32_t tvpWindowForm;
  std::int32_t defaultSelect;
  std::uint64_t installSizes[kMaxInstallSelects];
  char diskCheckFiles[kDiskCheckFileCount][kPathCapacity];
  // The two fields of ExecApp; an empty execApp[0] means the key is absent.
  char execApp[2][kPathCapacity];
  std::uint32_t directXFlags;
  char installDXMessage[kTextCapacity];
  char selectSetupMessage[kTextCapacity];
  std::int32_t useCompanyNameForShortcutGroup;
  std::int32_t chooseSaveDataFolder;
  char saveDataFolderName[kPathCapacity];
  std::int32_t cancelSaveData;
};
