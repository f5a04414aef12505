/*
 * Moves text between code page 932, UTF-8 and the terminal's encoding one character at a time, so
 * that one bad byte shows up as \xHH instead of spoiling the whole string. ForEachCp932Char splits
 * code page 932 text and NextUtf8 splits UTF-8. The per-character converters use the Windows API
 * on Windows and ConvertCharset elsewhere, and both demand that the bytes map back to the same
 * character. The public functions then choose, per character, between passing bytes through,
 * converting them or escaping them.
 */
#include "tools/qwpack/terminal_text.h"

#include <cstdio>

#include "base/cp932.h"

#ifdef _WIN32
// clang-format off
#include <windows.h>
#include <shellapi.h>  // after windows.h
// clang-format on
#else
#include "tools/qwpack/charset.h"
#endif

namespace {

// Lies above 0x10FFFF, so no real code point can be mistaken for it.
constexpr char32_t kNoCodePoint = 0xFFFFFFFF;

// Each byte becomes four characters; for example the bytes 0x82 0xA0 become the text \x82\xA0.
std::string Escaped(const std::string& bytes) {
  std::string text;
  char hex[8];
  for (unsigned char byte : bytes) {
    std::snprintf(hex, sizeof hex, "\\x%02X", byte);
    text += hex;
  }
  return text;
}

// Picks the sequence length from the value; for example U+3042 is below 0x10000 and becomes E3 81
// 82.
void AppendUtf8(char32_t cp, std::string* out) {
  if (cp < 0x80) {
    *out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    *out += static_cast<char>(0xC0 | (cp >> 6));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    *out += static_cast<char>(0xE0 | (cp >> 12));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    *out += static_cast<char>(0xF0 | (cp >> 18));
    *out += static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    *out += static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    *out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// The code point of the UTF-8 sequence at text[*at], moving *at past it; kNoCodePoint (and *at
// one byte on) for a byte that starts no well-formed sequence.
char32_t NextUtf8(const std::string& text, std::size_t* at) {
  const auto lead = static_cast<unsigned char>(text[*at]);
  // The lead byte fixes the length. C0, C1 and F5 through FF never start a sequence, which rejects
  // the shortest overlong forms and values past 0x10FFFF early.
  std::size_t length = lead < 0x80                    ? 1
                       : lead >= 0xC2 && lead <= 0xDF ? 2
                       : lead >= 0xE0 && lead <= 0xEF ? 3
                       : lead >= 0xF0 && lead <= 0xF4 ? 4
                                                      : 0;
  // A cut-off or malformed sequence skips only its lead byte, so callers resynchronise on the next
  // byte and report problems one byte at a time.
  if (length == 0 || *at + length > text.size()) {
    ++*at;
    return kNoCodePoint;
  }
  // The lead keeps its payload bits: 0x7F >> 2 is 0x1F for two-byte forms, 0x0F for three and 0x07
  // for four.
  char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
  for (std::size_t i = 1; i < length; ++i) {
    const auto byte = static_cast<unsigned char>(text[*at + i]);
    if ((byte & 0xC0) != 0x80) {
      ++*at;
      return kNoCodePoint;
    }
    cp = cp << 6 | (byte & 0x3F);
  }
  // Rejects overlong forms, values past 0x10FFFF and UTF-16 surrogates; for example E0 80 80
  // decodes to 0, which is below 0x800, and fails.
  const char32_t least[] = {0, 0, 0x80, 0x800, 0x10000};
  if (cp < least[length] || cp > 0x10FFFF || (cp >= 0xD800 && cp <= 0xDFFF)) {
    ++*at;
    return kNoCodePoint;
  }
  *at += length;
  return cp;
}

#ifdef _WIN32
// Code points past U+FFFF become a surrogate pair: U+1F600 minus 0x10000 is 0xF600, which gives
// D83D DE00.
std::wstring ToWide(char32_t cp) {
  if (cp < 0x10000) return std::wstring(1, static_cast<wchar_t>(cp));
  cp -= 0x10000;
  return {static_cast<wchar_t>(0xD800 | (cp >> 10)), static_cast<wchar_t>(0xDC00 | (cp & 0x3FF))};
}

// The character's bytes in the code page, or false when it has none there (no best fit, and
// the bytes must give the character back).
bool WideToCodePage(const std::wstring& wide, UINT codePage, std::string* out) {
  char bytes[16];
  BOOL usedDefault = FALSE;
  // UTF-8 and UTF-7 (65000) do not accept WC_NO_BEST_FIT_CHARS or a usedDefault pointer, so those
  // are passed only for other code pages.
  const bool exact = codePage != CP_UTF8 && codePage != 65000;
  const int length = WideCharToMultiByte(codePage, exact ? WC_NO_BEST_FIT_CHARS : 0, wide.data(),
                                         static_cast<int>(wide.size()), bytes, sizeof bytes,
                                         nullptr, exact ? &usedDefault : nullptr);
  if (length <= 0 || usedDefault) return false;
  // Converting back and comparing rejects any mapping that does not reproduce the character
  // exactly.
  wchar_t back[8];
  const int backLength =
      MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes, length, back, 8);
  if (backLength != static_cast<int>(wide.size()) || std::wstring(back, backLength) != wide)
    return false;
  out->assign(bytes, static_cast<std::size_t>(length));
  return true;
}

// Bytes that form no valid character give an empty string, which Cp932ToCodePoint turns into
// kNoCodePoint.
std::wstring FromCodePage(const std::string& bytes, UINT codePage) {
  wchar_t wide[8];
  const int length = MultiByteToWideChar(codePage, MB_ERR_INVALID_CHARS, bytes.data(),
                                         static_cast<int>(bytes.size()), wide, 8);
  return length > 0 ? std::wstring(wide, static_cast<std::size_t>(length)) : std::wstring();
}

bool CodePointToCp932(char32_t cp, std::string* out) {
  return WideToCodePage(ToWide(cp), 932, out);
}

char32_t Cp932ToCodePoint(const std::string& character) {
  const std::wstring wide = FromCodePage(character, 932);
  // One UTF-16 unit is the code point itself; a high surrogate followed by its partner is
  // recombined.
  if (wide.size() == 1) return wide[0];
  if (wide.size() == 2 && wide[0] >= 0xD800 && wide[0] <= 0xDBFF)
    return 0x10000 + ((wide[0] - 0xD800) << 10) + (wide[1] - 0xDC00);
  return kNoCodePoint;
}

// The code page of what qwpack prints.
UINT OutputCodePage() {
  // A console reports its own output code page; output that is no console falls back to the ANSI
  // code page.
  DWORD mode;
  if (GetConsoleMode(GetStdHandle(STD_OUTPUT_HANDLE), &mode) && GetConsoleOutputCP() != 0)
    return GetConsoleOutputCP();
  return GetACP();
}
#else
bool Convert(bool toCp932, const std::string& in, std::string* out) {
  return toCp932 ? ConvertCharset("CP932", "UTF-8", in, out)
                 : ConvertCharset("UTF-8", "CP932", in, out);
}

// Anything other than exactly one code point after conversion, such as two characters, counts as
// no character.
char32_t Cp932ToCodePoint(const std::string& character) {
  std::string utf8;
  if (!Convert(false, character, &utf8)) return kNoCodePoint;
  std::size_t at = 0;
  const char32_t cp = NextUtf8(utf8, &at);
  return at == utf8.size() ? cp : kNoCodePoint;
}

// The character's bytes in code page 932, or false when it has none (the bytes must give the
// character back: no substitutes).
bool CodePointToCp932(char32_t cp, std::string* out) {
  std::string utf8;
  AppendUtf8(cp, &utf8);
  std::string bytes;
  // Converting back catches a conversion that put a substitute in place of the character.
  if (!Convert(true, utf8, &bytes) || Cp932ToCodePoint(bytes) != cp) return false;
  *out = bytes;
  return true;
}
#endif

// Calls use(bytes, cp) for each character of the code page 932 text; cp is kNoCodePoint for a
// byte that starts no character.
template <typename Use>
void ForEachCp932Char(const std::string& text, Use use) {
  // A lead byte at the very end has no trail byte and is passed on alone. A pair that does not
  // decode is split: only its first byte is reported as invalid, and the second is tried again as
  // a character of its own.
  for (std::size_t at = 0; at < text.size();) {
    const auto byte = static_cast<unsigned char>(text[at]);
    if (byte < 0x80) {
      use(text.substr(at, 1), static_cast<char32_t>(byte));
      ++at;
      continue;
    }
    const std::size_t length = IsCp932LeadByte(byte) && at + 1 < text.size() ? 2 : 1;
    const std::string character = text.substr(at, length);
    char32_t cp = Cp932ToCodePoint(character);
    if (cp == kNoCodePoint && length == 2) {
      use(text.substr(at, 1), kNoCodePoint);
      ++at;
      continue;
    }
    use(character, cp);
    at += length;
  }
}

}  // namespace

std::string Cp932ToUtf8(const std::string& cp932) {
  std::string text;
  // Valid characters are re-encoded as UTF-8; each byte that ForEachCp932Char flags is written as
  // \xHH.
  ForEachCp932Char(cp932, [&](const std::string& bytes, char32_t cp) {
    if (cp == kNoCodePoint) {
      text += Escaped(bytes);
    } else {
      AppendUtf8(cp, &text);
    }
  });
  return text;
}

std::string Cp932ForTerminal(const std::string& cp932) {
#ifdef _WIN32
  // A 932 console takes the bytes unchanged. For any other code page each non-ASCII character is
  // converted, and a character with no form there is escaped using its code page 932 bytes.
  const UINT codePage = OutputCodePage();
  std::string text;
  ForEachCp932Char(cp932, [&](const std::string& bytes, char32_t cp) {
    std::string shown;
    if (cp == kNoCodePoint) {
      text += Escaped(bytes);
    } else if (codePage == 932 || cp < 0x80) {
      text += bytes;
    } else if (WideToCodePage(ToWide(cp), codePage, &shown)) {
      text += shown;
    } else {
      text += Escaped(bytes);
    }
  });
  return text;
#else
  return Cp932ToUtf8(cp932);
#endif
}

std::string Utf8ForTerminal(const std::string& utf8) {
#ifdef _WIN32
  // ASCII passes through and malformed bytes are escaped one at a time. A character the output
  // code page cannot show is escaped as all of its UTF-8 bytes.
  const UINT codePage = OutputCodePage();
  std::string text;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    const char32_t cp = NextUtf8(utf8, &at);
    std::string shown;
    if (cp != kNoCodePoint && cp < 0x80) {
      text += static_cast<char>(cp);
    } else if (cp == kNoCodePoint || !WideToCodePage(ToWide(cp), codePage, &shown)) {
      text += Escaped(utf8.substr(start, at - start));
    } else {
      text += shown;
    }
  }
  return text;
#else
  return utf8;
#endif
}

