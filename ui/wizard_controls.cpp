#include "ui/wizard_controls.h"

#include <cstdarg>

#include "base/text_limits.h"
#include "base/whole_characters.h"
#include "res/resource.h"
#include "win32/cp932_window_text.h"

void SetInfoText(HWND wizard, const char* format, ...) {
  char text[kTextCapacity];
  va_list arguments;
  va_start(arguments, format);
  int length = wvsprintfA(text, format, arguments);
  va_end(arguments);
  text[kTextCapacity - 1] = '\0';
  if (length < 0 || length >= static_cast<int>(kTextCapacity)) length = lstrlenA(text);
  // wvsprintfA writes at most kTextCapacity bytes, NUL included. When the output was cut in the
  // middle of a double-byte character, its lone lead byte is dropped as well.
  if (length >= static_cast<int>(kTextCapacity) - 1) DropCutLeadByte(text);
  SetDlgItemTextCp932(wizard, IDC_INFO, text);
}

void EnableItem(HWND wizard, int controlId, bool enable) {
  if (HWND item = GetDlgItem(wizard, controlId)) EnableWindow(item, enable ? TRUE : FALSE);
}

void ShowItem(HWND wizard, int controlId, int showCommand) {
  if (HWND item = GetDlgItem(wizard, controlId)) ShowWindow(item, showCommand);
}
