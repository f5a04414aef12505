// The shipped updater as a studio ships it: the built UPDATE.exe without debug sections, with its
// debug file linked, its size and its version information (read with the platform's version
// functions); an updater made by the real qwpack.exe with identity options in the console's
// code page and an icon made here (read back by the shell); and a made updater signed with
// osslsigncode and a throwaway certificate from openssl (Linux programs, which Wine starts),
// verified, then run through a full update; made again from the signed one, it is unsigned.
#include <gtest/gtest.h>
#include <windows.h>

#include <imagehlp.h>
#include <shellapi.h>

#include <cstdint>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/profile_files.h"
#include "tests/support/test_files.h"
#include "tests/support/test_updater.h"
#include "tests/support/updater_process.h"
#include "tools/packer/package_writer.h"
#include "tools/pe/pe_bytes.h"
#include "tools/pe/pe_image.h"
#include "win32/handles.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Written into both members of every package that Package builds, so the members carry a fixed
// time.
constexpr std::uint64_t kMemberTime = 134405892000000000;  // 2026-12-01 09:00 UTC
constexpr char kGameDir[] = "SOHYOU";
constexpr char kReady[] = "アップデートを実行します";
// The limit for UPDATE.exe without its package, 256 × 1024 = 262144 bytes, which
// CarriesNoDebugSectionsAndLinksItsDebugFile checks.
constexpr std::int64_t kReleaseLimit = 256 * 1024;

// ---- Programs

struct ToolRun {
  // Starts at all ones, so a program that fails to start or leaves no exit code is never read as
  // success (0).
  DWORD exitCode = 0xFFFFFFFF;
  std::string output;  // stdout and stderr
};

// Runs a Windows program with its output in a file of work, and waits for it.
ToolRun RunProgram(const ScratchFolder& work, std::string command) {
  // Every failure is reported with ADD_FAILURE and returns the default ToolRun, so callers need
  // only check exitCode and output.
  ToolRun run;
  const std::string outputPath = work.Join("program-output.txt");
  // The output file's handle must be inheritable, because the child gets it as stdout and stderr
  // through STARTF_USESTDHANDLES and the inherit flag of CreateProcessA.
  SECURITY_ATTRIBUTES inherit{sizeof inherit, nullptr, TRUE};
  UniqueFile output(CreateFileA(outputPath.c_str(), GENERIC_WRITE, FILE_SHARE_READ, &inherit,
                                CREATE_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr));
  if (!output) {
    ADD_FAILURE() << "cannot create " << outputPath;
    return run;
  }
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  startup.dwFlags = STARTF_USESTDHANDLES;
  startup.hStdInput = GetStdHandle(STD_INPUT_HANDLE);
  startup.hStdOutput = output.get();
  startup.hStdError = output.get();
  PROCESS_INFORMATION process{};
  // CreateProcessA may write into the command line, so the command is taken by value and passed
  // through &command[0] rather than c_str().
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, TRUE, 0, nullptr, nullptr, &startup,
                      &process)) {
    ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
    return run;
  }
  UniqueKernelHandle processHandle(process.hProcess);
  UniqueKernelHandle threadHandle(process.hThread);
  // After 60 seconds the child is killed, and its exit code and output are still read, so the
  // caller's assertions show what it printed.
  if (WaitForSingleObject(process.hProcess, 60000) != WAIT_OBJECT_0) {
    TerminateProcess(process.hProcess, 1);
    ADD_FAILURE() << "did not end: " << command;
  }
  GetExitCodeProcess(process.hProcess, &run.exitCode);
  // Closes this process's writer before the file is read back, so no handle here is still open for
  // writing.
  output.reset();
  Bytes bytes;
  ReadBytes(outputPath, &bytes);
  run.output.assign(bytes.begin(), bytes.end());
  return run;
}

// Wraps a path or argument in double quotes, so spaces and Japanese text stay one argument for
// qwpack.exe.
std::string Quote(const std::string& text) { return "\"" + text + "\""; }

ToolRun RunQwpack(const ScratchFolder& work, const std::string& arguments) {
  return RunProgram(work, Quote(ToWindowsPath(QW_QWPACK_EXE)) + " " + arguments);
}

// The Unix path of a Windows path, from Wine's own mapping.
std::string UnixPath(const std::string& path) {
  using Convert = char*(CDECL*)(const WCHAR*);
  // wine_get_unix_file_name is exported only by Wine's kernel32; outside Wine the lookup yields
  // null and the result is empty.
  const auto convert = reinterpret_cast<Convert>(reinterpret_cast<void*>(
      GetProcAddress(GetModuleHandleA("kernel32.dll"), "wine_get_unix_file_name")));
  if (convert == nullptr) return {};
  WCHAR wide[MAX_PATH];
  if (!MultiByteToWideChar(CP_ACP, 0, path.c_str(), -1, wide, MAX_PATH)) return {};
  char* unix = convert(wide);
  if (unix == nullptr) return {};
  std::string result = unix;
  // The returned name is released with HeapFree on the process heap, where the Wine function
  // allocates it.
  HeapFree(GetProcessHeap(), 0, unix);
  return result;
}

