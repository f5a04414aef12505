#pragma once
// The hand-over of shown texts to the window system. Every text the updater shows (message
// boxes, the wizard's title and control texts) is NUL-terminated code page 932 in a fixed buffer;
// the window system gets it as UTF-16 converted from code page 932, so it reads the same under
// every ANSI code page. File and folder names, profile files and registry values are no shown
// texts: they stay on the A functions under the ANSI code page, the way the installed game and
// its installer named and wrote them.
#include <windows.h>

#include <cstddef>

#include "base/text_limits.h"
#include "win32/handles.h"

// A code page 932 text as UTF-16 for the W functions. A text that fits a fixed buffer
// (kTextCapacity bytes) is converted in place; a longer one (an agreement text) into a block of
// its own, or, when no block is available, as many whole characters as fit in place.
class Cp932WideText {
 public:
  explicit Cp932WideText(const char* text);
  Cp932WideText(const Cp932WideText&) = delete;
  Cp932WideText& operator=(const Cp932WideText&) = delete;

  const wchar_t* get() const { return text_; }

 private:
  // Code page 932 gives at most one UTF-16 unit per byte, so kTextCapacity bytes with their NUL
  // never need more than kTextCapacity units.
  static constexpr std::size_t kInPlaceUnits = kTextCapacity;
  wchar_t inPlace_[kInPlaceUnits];
  UniqueGlobal block_;
  const wchar_t* text_ = inPlace_;
};

// MessageBoxW with text and caption converted from code page 932; the button pressed.
int MessageBoxCp932(HWND owner, const char* text, const char* caption, UINT type);
// SetWindowTextW and SetDlgItemTextW with the text converted from code page 932.
void SetWindowTextCp932(HWND window, const char* text);
void SetDlgItemTextCp932(HWND dialog, int controlId, const char* text);
// FindWindowW: a top-level window whose title is the code page 932 text converted, as the W
// functions above set it. className is a code page 932 name or a class atom (MAKEINTATOM).
HWND FindWindowCp932(const char* className, const char* title);
