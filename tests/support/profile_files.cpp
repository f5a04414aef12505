/*
 * Builds INI text from ordered sections, with CR LF after every line, and writes it through
 * WriteText. ProfileSection keeps its keys in insertion order and finds them without regard to
 * ASCII case. InstalledSetupSection and ManifestSetupSection are the fixture sections that tests
 * start from and change key by key before writing.
 */
#include "tests/support/profile_files.h"

#include <windows.h>

#include <algorithm>

#include "base/ascii_case.h"
#include "tests/support/test_files.h"
#include "tests/support/updater_texts.h"

std::string TestFilePath(const std::string& name) {
  char folder[MAX_PATH] = {};
  // GetTempPathA returns the folder with a trailing backslash, so "qw-tests" is appended directly.
  // CreateDirectoryA runs on every call, and its failure when the folder already exists is
  // ignored.
  GetTempPathA(sizeof folder, folder);
  std::string path = std::string(folder) + "qw-tests";
  CreateDirectoryA(path.c_str(), nullptr);
  return path + "\\" + name;
}

namespace {

std::string LinesText(const std::vector<std::string>& lines) {
  std::string text;
  // The last line gets CR LF too, so the texts of several sections can be joined end to end.
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

}  // namespace

bool WriteLines(const std::string& path, const std::vector<std::string>& lines) {
  return WriteText(path, LinesText(lines));
}

ProfileSection::ProfileSection(std::string name, std::vector<Key> keys)
    : name_(std::move(name)), keys_(std::move(keys)) {}

std::vector<ProfileSection::Key>::iterator ProfileSection::FindKey(const std::string& key) {
  return std::find_if(keys_.begin(), keys_.end(),
                      [&](const Key& k) { return EqualIgnoringAsciiCase(k.first, key); });
}

ProfileSection& ProfileSection::Set(const std::string& key, const std::string& value) {
  // A match keeps the key's first spelling and place: Set("companyname", "X") on a section holding
  // CompanyName gives the line CompanyName=X.
  auto found = FindKey(key);
  if (found != keys_.end()) {
    found->second = value;
  } else {
    keys_.emplace_back(key, value);
  }
  return *this;
}

ProfileSection& ProfileSection::Remove(const std::string& key) {
  auto found = FindKey(key);
  // Only the first match is erased; Set never makes a duplicate, but a key list given to the
  // constructor may hold one.
  if (found != keys_.end()) keys_.erase(found);
  return *this;
}

std::string ProfileSection::Get(const std::string& key) const {
  for (const Key& k : keys_) {
    if (EqualIgnoringAsciiCase(k.first, key)) return k.second;
  }
  return {};
}

std::vector<std::string> ProfileSection::Lines() const {
  std::vector<std::string> lines{"[" + name_ + "]"};
  // No spaces around '=': ProfileSection("A", {{"x", "1"}}) gives "[A]" and "x=1".
  for (const Key& k : keys_) lines.push_back(k.first + "=" + k.second);
  return lines;
}

std::string ProfileText(const std::vector<ProfileSection>& sections) {
  std::string text;
  // Sections follow each other with no blank line between them.
  for (const ProfileSection& section : sections) text += LinesText(section.Lines());
  return text;
}

bool WriteProfile(const std::string& path, const std::vector<ProfileSection>& sections) {
  return WriteText(path, ProfileText(sections));
}

namespace {
// The company of the test fixtures' game (its title and class: updater_texts.h). The title holds
// the two double-byte characters ソ and 表 whose trail byte is the backslash code.
const char kCompanyName[] = "NORVALE";
}  // namespace

ProfileSection InstalledSetupSection() {
  // CompanyName, GameTitle, GameDir and GameClass equal those of ManifestSetupSection, so a
  // default manifest names the same game. SetupBmp, InstallFiles0 and Shortcut0 hold
  // comma-separated values.
  return ProfileSection("SETUP", {
                                     {"CompanyName", kCompanyName},
                                     {"GameTitle", kTitle},
                                     {"GameDir", kTestGameDir},
                                     {"GameExe", "SOHYOU.EXE"},
                                     {"UninstExe", "UNINST.EXE"},
                                     {"SetupBmp", "SETUP1.BMP,SETUP2.BMP"},
                                     {"InstallSelects", "1"},
                                     {"InstallTitle0", "標準インストール"},
                                     {"InstallFiles0", "SOHYOU.EXE,DATA.BIN"},
                                     {"Shortcuts", "1"},
                                     {"Shortcut0", "ソ表クエスト,SOHYOU.EXE"},
                                     {"GameClass", kGameClass},
                                 });
}

ProfileSection ManifestSetupSection() {
  return ProfileSection("SETUP", {
                                     {"CompanyName", kCompanyName},
                                     {"GameTitle", kTitle},
                                     {"GameClass", kGameClass},
                                     {"GameDir", kTestGameDir},
                                     {"UpdaterVersion", "1.01"},
                                 });
}

bool WriteInstalledSetupIni(const std::string& path, const ProfileSection& setup) {
  // The file holds this one section only.
  return WriteProfile(path, {setup});
}
