/*
 * Reads the installed game's SETUP section in a fixed order through one SetupLoad, which bundles
 * the reader, the output structs and the shared buffers. The required stages (texts, pictures,
 * install selections and shortcuts) run while missing keys are still reported. After that the
 * reader goes silent, and the optional keys fall back to defaults or to earlier values. Later
 * stages depend on earlier ones: GameClass and SaveDataFolderName fall back to values read with
 * the required texts, and the install sizes use the selection count.
 */
#include "config/setup_config_reader.h"

#include <cstdio>
#include <cstring>

#include "base/text_limits.h"
#include "config/list_field.h"
#include "base/decimal.h"
#include "base/whole_characters.h"

namespace {

constexpr std::uint32_t kDirectXCore = 0x10000;      // DSETUP_DXCORE
constexpr std::uint32_t kDirectXDrawDriver = 0x8;    // DSETUP_DDRAWDRV
constexpr std::uint32_t kDirectXSoundDriver = 0x10;  // DSETUP_DSOUNDDRV

// One load: section SETUP of the file, the values it fills, and its working buffers (the list
// value, the formatted key name, the message text).
class SetupLoad {
 public:
  // listDiskNumber is held by reference, so each list prefix that is parsed lands in the caller's
  // variable.
  SetupLoad(const ProfileReader& file, std::int32_t* listDiskNumber, UpdateManifest& intoManifest,
            SetupConfig& intoConfig)
      : manifest(intoManifest), config(intoConfig), file_(file), listDiskNumber_(*listDiskNumber) {}

  bool ReadString(const char* name, char* value, std::size_t capacity) const {
    return file_.ReadString("SETUP", name, value, capacity);
  }
  bool ReadInt(const char* name, std::int32_t* out) const {
    return file_.ReadInt("SETUP", name, out);
  }
  void SetSilent() const { file_.SetSilent(); }

  bool NextField(char (&field)[kPathCapacity], const char** cursor) const {
    return NextListField(field, sizeof field, cursor, &listDiskNumber_);
  }
  std::int32_t& listDiskNumber() const { return listDiskNumber_; }

  // The key name from a pattern such as "InstallFiles%i" and n.
  const char* FormatKey(const char* pattern, int n) {
    // The name stays in key, and FailKey(load.key) reads it back after a list is parsed, so no
    // other FormatKey may run in between.
    std::snprintf(key, sizeof key, pattern, n);
    return key;
  }

  // Shows "SETUP.INI : <name> エラー".
  bool FailKey(const char* name) {
    // The message has its own buffer, so name may point at key. Fail goes straight to the
    // messages, so these errors show even while the reader is silent.
    std::snprintf(message, sizeof message, "SETUP.INI : %s エラー", name);
    return Fail(message);
  }
  bool Fail(const char* text) const {
    file_.messages().ShowSetupError(text);
    return false;
  }

  UpdateManifest& manifest;
  SetupConfig& config;
  // One list buffer serves SetupBmp, each InstallFiles, each Shortcut and ExecApp; each read
  // replaces the one before it.
  char list[kTextCapacity] = {};
  char key[kTextCapacity] = {};
  char message[kTextCapacity] = {};

