#include "config/profile.h"

#include <windows.h>

#include <cstring>

#include "app/updater_state.h"
#include "base/decimal.h"
#include "base/text_limits.h"
#include "base/whole_characters.h"
#include "win32/cp932_window_text.h"

namespace {

// Reads key of section from file into value, cleared whole first. A value that fills the
// buffer has been cut by the platform: it counts as found and keeps whole characters only.
// Profile files are read through the A function under the ANSI code page, as their writers saved
// them; the messages below are shown texts, handed over converted from code page 932.
bool ReadProfileValue(const char* file, const char* section, const char* key, char* value,
                      std::size_t capacity) {
  std::memset(value, 0, capacity);
  const DWORD copied =
      GetPrivateProfileStringA(section, key, "", value, static_cast<DWORD>(capacity), file);
  if (copied == 0) return false;
  if (copied + 1 >= capacity) DropCutLeadByte(value);
  return true;
}

}  // namespace

bool ReadSetupString(const char* key, char* value, std::size_t capacity) {
  if (ReadProfileValue(g_updater.setupIniPath, "SETUP", key, value, capacity)) return true;
  if (!g_updater.silentMissingKeys) {
    char message[kTextCapacity];
    wsprintfA(message, "SETUP.INI : %s キーが存在しません", key);
    ShowSetupError(message);
  }
  return false;
}

bool ReadProfileString(const char* section, const char* key, char* value, std::size_t capacity) {
  if (ReadProfileValue(g_updater.tempManifestPath, section, key, value, capacity)) return true;
  if (!g_updater.silentMissingKeys) {
    char message[kTextCapacity];
    wsprintfA(message, "%s : %s キーが存在しません", section, key);
    ShowSetupError(message);
  }
  return false;
}

bool ReadSetupInt(const char* key, std::int32_t* out) {
  char number[kNumberCapacity];
  if (!ReadSetupString(key, number, sizeof number)) return false;
  *out = ParseDecimalInt32(number);
  return true;
}

void ShowSetupError(const char* text) {
  MessageBoxCp932(g_updater.mainWindow, text, "INSTCMMN", MB_OK | MB_ICONERROR);
}