// Runs a shell command line of the Linux side in work's Unix folder. Wine starts a Linux
// program but hands out no exit code for it, so the shell writes the code to a file, which is
// waited for. The command's output is in ToolRun::output.
ToolRun RunLinux(const ScratchFolder& work, const std::string& script) {
  ToolRun run;
  const std::string folder = UnixPath(work.path());
  if (folder.empty()) {
    ADD_FAILURE() << "no Unix path for " << work.path();
    return run;
  }
  // Removes the exit-code file of an earlier run in the same folder, so the wait below cannot read
  // a stale code.
  DeleteFileA(work.Join("linux.rc").c_str());
  // The braces send the output of every command in the script to linux.out and make $? the status
  // of its last command. The code goes to linux.rc.new and is then renamed, so linux.rc only
  // appears whole and a poll never reads a half-written number.
  std::string command = "/bin/sh -c \"cd '" + folder + "' && { " + script +
                        "; } >linux.out 2>&1; echo $? >linux.rc.new && mv linux.rc.new linux.rc\"";
  STARTUPINFOA startup{};
  startup.cb = sizeof startup;
  PROCESS_INFORMATION process{};
  if (!CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                      &startup, &process)) {
    ADD_FAILURE() << "cannot start " << command << ": error " << GetLastError();
    return run;
  }
  // Both handles are closed at once, because the end of the run is known only from the file the
  // shell writes.
  CloseHandle(process.hThread);
  CloseHandle(process.hProcess);
  Bytes code;
  // Polls every 50 ms for up to 60000 ms, which is 1200 tries. ReadBytes fails until the rename
  // has made linux.rc.
  for (int waited = 0; waited < 60000 && !ReadBytes(work.Join("linux.rc"), &code); waited += 50) {
    Sleep(50);
  }
  if (code.empty()) {
    ADD_FAILURE() << "no end of: " << script;
    return run;
  }
  // The file holds the text echo wrote, for example "0\n". stoul stops at the newline and gives 0.
  run.exitCode = static_cast<DWORD>(std::stoul(std::string(code.begin(), code.end())));
  Bytes output;
  ReadBytes(work.Join("linux.out"), &output);
  run.output.assign(output.begin(), output.end());
  return run;
}

// ---- Images

// The section names of a PE image, long names ("/4") read from the COFF string table.
std::vector<std::string> SectionNames(const Bytes& image) {
  // Fields come from the COFF header behind the "PE\0\0" signature: the section count at +6, the
  // symbol table pointer at +12, the symbol count at +16 and the optional header size at +20. If
  // any read fails, the result is empty.
  std::vector<std::string> names;
  std::uint32_t pe = 0, symbols = 0, symbolCount = 0;
  std::uint16_t count = 0, optionalSize = 0;
  if (!Read32(image, 0x3C, &pe) || !Read16(image, pe + 6, &count) ||
      !Read32(image, pe + 12, &symbols) || !Read32(image, pe + 16, &symbolCount) ||
      !Read16(image, pe + 20, &optionalSize)) {
    return names;
  }
  // The string table lies right after the symbols, which are 18 bytes each. For example, a symbol
  // table at 0x1000 with 10 symbols puts it at 0x1000 + 180 = 0x10B4, and the name "/4" reads from
  // 0x10B8, the first string after the table's 4-byte length.
  const std::uint64_t strings = std::uint64_t{symbols} + std::uint64_t{symbolCount} * 18;
  const std::uint64_t table = pe + 24 + optionalSize;
  // Section headers are 40 bytes each and follow the optional header. The loop stops at the first
  // header whose 8-byte name would run past the image.
  for (std::uint16_t i = 0; i < count && SpanFits(table + 40 * i, 8, image.size()); ++i) {
    std::string name(reinterpret_cast<const char*>(&image[table + 40 * i]), 8);
    // Cuts the 8-byte field at its first NUL, so ".text\0\0\0" becomes ".text".
    name = name.c_str();
    if (!name.empty() && name[0] == '/' && symbols != 0) {
      const std::uint64_t at = strings + std::stoul(name.substr(1));
      name.clear();
      for (std::uint64_t c = at; c < image.size() && image[c] != 0; ++c) name += char(image[c]);
    }
    names.push_back(name);
  }
  return names;
}