std::string ArgumentAsUtf8(char** argv, int argIndex) {
#ifdef _WIN32
  // The C runtime's argv holds the ANSI code page; the wide command line holds what was typed.
  int count = 0;
  // The wide list is used only when it has as many entries as argv, so argIndex names the same
  // argument in both; otherwise the ANSI argv entry is widened and encoded.
  LPWSTR* wide = CommandLineToArgvW(GetCommandLineW(), &count);
  int argc = 0;
  while (argv[argc] != nullptr) ++argc;
  std::string text;
  if (wide != nullptr && count == argc) {
    const std::wstring argument = wide[argIndex];
    // The first call measures the UTF-8 length and the second fills the resized string; a length
    // of 0 leaves the string empty.
    const int length =
        WideCharToMultiByte(CP_UTF8, 0, argument.data(), static_cast<int>(argument.size()), nullptr,
                            0, nullptr, nullptr);
    text.resize(static_cast<std::size_t>(length));
    if (length > 0) {
      WideCharToMultiByte(CP_UTF8, 0, argument.data(), static_cast<int>(argument.size()), &text[0],
                          length, nullptr, nullptr);
    }
  } else {
    const std::string ansi = argv[argIndex];
    // One wide unit per ANSI byte is enough room, since each byte yields at most one unit; the
    // buffer is then trimmed to the converted length.
    std::wstring argument(ansi.size(), L'\0');
    const int length = MultiByteToWideChar(CP_ACP, 0, ansi.data(), static_cast<int>(ansi.size()),
                                           &argument[0], static_cast<int>(argument.size()));
    argument.resize(length > 0 ? static_cast<std::size_t>(length) : 0);
    for (wchar_t unit : argument) AppendUtf8(unit, &text);  // the ANSI code pages have no pairs
  }
  // The list from CommandLineToArgvW is freed whether or not it was used.
  if (wide != nullptr) LocalFree(wide);
  return text;
#else
  return argv[argIndex];
#endif
}

