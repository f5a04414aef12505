#include "config/profile.h"

#include <windows.h>

#include <cstring>

#include "app/updater_state.h"
#include "base/decimal.h"
#include "base/text_limits.h"
#include "base/whole_characters.h"
#include "win32/cp932_window_text.h"

namespace {

// A profile file read through GetPrivateProfileStringA; path names a buffer of g_updater that
// holds the file's path when the reads run. Profile files are read through the A function under
// the ANSI code page, as their writers saved them; the messages shown about them are shown texts,
// handed over converted from code page 932.
class PrivateProfileFile final : public ProfileSource {
 public:
  constexpr explicit PrivateProfileFile(const char* path) : path_(path) {}

  // A value that fills the buffer has been cut by the platform: it counts as found and keeps
  // whole characters only.
  bool Read(const char* section, const char* key, char* value,
            std::size_t capacity) const override {
    std::memset(value, 0, capacity);
    const DWORD copied =
        GetPrivateProfileStringA(section, key, "", value, static_cast<DWORD>(capacity), path_);
    if (copied == 0) return false;
    if (copied + 1 >= capacity) DropCutLeadByte(value);
    return true;
  }

 private:
  const char* path_;
};

class SetupErrorBox final : public SetupMessages {
 public:
  void ShowSetupError(const char* text) override { ::ShowSetupError(text); }
};

const PrivateProfileFile g_setupIniFile(g_updater.setupIniPath);
const PrivateProfileFile g_manifestFile(g_updater.tempManifestPath);
SetupErrorBox g_setupErrorBox;
const ProfileReader g_setupIniReader(g_setupIniFile, "SETUP.INI", g_updater.silentMissingKeys,
                                     g_setupErrorBox);
const ProfileReader g_manifestReader(g_manifestFile, nullptr, g_updater.silentMissingKeys,
                                     g_setupErrorBox);

}  // namespace

const ProfileReader& InstalledSetupIni() { return g_setupIniReader; }
const ProfileReader& TempManifest() { return g_manifestReader; }

bool ReadSetupString(const char* key, char* value, std::size_t capacity) {
  return g_setupIniReader.ReadString("SETUP", key, value, capacity);
}

bool ReadProfileString(const char* section, const char* key, char* value, std::size_t capacity) {
  return g_manifestReader.ReadString(section, key, value, capacity);
}

bool ReadSetupInt(const char* key, std::int32_t* out) {
  return g_setupIniReader.ReadInt("SETUP", key, out);
}

void ShowSetupError(const char* text) {
  MessageBoxCp932(g_updater.mainWindow, text, "INSTCMMN", MB_OK | MB_ICONERROR);
}