// The raw bytes of the section named name (long names resolved), or empty.
Bytes SectionBytes(const Bytes& image, const std::string& name) {
  const std::vector<std::string> names = SectionNames(image);
  std::uint32_t pe = 0;
  std::uint16_t optionalSize = 0;
  Read32(image, 0x3C, &pe);
  Read16(image, pe + 20, &optionalSize);
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (names[i] != name) continue;
    // Uses the same header index as SectionNames, whose names line up one for one with the headers
    // it read. SizeOfRawData is at +16 and PointerToRawData at +20.
    const std::uint64_t header = pe + 24 + optionalSize + 40 * i;
    std::uint32_t size = 0, pointer = 0;
    Read32(image, header + 16, &size);
    Read32(image, header + 20, &pointer);
    if (!SpanFits(pointer, size, image.size())) return {};
    return Bytes(image.begin() + pointer, image.begin() + pointer + size);
  }
  return {};
}

// The reflected CRC-32 with polynomial 0xEDB88320, starting from all ones and inverted at the end.
// This is the checksum a .gnu_debuglink section records for its debug file.
std::uint32_t Crc32(const Bytes& bytes) {
  std::uint32_t crc = 0xFFFFFFFFu;
  for (std::uint8_t byte : bytes) {
    crc ^= byte;
    for (int bit = 0; bit < 8; ++bit) crc = (crc >> 1) ^ (0xEDB88320u & (0u - (crc & 1)));
  }
  return ~crc;
}

// The certificate directory entry (file offset, size) of an image.
std::pair<std::uint32_t, std::uint32_t> CertificateEntry(const Bytes& image) {
  std::uint32_t pe = 0, offset = 0, size = 0;
  Read32(image, 0x3C, &pe);
  // The data directories begin 96 bytes into a PE32 optional header, and the certificate table is
  // entry 4, 8 bytes each. Its first field is a file offset, not an RVA.
  Read32(image, pe + 24 + 96 + 4 * 8, &offset);
  Read32(image, pe + 24 + 96 + 4 * 8 + 4, &size);
  return {offset, size};
}

// The names of the DLLs in the image's import directory.
std::vector<std::string> ImportedDlls(const Bytes& image) {
  std::vector<std::string> names;
  PeImage pe;
  std::uint32_t rva = 0, size = 0, at = 0;
  // Directory 1 is the import table. Its RVA is turned into a file offset before the descriptors
  // are walked.
  if (ParsePeImage(image, &pe) != PeParseStatus::ok || !ReadDirectory(image, pe, 1, &rva, &size) ||
      !RvaToFileOffset(pe, rva, size, &at)) {
    return names;
  }
  // Each import descriptor is 20 bytes with the DLL name's RVA at +12. The walk stops at the
  // all-zero closing descriptor, at a name that maps to no section, or at the end of the
  // directory.
  for (std::uint32_t entry = at; entry + 20 <= at + size; entry += 20) {
    std::uint32_t nameRva = 0, nameAt = 0;
    Read32(image, entry + 12, &nameRva);
    if (nameRva == 0 || !RvaToFileOffset(pe, nameRva, 1, &nameAt)) break;
    names.push_back(reinterpret_cast<const char*>(&image[nameAt]));
  }
  return names;
}

// A DLL counts as a system DLL when a file of that name exists in the system directory.
bool IsSystemDll(const std::string& name) {
  char path[MAX_PATH];
  GetSystemDirectoryA(path, sizeof path);
  return Attributes(JoinPath(path, name)) != INVALID_FILE_ATTRIBUTES;
}

// ---- Version information, through the platform's version functions

std::wstring Wide(const std::string& text, UINT codePage = CP_ACP) {
  // Text longer than 1024 UTF-16 units, or text invalid in codePage, gives an empty string.
  WCHAR wide[1024];
  const int length = MultiByteToWideChar(codePage, 0, text.c_str(), -1, wide, 1024);
  return length > 0 ? std::wstring(wide) : std::wstring();
}

// Holds the whole version resource block of a file, read with GetFileVersionInfoW. Each query
// resolves into that block, so the pointers it returns live only as long as the object.
class VersionInfo {
 public:
  explicit VersionInfo(const std::string& path) {
    const std::wstring wide = Wide(path);
    DWORD ignored = 0;
    const DWORD size = GetFileVersionInfoSizeW(wide.c_str(), &ignored);
    if (size == 0) return;
    block_.resize(size);
    // A failed read clears the block, so loaded() tells a readable resource from none at all.
    if (!GetFileVersionInfoW(wide.c_str(), 0, size, block_.data())) block_.clear();
  }
  bool loaded() const { return !block_.empty(); }

