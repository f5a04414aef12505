#include "tools/qwpack/utf16_text.h"

#include <vector>

#ifdef _WIN32
#include <windows.h>
#else
#include <iconv.h>
#endif

namespace {

#ifdef _WIN32
bool FromCodePage(unsigned codePage, const std::string& text, std::u16string* out) {
  out->clear();
  if (text.empty()) return true;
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
  if (text.empty()) return true;
  iconv_t converter = iconv_open("UTF-16LE", charset);
  if (converter == reinterpret_cast<iconv_t>(-1)) return false;
  std::string input = text;
  std::vector<char> output(text.size() * 4 + 4);  // UTF-16 never needs more than 4 bytes a byte
  char* in = &input[0];
  char* at = output.data();
  std::size_t inLeft = input.size(), outLeft = output.size();
  const bool converted =
      iconv(converter, &in, &inLeft, &at, &outLeft) != static_cast<std::size_t>(-1) &&
      inLeft == 0;
  iconv_close(converter);
  if (!converted) return false;
  for (char* unit = output.data(); unit + 1 < at; unit += 2) {
    out->push_back(static_cast<char16_t>(static_cast<unsigned char>(unit[0]) |
                                         static_cast<unsigned char>(unit[1]) << 8));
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
