/*
 * Converts code page 932 bytes and command-line arguments to UTF-16, through the platform's
 * converter on Windows and a charset conversion elsewhere. Each function returns false when its
 * input does not convert.
 */
#include "tools/qwpack/utf16_text.h"

#ifdef _WIN32
#include <windows.h>
#else
#include "tools/qwpack/charset.h"
#endif

namespace {

#ifdef _WIN32
bool FromCodePage(unsigned codePage, const std::string& text, std::u16string* out) {
  out->clear();
  // An empty text is a valid empty result; MultiByteToWideChar itself fails on a zero length.
  if (text.empty()) return true;
  // This first call only measures. MB_ERR_INVALID_CHARS makes an invalid sequence fail instead of
  // turning into a replacement character.
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(),
                                         static_cast<int>(text.size()), nullptr, 0);
  if (length <= 0) return false;
  std::wstring wide(static_cast<std::size_t>(length), L'\0');
  MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, text.data(), static_cast<int>(text.size()),
                      &wide[0], length);
  out->assign(wide.begin(), wide.end());
  return true;
}
#else
bool FromCharset(const char* charset, const std::string& text, std::u16string* out) {
  out->clear();
  std::string units;
  if (!ConvertCharset("UTF-16LE", charset, text, &units)) return false;
  // Joins little-endian byte pairs into units; a trailing odd byte is dropped.
  for (std::size_t at = 0; at + 1 < units.size(); at += 2) {
    out->push_back(static_cast<char16_t>(static_cast<unsigned char>(units[at]) |
                                         static_cast<unsigned char>(units[at + 1]) << 8));
  }
  return true;
}
#endif

}  // namespace

bool Cp932ToUtf16(const std::string& text, std::u16string* out) {
#ifdef _WIN32
  return FromCodePage(932, text, out);
#else
  return FromCharset("CP932", text, out);
#endif
}

bool ArgumentToUtf16(const std::string& argument, std::u16string* out) {
#ifdef _WIN32
  return FromCodePage(CP_ACP, argument, out);
#else
  return FromCharset("UTF-8", argument, out);
#endif
}