  // A string of the table for 1041 and UTF-16, or "(none)".
  std::wstring String(const wchar_t* name) {
    // 041104b0 is language 0x0411 with code page 0x04B0, which is 1200 (UTF-16). Only that one
    // string table is queried.
    const std::wstring query = std::wstring(L"\\StringFileInfo\\041104b0\\") + name;
    void* value = nullptr;
    UINT length = 0;
    if (!loaded() || !VerQueryValueW(block_.data(), query.c_str(), &value, &length)) {
      return L"(none)";
    }
    return static_cast<const wchar_t*>(value);
  }
  const VS_FIXEDFILEINFO* Fixed() {
    void* value = nullptr;
    UINT length = 0;
    if (!loaded() || !VerQueryValueW(block_.data(), L"\\", &value, &length) ||
        length < sizeof(VS_FIXEDFILEINFO)) {
      return nullptr;
    }
    return static_cast<const VS_FIXEDFILEINFO*>(value);
  }
  DWORD Translation() {
    void* value = nullptr;
    UINT length = 0;
    if (!loaded() || !VerQueryValueW(block_.data(), L"\\VarFileInfo\\Translation", &value,
                                     &length) ||
        length < 4) {
      return 0;
    }
    const WORD* words = static_cast<const WORD*>(value);
    // The Translation value stores the language word first, so words {0x0411, 0x04B0} give
    // 0x041104B0. This is the MAKELONG(1200, 0x0411) the test expects.
    return MAKELONG(words[1], words[0]);  // language in the high word
  }

 private:
  std::vector<std::uint8_t> block_;
};

// The first two numbers of a dotted version as the high and low word.
DWORD VersionHigh(const std::string& text) {
  unsigned major = 0, minor = 0;
  // A missing number stays 0. For example, "1.2" gives MAKELONG(2, 1) = 0x00010002, and "3" gives
  // 0x00030000.
  sscanf(text.c_str(), "%u.%u", &major, &minor);
  return MAKELONG(minor, major);
}

std::string DemoKey(const char* key) {
  char value[MAX_PATH] = {};
  // Reads a key of [SETUP] in the demo's UPDATE.INI. A missing key gives an empty string.
  GetPrivateProfileStringA("SETUP", key, "", value, sizeof value,
                           ToWindowsPath(QW_SOURCE_DIR "/res/demo-update/UPDATE.INI").c_str());
  return value;
}

// ---- The built updater

TEST(ReleaseBuild, CarriesNoDebugSectionsAndLinksItsDebugFile) {
  Bytes image, debug;
  ASSERT_TRUE(ReadBytes(BuiltUpdaterPath(), &image));
  ASSERT_TRUE(ReadBytes(BuiltUpdaterPath() + ".debug", &debug)) << "UPDATE.exe.debug beside it";
  const std::vector<std::string> names = SectionNames(image);
  ASSERT_FALSE(names.empty());
  for (const std::string& name : names) {
    // Fails for any section whose name begins with ".debug", such as .debug_info or .debug_line.
    EXPECT_NE(0u, name.compare(0, 6, ".debug")) << name;
  }
  const Bytes link = SectionBytes(image, ".gnu_debuglink");
  const std::string file = "UPDATE.exe.debug";
  ASSERT_GE(link.size(), 20u) << "no .gnu_debuglink section";
  EXPECT_EQ(file, std::string(reinterpret_cast<const char*>(link.data())));
  std::uint32_t crc = 0;
  // "UPDATE.exe.debug" is 16 characters. With its NUL that makes 17, padded to 20, so the CRC sits
  // at offset 20. This is also why the section must hold at least 20 bytes.
  Read32(link, 20, &crc);  // behind the name, its NUL and padding to 4 bytes
  EXPECT_EQ(Crc32(debug), crc) << "the link names this debug file";
  bool debugInfo = false;
  for (const std::string& name : SectionNames(debug)) {
    debugInfo = debugInfo || name == ".debug_info";
  }
  EXPECT_TRUE(debugInfo) << "the debug file holds the debug information";

  std::uint32_t pe = 0, fileAlignment = 0;
  Read32(image, 0x3C, &pe);
  // FileAlignment is 36 bytes into the optional header.
  Read32(image, pe + 24 + 36, &fileAlignment);
  EXPECT_EQ(4096u, fileAlignment);
  // The package is appended to the stub, so subtracting its size leaves the bytes of the updater
  // itself for the size limit.
  const std::int64_t withoutPackage =
      FileSize(BuiltUpdaterPath()) - static_cast<std::int64_t>(BuiltPackage().size());
  std::printf("UPDATE.exe: %lld bytes, %lld without its package\n",
              static_cast<long long>(FileSize(BuiltUpdaterPath())),
              static_cast<long long>(withoutPackage));
  EXPECT_LE(withoutPackage, kReleaseLimit);
  // Linked statically: every imported DLL is one of the system's.
  const std::vector<std::string> imports = ImportedDlls(image);
  EXPECT_FALSE(imports.empty());
  for (const std::string& dll : imports) {
    EXPECT_TRUE(IsSystemDll(dll)) << dll << " is no system DLL";
  }
}