// Stops at the first problem and writes *cp932 only after the whole text has converted. For
// example, "a" followed by byte 0xFF reports that byte \xFF at offset 1 is no UTF-8.
bool Utf8ToCp932(const std::string& utf8, std::string* cp932, std::string* problem) {
  std::string result;
  for (std::size_t at = 0; at < utf8.size();) {
    const std::size_t start = at;
    const char32_t cp = NextUtf8(utf8, &at);
    std::string bytes;
    if (cp != kNoCodePoint && cp < 0x80) {
      result += static_cast<char>(cp);
      continue;
    }
    if (cp == kNoCodePoint) {
      *problem = "byte " + Escaped(utf8.substr(start, 1)) + " at offset " + std::to_string(start) +
                 " is no UTF-8";
      return false;
    }
    if (!CodePointToCp932(cp, &bytes)) {
      // %04X pads to at least four digits: 0xE9 prints as U+00E9 and 0x1F600 as U+1F600.
      char codePoint[16];
      std::snprintf(codePoint, sizeof codePoint, "U+%04X", static_cast<unsigned>(cp));
      *problem = "the character \"" + utf8.substr(start, at - start) + "\" (" + codePoint +
                 ") has no code page 932 form";
      return false;
    }
    result += bytes;
  }
  *cp932 = result;
  return true;
}