 private:
  const ProfileReader& file_;
  std::int32_t& listDiskNumber_;
};

bool ReadRequiredTexts(SetupLoad& load) {
  UpdateManifest& manifest = load.manifest;
  SetupConfig& config = load.config;
  // The && chain stops at the first missing key and leaves the later fields as they were.
  return load.ReadString("CompanyName", manifest.companyName, sizeof manifest.companyName) &&
         load.ReadString("GameTitle", manifest.gameTitle, sizeof manifest.gameTitle) &&
         load.ReadString("GameDir", manifest.gameDir, sizeof manifest.gameDir) &&
         load.ReadString("GameExe", config.gameExe, sizeof config.gameExe) &&
         load.ReadString("UninstExe", config.uninstExe, sizeof config.uninstExe);
}

bool ReadSetupBmps(SetupLoad& load) {
  SetupConfig& config = load.config;
  if (!load.ReadString("SetupBmp", load.list, sizeof load.list)) return false;
  const char* cursor = load.list;
  int count = 0;
  while (count < kMaxSetupBmps && load.NextField(config.setupBmps[count], &cursor)) ++count;
  // A value holding only spaces, or one that starts with a comma, is read but yields no field.
  if (count == 0) return load.Fail("SETUP.INI : SetupBmps エラー");
  if (count < kMaxSetupBmps) std::memset(config.setupBmps[count], 0, kPathCapacity);
  config.setupBmpLast = count - 1;
  return true;
}

bool ReadInstallSelection(SetupLoad& load, int n) {
  SetupConfig& config = load.config;
  if (!load.ReadString(load.FormatKey("InstallTitle%i", n), config.installTitles[n],
                       kPathCapacity)) {
    return false;
  }
  if (!load.ReadString(load.FormatKey("InstallFiles%i", n), load.list, sizeof load.list)) {
    return false;
  }

  config.installUsesDisks[n] = 0;
  // Each selection starts at disk 0, and a field without a prefix takes the number of the last
  // prefix before it. Example: "1:A,B,2:C" gives disks 1, 1 and 2, and installUsesDisks 1.
  load.listDiskNumber() = 0;
  const char* cursor = load.list;
  int count = 0;
  while (count < kMaxInstallFiles && load.NextField(config.installFiles[n][count], &cursor)) {
    config.installDisks[n][count] = load.listDiskNumber();
    if (load.listDiskNumber() != 0) config.installUsesDisks[n] = 1;
    ++count;
  }
  // key still holds InstallFiles<n> at this point, so the message names that key.
  if (count == 0) return load.FailKey(load.key);
  if (count < kMaxInstallFiles) std::memset(config.installFiles[n][count], 0, kPathCapacity);
  return true;
}

bool ReadInstallSelections(SetupLoad& load) {
  SetupConfig& config = load.config;
  if (!load.ReadInt("InstallSelects", &config.installSelects)) return false;
  // Only counts above 3 fail; a count of zero or below reads no selection.
  if (config.installSelects > kMaxInstallSelects) {
    return load.Fail("SETUP.INI : InstallSelect オーバー");
  }
  for (int n = 0; n < config.installSelects; ++n) {
    if (!ReadInstallSelection(load, n)) return false;
  }
  return true;
}

bool ReadShortcuts(SetupLoad& load) {
  SetupConfig& config = load.config;
  if (!load.ReadInt("Shortcuts", &config.shortcutCount)) return false;
  if (config.shortcutCount > kMaxShortcuts) return load.Fail("SETUP.INI : Shortcuts オーバー");
  for (int n = 0; n < config.shortcutCount; ++n) {
    if (!load.ReadString(load.FormatKey("Shortcut%i", n), load.list, kPathCapacity)) return false;
    char(&fields)[kShortcutFields][kPathCapacity] = config.shortcuts[n];
    // The third field is optional, so it is cleared before parsing. A shortcut with only two
    // fields leaves it empty, because the ignored NextField call below writes nothing when no
    // field is left.
    std::memset(fields[2], 0, kPathCapacity);
    const char* cursor = load.list;
    if (!load.NextField(fields[0], &cursor) || !load.NextField(fields[1], &cursor)) {
      return load.FailKey(load.key);
    }
    load.NextField(fields[2], &cursor);
  }
  return true;
}

// A number key that is 1 when present with a non-zero value, else 0.
std::int32_t ReadFlag(const SetupLoad& load, const char* name) {
  std::int32_t value = 0;
  // An absent or empty key, "0" and a non-numeric value all give 0.
  return load.ReadInt(name, &value) && value != 0 ? 1 : 0;
}

// The key's value, or fallback (which always fits: it is a literal or a value of the same
// capacity) when the key is absent.
void ReadText(const SetupLoad& load, const char* name, char* value, std::size_t capacity,
              const char* fallback) {
  if (!load.ReadString(name, value, capacity)) CopyWholeCharacters(value, capacity, fallback);
}

void ReadGameClass(SetupLoad& load) {
  UpdateManifest& manifest = load.manifest;
  // Falls back to gameTitle, which ReadRequiredTexts has already read.
  ReadText(load, "GameClass", manifest.gameClass, sizeof manifest.gameClass, manifest.gameTitle);
  // Byte for byte: a locale-aware comparison would ignore a hyphen or an apostrophe.
  if (std::strcmp(manifest.gameClass, "TTVPWindowForm") == 0) load.config.tvpWindowForm = 1;
}

void ReadInstallSizes(SetupLoad& load) {
  SetupConfig& config = load.config;
  for (int n = 0; n < config.installSelects; ++n) {
    char number[kNumberCapacity];
    // This needs installSelects from ReadInstallSelections; a missing or empty size gives 0.
    config.installSizes[n] =
        load.ReadString(load.FormatKey("InstallSize%i", n), number, sizeof number)
            ? ParseDecimalUint64(number)
            : 0;
  }
}

void ReadDiskCheckFiles(SetupLoad& load) {
  for (int n = 0; n < kDiskCheckFileCount; ++n) {
    // An absent key leaves its entry cleared, because the source clears the buffer before reading.
    load.ReadString(load.FormatKey("DiskCheckFile%i", n), load.config.diskCheckFiles[n],
                    kPathCapacity);
  }
}

bool ReadExecApp(SetupLoad& load) {
  SetupConfig& config = load.config;
  // ExecApp is optional: when it is absent, only the first byte is cleared and the load goes on.
  if (!load.ReadString("ExecApp", load.list, kPathCapacity)) {
    config.execApp[0][0] = '\0';
    return true;
  }
  const char* cursor = load.list;
  // When present, ExecApp needs two fields; otherwise the load fails, even after SetSilent.
  if (!load.NextField(config.execApp[0], &cursor) || !load.NextField(config.execApp[1], &cursor)) {
    return load.FailKey("ExecApp");
  }
  return true;
}

std::uint32_t ReadDirectXFlags(const SetupLoad& load) {
  std::int32_t choice = 0;
  // An absent key gives no flags at all, while any present value, 0 included, adds the core flag.
  // Example: 3 gives 0x10000 | 0x8 | 0x10 = 0x10018.
  if (!load.ReadInt("InstallDirectX", &choice)) return 0;
  std::uint32_t flags = kDirectXCore;
  if (choice & 1) flags |= kDirectXDrawDriver;
  if (choice & 2) flags |= kDirectXSoundDriver;
  return flags;
}

}  // namespace