TEST(ReleaseBuild, VersionInformationDescribesTheDemo) {
  VersionInfo info(BuiltUpdaterPath());
  ASSERT_TRUE(info.loaded()) << "GetFileVersionInfoW: error " << GetLastError();
  const std::string title = DemoKey("GameTitle"), version = DemoKey("UpdaterVersion");
  ASSERT_FALSE(title.empty());
  EXPECT_EQ(Wide(DemoKey("CompanyName"), 932), info.String(L"CompanyName"));
  EXPECT_EQ(Wide(title, 932), info.String(L"ProductName"));
  EXPECT_EQ(Wide(title + " アップデータ " + version, 932), info.String(L"FileDescription"));
  EXPECT_EQ(Wide(version, 932), info.String(L"FileVersion"));
  EXPECT_EQ(Wide(version, 932), info.String(L"ProductVersion"));
  EXPECT_EQ(L"UPDATE", info.String(L"InternalName"));
  EXPECT_EQ(L"UPDATE.exe", info.String(L"OriginalFilename"));
  EXPECT_EQ(MAKELONG(1200, 0x0411), info.Translation());
  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(nullptr, fixed);
  EXPECT_EQ(VersionHigh(version), fixed->dwFileVersionMS);
  EXPECT_EQ(VersionHigh(version), fixed->dwProductVersionMS);
  EXPECT_EQ(0u, fixed->dwFileVersionLS);
  EXPECT_EQ(static_cast<DWORD>(VFT_APP), fixed->dwFileType);
}

// ---- Made updaters

// An icon file of two bitmap images, 16 and 32 pixels square, 32 bits a pixel.
Bytes MakeIconFile() {
  // The header is 6 bytes, with reserved 0, type 1 at offset 2 and the image count 2 at offset 4.
  // Two 16-byte directory entries follow, and the images are appended after them.
  Bytes file(6 + 2 * 16, 0);
  Write16(file, 2, 1);
  Write16(file, 4, 2);
  const int sizes[] = {16, 32};
  for (int i = 0; i < 2; ++i) {
    const int side = sizes[i];
    // Each image is a 40-byte BITMAPINFOHEADER, then 4 bytes per pixel, then a zero-filled mask
    // area. A zero mask leaves every pixel drawn.
    Bytes image(40 + side * side * 4 + side * (side / 8 + 3) / 4 * 4, 0);
    Write32(image, 0, 40);
    Write32(image, 4, side);
    Write32(image, 8, 2 * side);  // the colour image above its mask
    Write16(image, 12, 1);
    Write16(image, 14, 32);
    for (int p = 0; p < side * side; ++p) {
      // Pixels are stored blue, green, red, alpha, so byte 1 is green and byte 3 is the alpha.
      image[40 + 4 * p + 1] = 0x80;  // green, opaque
      image[40 + 4 * p + 3] = 0xFF;
    }
    const std::size_t entry = 6 + 16 * i;
    file[entry] = file[entry + 1] = static_cast<std::uint8_t>(side);
    Write16(file, entry + 4, 1);
    Write16(file, entry + 6, 32);
    Write32(file, entry + 8, static_cast<std::uint32_t>(image.size()));
    // The offset is the file's size before this image is appended. For the first image that is 6 +
    // 2 × 16 = 38.
    Write32(file, entry + 12, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), image.begin(), image.end());
  }
  return file;
}

Bytes Package(const ManifestFile& manifest, const std::string& member) {
  std::string text;
  // The UPDATE.INI text is the setup section's lines followed by the update section's lines, each
  // ending in CRLF.
  for (const ProfileSection& section : {manifest.setup, manifest.update}) {
    for (const std::string& line : section.Lines()) text += line + "\r\n";
  }
  Bytes package;
  std::string error;
  // A build failure is recorded as a test failure, and the package is returned as it stands.
  EXPECT_TRUE(BuildPackage({{"UPDATE.INI", ToBytes(text), kMemberTime, true},
                            {"A.DAT", ToBytes(member), kMemberTime}},
                           true, &package, &error))
      << error;
  return package;
}

int IconCount(const std::string& path) {
  // Index -1 makes ExtractIconExA return the number of icons in the file rather than extract one.
  return static_cast<int>(ExtractIconExA(path.c_str(), -1, nullptr, nullptr, 0));
}

