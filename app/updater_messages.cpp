/*
 * Sends every updater error through the code page 932 message box.
 */
#include "app/updater_messages.h"

#include "app/updater_state.h"
#include "win32/cp932_window_text.h"

void ShowUpdaterError(const char* text) {
  MessageBoxCp932(g_updater.mainWindow, text, g_updater.captionText, MB_OK | MB_ICONERROR);
}