bool ReadSetupConfig(const ProfileReader& setupIni, std::int32_t* listDiskNumber,
                     UpdateManifest* manifest, SetupConfig* config) {
  SetupLoad load(setupIni, listDiskNumber, *manifest, *config);

  if (!ReadRequiredTexts(load)) return false;
  if (!ReadSetupBmps(load)) return false;
  if (!ReadInstallSelections(load)) return false;
  if (!ReadShortcuts(load)) return false;

  // Before this point a missing key is reported and fails the load. After it, missing keys are
  // silent, and only ExecApp can still fail.
  load.SetSilent();
  ReadGameClass(load);
  // Preset because ReadInt leaves its output untouched when the key is absent.
  config->defaultSelect = 0;
  load.ReadInt("DefaultSelect", &config->defaultSelect);
  ReadInstallSizes(load);
  ReadDiskCheckFiles(load);
  if (!ReadExecApp(load)) return false;
  config->directXFlags = ReadDirectXFlags(load);
  ReadText(load, "InstallDXMessage", config->installDXMessage, sizeof config->installDXMessage,
           "ＤｉｒｅｃｔＸをインストールする");
  ReadText(load, "SelectSetupMessage", config->selectSetupMessage,
           sizeof config->selectSetupMessage, "インストール方法を選択して下さい");
  config->useCompanyNameForShortcutGroup = ReadFlag(load, "UseCompanyNameForShortcutGroup");
  config->chooseSaveDataFolder = ReadFlag(load, "ChooseSaveDataFolder");
  // Falls back to gameDir from the required texts.
  ReadText(load, "SaveDataFolderName", config->saveDataFolderName,
           sizeof config->saveDataFolderName, manifest->gameDir);
  config->cancelSaveData = ReadFlag(load, "CancelSaveData");
  return true;
}