// Options in the console's code page (932 here) reach the version strings; the icon reaches the
// shell, which shows the stub without one.
TEST(StudioMakeUpdater, IdentityOptionsAndIconReachThePlatform) {
  ScratchFolder work("qwrelease");
  ManifestFile manifest;
  manifest.update.Set("UpdateFile00", "A.DAT");
  ASSERT_TRUE(WriteBytes(work.Join("update.qw"), Package(manifest, "a")));
  ASSERT_TRUE(WriteBytes(work.Join("game.ico"), MakeIconFile()));
  // The expectations below decode these same bytes with code page 932, the console's code page
  // according to the test's comment, so they match only if qwpack.exe reads its arguments in that
  // code page.
  const std::string company = "ソ表工房", product = "星の丘 ～完全版～", description = "星の丘 更新";
  const std::string out = work.Join("OUT.exe");
  const ToolRun run =
      RunQwpack(work, "make-updater " + Quote(BuiltUpdaterPath()) + " " +
                          Quote(work.Join("update.qw")) + " " + Quote(out) + " --icon " +
                          Quote(work.Join("game.ico")) + " --company " + Quote(company) +
                          " --product " + Quote(product) + " --description " +
                          Quote(description) + " --version 2.3.4.5");
  ASSERT_EQ(0u, run.exitCode) << run.output;
  VersionInfo info(out);
  ASSERT_TRUE(info.loaded());
  EXPECT_EQ(Wide(company, 932), info.String(L"CompanyName"));
  EXPECT_EQ(Wide(product, 932), info.String(L"ProductName"));
  EXPECT_EQ(Wide(description, 932), info.String(L"FileDescription"));
  EXPECT_EQ(L"2.3.4.5", info.String(L"FileVersion"));
  EXPECT_EQ(L"UPDATE.exe", info.String(L"OriginalFilename"));
  const VS_FIXEDFILEINFO* fixed = info.Fixed();
  ASSERT_NE(nullptr, fixed);
  EXPECT_EQ(static_cast<DWORD>(MAKELONG(3, 2)), fixed->dwFileVersionMS);
  EXPECT_EQ(static_cast<DWORD>(MAKELONG(5, 4)), fixed->dwProductVersionLS);

  // The unmodified stub has no icon, so the one icon of OUT.exe comes from --icon.
  EXPECT_EQ(0, IconCount(BuiltUpdaterPath()));
  EXPECT_EQ(1, IconCount(out));
  HICON large = nullptr, small = nullptr;
  // With both a large and a small handle requested for one icon, ExtractIconExA counts the two
  // handles it fills and returns 2.
  ASSERT_EQ(2u, ExtractIconExA(out.c_str(), 0, &large, &small, 1));
  ICONINFO icon{};
  ASSERT_TRUE(GetIconInfo(large, &icon));
  BITMAP bitmap{};
  GetObjectA(icon.hbmColor, sizeof bitmap, &bitmap);
  EXPECT_EQ(32, bitmap.bmWidth) << "the 32-pixel image for the large icon";
  // GetIconInfo hands out copies of the colour and mask bitmaps, which the caller deletes along
  // with both icons.
  DeleteObject(icon.hbmColor);
  DeleteObject(icon.hbmMask);
  DestroyIcon(large);
  DestroyIcon(small);
}

// ---- Durable writes

