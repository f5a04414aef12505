/*
 * Converts code page 932 texts to UTF-16 for the window system's W functions. A Cp932WideText
 * holds the result for a single call, in its own array for a short text or in a global block for a
 * long one.
 */
#include "win32/cp932_window_text.h"

#include <cstdint>
#include <cstring>

#include "base/cp932.h"

namespace {

constexpr UINT kCodePage932 = 932;

// Converts length bytes of text into units (room for length + 1 units); ends them with a NUL.
void Convert(const char* text, std::size_t length, wchar_t* units) {
  int converted = 0;
  if (length > 0) {
    converted = MultiByteToWideChar(kCodePage932, 0, text, static_cast<int>(length), units,
                                    static_cast<int>(length));
  }
  // A failed conversion leaves an empty string, never an unterminated buffer; at most length units
  // are written, so index length is within the length + 1 units.
  units[converted > 0 ? converted : 0] = L'\0';
}

// Length in bytes of the whole characters at the start of text that fit limit bytes.
std::size_t WholeCharactersWithin(const char* text, std::size_t limit) {
  std::size_t length = 0;
  for (;;) {
    const std::size_t next = static_cast<std::size_t>(NextCp932Char(text + length) - text);
    // The loop stops when the next position does not move past the current one, or when the next
    // character would reach past limit.
    if (next == length || next > limit) return length;
    length = next;
  }
}

}  // namespace

Cp932WideText::Cp932WideText(const char* text) {
  const std::size_t length = std::strlen(text);
  // A text shorter than the in-place array converts there, with room for its units plus the NUL.
  if (length < kInPlaceUnits) {
    Convert(text, length, inPlace_);
    return;
  }
  // This keeps the (length + 1) * sizeof(wchar_t) product from wrapping.
  if (length < SIZE_MAX / sizeof(wchar_t)) {
    block_ = AllocateFixed((length + 1) * sizeof(wchar_t));
  }
  if (block_) {
    auto* units = static_cast<wchar_t*>(block_.get());
    Convert(text, length, units);
    text_ = units;
    return;
  }
  // With no block, only whole characters that leave room for the NUL are kept, so no lead byte is
  // converted on its own.
  Convert(text, WholeCharactersWithin(text, kInPlaceUnits - 1), inPlace_);
}

int MessageBoxCp932(HWND owner, const char* text, const char* caption, UINT type) {
  const Cp932WideText wideText(text);
  const Cp932WideText wideCaption(caption);
  return MessageBoxW(owner, wideText.get(), wideCaption.get(), type);
}

void SetWindowTextCp932(HWND window, const char* text) {
  SetWindowTextW(window, Cp932WideText(text).get());
}

void SetDlgItemTextCp932(HWND dialog, int controlId, const char* text) {
  SetDlgItemTextW(dialog, controlId, Cp932WideText(text).get());
}

HWND FindWindowCp932(const char* className, const char* title) {
  const Cp932WideText wideTitle(title);
  // An atom is passed through unconverted, since it is not a pointer to text.
  if (IS_INTRESOURCE(className)) {
    return FindWindowW(reinterpret_cast<LPCWSTR>(className), wideTitle.get());
  }
  const Cp932WideText wideClass(className);
  return FindWindowW(wideClass.get(), wideTitle.get());
}
