// Prints the version information of an executable as Explorer's property page shows it, read
// with the platform's version functions, in UTF-8 (scripts/demo):
//   version_info.exe FILE.exe
#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

namespace {

// The -1 length converts the terminator too, so the result counts it and length - 1 bytes are
// printed. A failed conversion returns 0, for example when the result exceeds 2048 bytes, and an
// empty string returns 1, so neither prints anything.
void PrintUtf8(const wchar_t* text) {
  char utf8[2048];
  const int length = WideCharToMultiByte(CP_UTF8, 0, text, -1, utf8, sizeof utf8, nullptr,
                                         nullptr);
  if (length > 1) std::fwrite(utf8, 1, static_cast<std::size_t>(length - 1), stdout);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc != 2) {
    std::fprintf(stderr, "usage: version_info FILE.exe\n");
    return 2;
  }
  DWORD ignored = 0;
  // A size of 0 means no version block could be read; the empty vector is never used because the
  // check below exits first.
  const DWORD size = GetFileVersionInfoSizeA(argv[1], &ignored);
  std::vector<std::uint8_t> block(size);
  if (size == 0 || !GetFileVersionInfoA(argv[1], 0, size, block.data())) {
    std::printf("no version information in %s\n", argv[1]);
    return 1;
  }
  void* value = nullptr;
  UINT length = 0;
  if (VerQueryValueW(block.data(), L"\\", &value, &length) && length >= sizeof(VS_FIXEDFILEINFO)) {
    const auto* fixed = static_cast<const VS_FIXEDFILEINFO*>(value);
    // The four 16-bit halves print in order; MS 0x00010002 and LS 0x00030004 give 1.2.3.4.
    std::printf("  %-16s %u.%u.%u.%u\n", "(numbers)", HIWORD(fixed->dwFileVersionMS),
                LOWORD(fixed->dwFileVersionMS), HIWORD(fixed->dwFileVersionLS),
                LOWORD(fixed->dwFileVersionLS));
  }
  const wchar_t* names[] = {L"CompanyName",  L"ProductName",    L"FileDescription",
                            L"FileVersion",  L"ProductVersion", L"InternalName",
                            L"OriginalFilename"};
  for (const wchar_t* name : names) {
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
    // Only the 041104b0 string table is queried; names missing from it are skipped silently.
    if (!VerQueryValueW(block.data(), query.c_str(), &value, &length)) continue;
    std::printf("  ");
    PrintUtf8(name);
    // The padding matches the %-16s column above: "FileVersion" (11 characters) gets 5 spaces,
    // "OriginalFilename" none.
    std::printf("%*s ", static_cast<int>(16 - std::wstring(name).size()), "");
    PrintUtf8(static_cast<const wchar_t*>(value));
    std::printf("\n");
  }
  return 0;
}