// The first file the updater writes, its manifest in the temporary folder, stopped at its flush
// and at its rename: at the flush the staged file beside the target has its full size and the
// target does not exist yet; the rename comes after it, from the staged name onto the target,
// with MOVEFILE_WRITE_THROUGH, and moves every byte.
TEST(DurableWrites, TheStagedFileIsFlushedBeforeTheWriteThroughRename) {
  ScratchFolder work("qwdurable");
  ManifestFile manifest;
  // A company name with no registry key, so the updater finds no installed game and ends after
  // writing its manifest.
  manifest.setup.Set("CompanyName", "QwDurableNotInstalled");
  manifest.update.Set("UpdateFile00", "A.DAT");
  std::string text;
  for (const ProfileSection& section : {manifest.setup, manifest.update}) {
    for (const std::string& line : section.Lines()) text += line + "\r\n";
  }
  ASSERT_TRUE(MakeFolder(work.Join("temp")));
  const std::string exe = MakeTestUpdater(work.path(), Package(manifest, "a"));
  ASSERT_FALSE(exe.empty());
  UpdaterProcess run;
  RunOptions options;
  options.tempFolder = work.Join("temp");
  // The run stops at each of these calls in turn, so the files can be examined between the flush
  // and the rename.
  options.pauseAt = {"FlushFileBuffers", "MoveFileExA"};
  ASSERT_TRUE(run.Start(exe, options));

  ASSERT_EQ("FlushFileBuffers", run.WaitForPause()) << run.Describe();
  std::vector<std::string> files = ListTree(work.Join("temp"));
  ASSERT_EQ(2u, files.size()) << Describe(files);  // the run's folder and the staged file
  const std::string staged = work.Join("temp\\" + files[1]);
  // ".~qwnew" is 7 characters long. Dropping those 7 from the staged name gives the target name
  // checked at the rename.
  EXPECT_EQ(".~qwnew", staged.substr(staged.size() - 7)) << staged;
  // Still open for writing without sharing: its size from the folder's listing.
  WIN32_FIND_DATAA found{};
  HANDLE search = FindFirstFileA(staged.c_str(), &found);
  ASSERT_NE(INVALID_HANDLE_VALUE, search);
  FindClose(search);
  EXPECT_EQ(text.size(), found.nFileSizeLow) << "every byte is written before the flush";
  run.Resume(true);

  ASSERT_EQ("MoveFileExA", run.WaitForPause()) << run.Describe();
  EXPECT_EQ(staged, run.PausedStringArgument(0));
  EXPECT_EQ(staged.substr(0, staged.size() - 7), run.PausedStringArgument(1));
  const DWORD flags = run.PausedArgument(2);
  // Only these two bits are compared, so other flags the updater may add do not fail the test.
  EXPECT_EQ(static_cast<DWORD>(MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH),
            flags & (MOVEFILE_REPLACE_EXISTING | MOVEFILE_WRITE_THROUGH));
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(run.PausedStringArgument(1)))
      << "the target appears with the rename only";
  Bytes contents;
  ASSERT_TRUE(ReadBytes(staged, &contents));
  EXPECT_EQ(text, std::string(contents.begin(), contents.end()));
  run.Resume();
  // Exit code 0 with at least one message box is how this run ends when the game is missing.
  EXPECT_EQ(0, run.WaitForExit()) << run.Describe();  // the game is not installed
  ASSERT_FALSE(run.boxes().empty()) << run.Describe();
}

// ---- Signing

// The installed game for a full update: registry values and the install folder's SETUP.INI.
class InstalledGame {
 public:
  InstalledGame(const std::string& company, const std::string& install)
      : company_(company), install_(install) {
    EXPECT_TRUE(MakeFolder(install_));
    ProfileSection setup = InstalledSetupSection();
    setup.Set("CompanyName", company_);
    EXPECT_TRUE(WriteInstalledSetupIni(JoinPath(install_, "SETUP.INI"), setup));
    UniqueRegKey key;
    EXPECT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, Key().c_str(), 0, nullptr, 0,
                                             KEY_WRITE, nullptr, key.put(), nullptr));
    // The size includes the terminating NUL, as REG_SZ data requires.
    RegSetValueExA(key.get(), "InstPath", 0, REG_SZ,
                   reinterpret_cast<const BYTE*>(install_.c_str()),
                   static_cast<DWORD>(install_.size() + 1));
    const DWORD mode = 1;
    RegSetValueExA(key.get(), "InstMode", 0, REG_DWORD, reinterpret_cast<const BYTE*>(&mode),
                   sizeof mode);
  }
  ~InstalledGame() {
    // RegDeleteKeyA cannot delete a key that still has subkeys, so the game's key goes first and
    // the company key after it.
    RegDeleteKeyA(HKEY_CURRENT_USER, Key().c_str());
    RegDeleteKeyA(HKEY_CURRENT_USER, ("Software\\" + company_).c_str());
  }

 private:
  std::string Key() const { return "Software\\" + company_ + "\\" + kGameDir; }
  std::string company_;
  std::string install_;
};