bool PathToUpdaterText(const std::string& path, std::string* text, std::string* problem) {
#ifdef _WIN32
  (void)problem;
  *text = path;
  return true;
#else
  return Utf8ToCp932(path, text, problem);
#endif
}

void PrintText(std::FILE* stream, const std::string& text) {
#ifdef _WIN32
  // Only a real console gets WriteConsoleW; redirected output and a failed console write fall
  // through to fputs with the bytes unchanged. The stream is flushed first so that earlier
  // buffered output stays ahead of this text.
  HANDLE handle = GetStdHandle(stream == stderr ? STD_ERROR_HANDLE : STD_OUTPUT_HANDLE);
  DWORD mode;
  if (GetConsoleMode(handle, &mode)) {
    std::fflush(stream);
    // The same code page choice as OutputCodePage, so text made by Cp932ForTerminal or
    // Utf8ForTerminal decodes as it was encoded.
    const UINT codePage = GetConsoleOutputCP() != 0 ? GetConsoleOutputCP() : GetACP();
    const int length =
        MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), nullptr, 0);
    std::wstring wide(static_cast<std::size_t>(length > 0 ? length : 0), L'\0');
    if (length > 0) {
      MultiByteToWideChar(codePage, 0, text.data(), static_cast<int>(text.size()), &wide[0],
                          length);
    }
    DWORD written;
    if (WriteConsoleW(handle, wide.data(), static_cast<DWORD>(wide.size()), &written, nullptr))
      return;
  }
#endif
  std::fputs(text.c_str(), stream);
}

std::string UpdaterLiteralToCp932(const std::string& text) {
#ifdef _WIN32
  return text;
#else
  std::string cp932, problem;
  // A literal that fails conversion is returned in UTF-8 as it stands.
  return Utf8ToCp932(text, &cp932, &problem) ? cp932 : text;
#endif
}