// A studio's round: make the updater, sign it, verify it, ship it; the player runs it.
TEST(StudioSigning, ASignedUpdaterVerifiesAndUpdatesAndIsMadeUnsignedAgain) {
  ScratchFolder work("qwsign");
  const std::string company = "QwSigningStudio";
  InstalledGame game(company, work.Join("Game"));
  ManifestFile manifest;
  manifest.setup.Set("CompanyName", company);
  manifest.update.Set("UpdateFile00", "A.DAT");
  const Bytes package = Package(manifest, "signed update\r\n");
  ASSERT_TRUE(WriteBytes(work.Join("update.qw"), package));
  ASSERT_TRUE(MakeFolder(work.Join("ship")));
  ASSERT_TRUE(MakeFolder(work.Join("temp")));

  const ToolRun made =
      RunQwpack(work, "make-updater " + Quote(BuiltUpdaterPath()) + " " +
                          Quote(work.Join("update.qw")) + " " + Quote(work.Join("made.exe")));
  ASSERT_EQ(0u, made.exitCode) << made.output;
  const ToolRun certificate = RunLinux(
      work, "openssl req -x509 -newkey rsa:2048 -nodes -days 2 -subj /CN=QwTestStudio "
            "-keyout key.pem -out cert.pem");
  ASSERT_EQ(0u, certificate.exitCode) << certificate.output;
  const ToolRun signing = RunLinux(
      work, "osslsigncode sign -certs cert.pem -key key.pem -n 'Test update' "
            "-in made.exe -out ship/UPDATE.exe");
  ASSERT_EQ(0u, signing.exitCode) << signing.output;
  // A verify failure does not stop the test, so the update below still runs. The text check
  // catches a zero exit without a good signature.
  const ToolRun verify = RunLinux(work, "osslsigncode verify -CAfile cert.pem -in ship/UPDATE.exe");
  EXPECT_EQ(0u, verify.exitCode) << verify.output;
  EXPECT_NE(std::string::npos, verify.output.find("Signature verification: ok")) << verify.output;

  const std::string shipped = work.Join("ship\\UPDATE.exe");
  Bytes signedImage;
  ASSERT_TRUE(ReadBytes(shipped, &signedImage));
  EXPECT_NE(0u, CertificateEntry(signedImage).second) << "signed: a certificate table";
  Bytes carried;
  // Signing must leave the package resource byte for byte as it was built.
  ASSERT_TRUE(ReadPackageResource(shipped, &carried));
  EXPECT_TRUE(carried == package);

  UpdaterProcess run;
  RunOptions options;
  options.tempFolder = work.Join("temp");
  ASSERT_TRUE(run.Start(shipped, options));
  ASSERT_TRUE(run.WaitForWizard()) << run.Describe();
  run.Click(IDC_NEXT);
  // The second Next is pressed only after the info control shows kReady.
  ASSERT_TRUE(run.WaitUntil([&] { return run.ControlText(IDC_INFO) == kReady; }, kReady));
  run.Click(IDC_NEXT);
  // The test waits for the Next button's label to change before the last click ends the wizard.
  ASSERT_TRUE(run.WaitUntil([&] { return run.ControlText(IDC_NEXT) == "完了"; }, "完了"))
      << run.Describe();
  run.Click(IDC_NEXT);
  // After a completed update the run exits with 1 and shows no message box. A.DAT then holds the
  // member's bytes in the install folder.
  EXPECT_EQ(1, run.WaitForExit()) << run.Describe();
  EXPECT_TRUE(run.boxes().empty()) << run.Describe();
  Bytes written;
  ASSERT_TRUE(ReadBytes(JoinPath(work.Join("Game"), "A.DAT"), &written));
  EXPECT_EQ("signed update\r\n", std::string(written.begin(), written.end()));

  // The signed updater as the stub of the next one: unsigned, with a right checksum, and said so.
  const std::string again = work.Join("again.exe");
  const ToolRun remade = RunQwpack(work, "make-updater " + Quote(shipped) + " " +
                                             Quote(work.Join("update.qw")) + " " + Quote(again));
  ASSERT_EQ(0u, remade.exitCode) << remade.output;
  EXPECT_NE(std::string::npos, remade.output.find("must be signed again")) << remade.output;
  Bytes againImage;
  ASSERT_TRUE(ReadBytes(again, &againImage));
  EXPECT_EQ(0u, CertificateEntry(againImage).first);
  EXPECT_EQ(0u, CertificateEntry(againImage).second);
  const std::pair<std::uint32_t, std::uint32_t> table = CertificateEntry(signedImage);
  // Searches the remade image for the first 64 bytes of the old certificate table, so a table that
  // was only unlinked from the directory would still be found.
  EXPECT_EQ(std::string::npos,
            std::string(againImage.begin(), againImage.end())
                .find(std::string(signedImage.begin() + table.first,
                                  signedImage.begin() + table.first + 64)))
      << "the certificate table's bytes are gone";
  DWORD stored = 0, computed = 0;
  // MapFileAndCheckSumA returns both the checksum stored in the header and the one it computes
  // over the file. Equal values show the header was rewritten after the table was removed.
  ASSERT_EQ(static_cast<DWORD>(CHECKSUM_SUCCESS),
            MapFileAndCheckSumA(again.c_str(), &stored, &computed));
  EXPECT_EQ(computed, stored);
  const ToolRun unsignedVerify =
      RunLinux(work, "osslsigncode verify -CAfile cert.pem -in again.exe");
  // The unsigned image must fail verification, while signing it again must succeed, so removing
  // the table left a file osslsigncode can sign.
  EXPECT_NE(0u, unsignedVerify.exitCode) << unsignedVerify.output;
  const ToolRun resign = RunLinux(
      work, "osslsigncode sign -certs cert.pem -key key.pem -in again.exe -out resigned.exe && "
            "osslsigncode verify -CAfile cert.pem -in resigned.exe");
  EXPECT_EQ(0u, resign.exitCode) << resign.output;
}

}  // namespace
