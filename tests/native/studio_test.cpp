// The studio commands of the built qwpack (QWPACK_PATH) on real files: check over a table of
// manifests with one mistake each, plan over a real installation folder, make-updater's refusals.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <fcntl.h>
#include <pty.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_time.h"
#include "tests/support/native_files.h"
#include "tests/support/native_run.h"
#include "tests/support/plan_output.h"
#include "tools/packer/package_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// Every package member gets this modification time. The plan tests stamp files on disk at
// kMemberTime plus or minus one, so each file is just newer or just older than the member it
// faces.
constexpr std::uint64_t kMemberTime = 134405892000000000;  // 2026-12-01 09:00 UTC

// Copies the characters byte for byte with no terminator. This is the form used for member
// contents.
Bytes ToBytes(const std::string& text) { return Bytes(text.begin(), text.end()); }

// The arguments are joined into one command line after the quoted tool path, so callers must Quote
// every path themselves.
ToolRun RunQwpack(const std::string& arguments) {
  return RunCommandLine(Quote(QWPACK_PATH) + " " + arguments);
}

// The lines of text in order, CR LF after each: the form the packer and installers leave.
std::string ProfileText(const std::vector<std::string>& lines) {
  // Every line, the last one included, ends in CR LF. An empty list gives an empty string.
  std::string text;
  for (const std::string& line : lines) text += line + "\r\n";
  return text;
}

// A failed ASSERT here returns only from this helper. The failure is still recorded, but the
// calling test goes on running.
void WritePackage(const std::string& path, const std::vector<PackageMemberInput>& members) {
  Bytes package;
  std::string error;
  ASSERT_TRUE(BuildPackage(members, false, &package, &error)) << error;
  // The stream is a temporary, so the file is closed at the end of this statement, before any
  // qwpack run reads it.
  std::ofstream(path, std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()),
             static_cast<std::streamsize>(package.size()));
}

// ---- check

const std::vector<std::string> kSetupLines = {
    "[SETUP]",
    "CompanyName=NORVALE",
    "GameTitle=Hoshiori",
    "GameClass=HoshioriMainWindow",
    "GameDir=Hoshiori",
    "AgreementText=AGREE.TXT",
};

// An installed game's SETUP.INI that the updater loads, naming the check file of disk 1 only.
const std::vector<std::string> kInstalledSetupLines = {
    "[SETUP]",           "CompanyName=NORVALE",      "GameTitle=Hoshiori",
    "GameDir=Hoshiori",  "GameExe=HOSHI.EXE",        "UninstExe=UNINST.EXE",
    "SetupBmp=TOP.BMP",  "InstallSelects=1",         "InstallTitle0=Full",
    "InstallFiles0=1:DATA.BIN", "Shortcuts=1",       "Shortcut0=Hoshiori,HOSHI.EXE",
    "DiskCheckFile1=DISK1.CHK",
};

// One row of the check table. The manifest is the SETUP lines, then a "[UPDATE]" header, then
// updateLines. A row therefore cannot ask for an empty SETUP section, since an empty setupLines
// means kSetupLines.
struct CheckCase {
  std::vector<std::string> setupLines;   // replaces kSetupLines when not empty
  std::vector<std::string> updateLines;  // section UPDATE, after its header
  const char* finding;                   // the start of the expected line: key and reason
};

// A string of count copies of c. It builds the values that overflow buffers, such as 300 'T's
// against a cut to 259.
std::string Repeat(char c, std::size_t count) { return std::string(count, c); }

// Drops each line that starts with key followed by '='. The match is case-sensitive and needs the
// '=', so "GameDir" removes "GameDir=Hoshiori" but not a line such as "GameDirX=…".
std::vector<std::string> SetupWithout(const std::string& key) {
  std::vector<std::string> lines;
  for (const std::string& line : kSetupLines) {
    if (line.compare(0, key.size() + 1, key + "=") != 0) lines.push_back(line);
  }
  return lines;
}

// kSetupLines with the key's line replaced by (or extended with) line.
std::vector<std::string> SetupWith(const std::string& line) {
  // The key is the text before the first '='. For "GameClass=" the old GameClass line is dropped
  // and an empty one appended, which the table expects to be reported as missing. The new line
  // goes at the end of [SETUP], not where the old one stood.
  std::vector<std::string> lines = SetupWithout(line.substr(0, line.find('=')));
  lines.push_back(line);
  return lines;
}

// i runs from 0 to 16 inclusive, so there are 17 entries, UpdateFile00 to UpdateFile16. %02d keeps
// two digits, and the seventeenth entry is the one the row expects to be flagged.
std::vector<std::string> SixteenPlusOne() {
  std::vector<std::string> lines;
  for (int i = 0; i <= 16; ++i) {
    char line[32];
    std::snprintf(line, sizeof line, "UpdateFile%02d=A.DAT", i);
    lines.push_back(line);
  }
  return lines;
}

// Each row builds one manifest with a single mistake, and its finding must start a line of the
// output. The counts follow from the rows. kSetupLines has six lines, so [UPDATE] is the seventh,
// UpdateFile00 the eighth and the repeated [update] header the ninth, which is the line the row
// expects to be reported. "1:" plus 300 characters gives the 302 bytes of the CopyFile00 row.
const CheckCase kCheckCases[] = {
    // Required keys.
    {SetupWithout("GameDir"), {"UpdateFile00=A.DAT"}, "[SETUP] GameDir: required key is missing"},
    {SetupWith("GameClass="), {"UpdateFile00=A.DAT"}, "[SETUP] GameClass: required key is missing"},
    {SetupWithout("CompanyName"), {"UpdateFile00=A.DAT"}, "[SETUP] CompanyName: required key"},
    // List keys the updater never reads.
    {{}, SixteenPlusOne(), "[UPDATE] UpdateFile16: never read: past the sixteenth"},
    {{},
     {"UpdateFile00=A.DAT", "UpdateFile02=A.DAT"},
     "[UPDATE] UpdateFile02: never read: the list ends at the gap"},
    {{},
     {"UpdateFile00=A.DAT", "UpdateFile01=", "UpdateFile02=A.DAT"},
     "[UPDATE] UpdateFile02: never read: the list ends at the gap"},
    {{}, {"CopyFile01=MOVIE"}, "[UPDATE] CopyFile01: never read: the list ends at the gap"},
    {{}, {"UpdateFile00=A.DAT", "UpdateFile1=A.DAT"}, "[UPDATE] UpdateFile1: never read"},
    {{}, {"UpdateFile00=A.DAT", "updatefile00=B.DAT"}, "[UPDATE] updatefile00: duplicate key"},
    // Entries outside the accepted forms.
    {{}, {"UpdateFile00=u"}, "[UPDATE] UpdateFile00: no path"},
    {{},
     {"UpdateFile00=,A.DAT"},
     "[UPDATE] UpdateFile00: never read: \",A.DAT\" after an empty field"},
    {{}, {"UpdateFile00=12,A.DAT"}, "[UPDATE] UpdateFile00: never read: \"A.DAT\" after the path"},
    {{}, {"UpdateFile00=A.DAT,u"}, "[UPDATE] UpdateFile00: never read: \"u\" after the path"},
    {{},
     {"UpdateFile00=X:A.DAT"},
     "[UPDATE] UpdateFile00: the path's first two characters are taken as a disk prefix"},
    {{}, {"UpdateFile00=DATA\\"}, "[UPDATE] UpdateFile00: the path ends in a backslash"},
    {{},
     {"UpdateFile00=A.DAT", "CopyFile00=A:MOVIE"},
     "[UPDATE] CopyFile00: 'A:' is no disk number"},
    {{},
     {"UpdateFile00=A.DAT", "CopyFile00=X,1:MOVIE"},
     "[UPDATE] CopyFile00: install-mode filter 'X' is no digit"},
    {{},
     {"UpdateFile00=A.DAT", "CopyFile00=MOVIE"},
     "[UPDATE] CopyFile00: names no disk, and no earlier entry"},
    {{},
     {"UpdateFile00=A.DAT", "RequiredDiskSpace=64KB"},
     "[UPDATE] RequiredDiskSpace: \"64KB\" is not a decimal number: the updater reads 64"},
    {{}, {}, "[UPDATE]: no UpdateFile00 and no CopyFile00"},
    {{},
     {"UpdateFile00=A.DAT", "RequiredDiskSpce=4096"},
     "[UPDATE] RequiredDiskSpce: not a key the updater reads"},
    {SetupWith("GameTitel=Hoshiori"),
     {"UpdateFile00=A.DAT"},
     "[SETUP] GameTitel: not a key the updater reads"},
    {{},
     {"UpdateFile00=A.DAT", "[update]", "UpdateFile01=A.DAT"},
     "[update]: second section of this name (line 9): never read"},
    // Members the package lacks.
    {{},
     {"UpdateFile00=DATA\\MISSING.DAT"},
     "[UPDATE] UpdateFile00: names member MISSING.DAT, which the package lacks"},
    {SetupWithout("AgreementText"),
     {"UpdateFile00=A.DAT", "UpdateFile01=d,2,A.DAT"},
     "[UPDATE] UpdateFile01: names member 2, which the package lacks"},
    {SetupWith("AgreementTitle=TITLE.TXT"),
     {"UpdateFile00=A.DAT"},
     "[SETUP] AgreementTitle: names member TITLE.TXT, which the package lacks"},
    // Disks without a check file in the installed SETUP.INI (which names DiskCheckFile1 only).
    {{},
     {"UpdateFile00=A.DAT", "CopyFile00=2:MOVIE"},
     "[UPDATE] CopyFile00: disk 2 has no DiskCheckFile2 in SETUP.INI"},
    // Values cut by their buffers.
    {SetupWith("GameTitleA=" + Repeat('T', 300)),
     {"UpdateFile00=A.DAT"},
     "[SETUP] GameTitleA: value of 300 bytes is cut to 259"},
    {SetupWith("UpdateMessage=" + Repeat('M', 1030)),
     {"UpdateFile00=A.DAT"},
     "[SETUP] UpdateMessage: value of 1030 bytes is cut to 1023"},
    {{}, {"UpdateFile00=" + Repeat('P', 270)}, "[UPDATE] UpdateFile00: field"},
    {{},
     {"UpdateFile00=A.DAT", "CopyFile00=1:" + Repeat('C', 300)},
     "[UPDATE] CopyFile00: value of 302 bytes is cut to 259"},
    // Text that is not code page 932.
    {SetupWith("UpdaterTitle=\x82"),
     {"UpdateFile00=A.DAT"},
     "[SETUP] UpdaterTitle: not valid code page 932 text: byte 0x82 at offset 0"},
    {SetupWith("UpdaterTitle=A\xFD"),
     {"UpdateFile00=A.DAT"},
     "[SETUP] UpdaterTitle: not valid code page 932 text: byte 0xFD at offset 1"},
    {SetupWith("UpdaterTitle=\xE6\x98\x9F\xE7\xB9\x94"),
     {"UpdateFile00=A.DAT"},
     "[SETUP] UpdaterTitle: text is UTF-8"},
    {{"\xEF\xBB\xBF[SETUP]", "CompanyName=N", "GameTitle=T", "GameClass=C", "GameDir=D"},
     {"UpdateFile00=A.DAT"},
     "file: starts with a UTF-8 byte order mark"},
};

// Each case gets its own ScratchDir, so no file from one row reaches the next.
TEST(StudioCheck, FindsEachMistakeOfTheTable) {
  for (std::size_t i = 0; i < sizeof kCheckCases / sizeof kCheckCases[0]; ++i) {
    const CheckCase& c = kCheckCases[i];
    ScratchDir scratch("qwstudio-test");
    // An empty setupLines selects the shared kSetupLines. The [UPDATE] section is always appended
    // after the SETUP lines.
    std::vector<std::string> lines = c.setupLines.empty() ? kSetupLines : c.setupLines;
    lines.push_back("[UPDATE]");
    lines.insert(lines.end(), c.updateLines.begin(), c.updateLines.end());
    const std::string manifest = ProfileText(lines);
    WriteFileText(scratch / "UPDATE.INI", manifest);
    // The packed UPDATE.INI has the same text as the file passed to check. The package also holds
    // A.DAT and AGREE.TXT, which the default manifest names, so only the row's own mistake should
    // be found.
    WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime},
                                         {"A.DAT", ToBytes("a"), kMemberTime},
                                         {"AGREE.TXT", ToBytes("agree"), kMemberTime}});
    // This installed SETUP.INI names DiskCheckFile1 only. That is why a CopyFile entry on disk 2
    // is a finding.
    WriteFileText(scratch / "SETUP.INI", ProfileText(kInstalledSetupLines));
    const ToolRun run =
        RunQwpack("check " + Quote(scratch / "UPDATE.INI") + " --package " +
                  Quote(scratch / "update.qw") + " --setup " + Quote(scratch / "SETUP.INI"));
    // Status 1 means problems were found. Unreadable input would give 2.
    EXPECT_EQ(1, run.status) << "case " << i << "\n" << run.output;
    // Putting "\n" before both the output and the finding means the finding must begin a line,
    // including the first line of the output, rather than match inside one.
    EXPECT_NE(std::string::npos, ("\n" + run.output).find(std::string("\n") + c.finding))
        << "case " << i << " expected a line starting " << c.finding << "\n"
        << run.output;
  }
}

// The same manifest with none of the mistakes: the control for every row above.
TEST(StudioCheck, PassesASoundManifestAndTheDemo) {
  // The control case uses each form the table misuses, but correctly. UpdateFile01 has a mode
  // filter, a flag and a path with a folder. CopyFile00 names disk 1, and CopyFile01 inherits that
  // disk from the entry before it.
  ScratchDir scratch("qwstudio-test");
  const std::string manifest =
      ProfileText({"[SETUP]", "CompanyName=NORVALE", "GameTitle=Hoshiori",
                   "GameClass=HoshioriMainWindow", "GameDir=Hoshiori", "AgreementText=AGREE.TXT",
                   "[UPDATE]", "RequiredDiskSpace=4096", "UpdateFile00=A.DAT",
                   "UpdateFile01=1,u,DATA\\A.DAT", "CopyFile00=1:MOVIE", "CopyFile01=MOVIE2"});
  WriteFileText(scratch / "UPDATE.INI", manifest);
  WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime},
                                       {"A.DAT", ToBytes("a"), kMemberTime},
                                       {"AGREE.TXT", ToBytes("agree"), kMemberTime}});
  WriteFileText(scratch / "SETUP.INI", ProfileText(kInstalledSetupLines));
  ToolRun run =
      RunQwpack("check " + Quote(scratch / "UPDATE.INI") + " --package " +
                Quote(scratch / "update.qw") + " --setup " + Quote(scratch / "SETUP.INI"));
  EXPECT_EQ(0, run.status) << run.output;

  // The demo files come from the source tree. create takes NAME=path pairs so that each member
  // gets the bare name the manifest uses.
  const std::string demo = std::string(QW_SOURCE_DIR) + "/res/demo-update/";
  run = RunQwpack(
      "create " + Quote(scratch / "demo.qw") + " UPDATE.INI=" + Quote(demo + "UPDATE.INI") +
      " AGREE.TXT=" + Quote(demo + "AGREE.TXT") + " README.TXT=" + Quote(demo + "README.TXT") +
      " SCENARIO.DAT=" + Quote(demo + "SCENARIO.DAT"));
  // Checking the demo means nothing if its package was never written, so this stops the test.
  ASSERT_EQ(0, run.status) << run.output;
  run =
      RunQwpack("check " + Quote(demo + "UPDATE.INI") + " --package " + Quote(scratch / "demo.qw"));
  EXPECT_EQ(0, run.status) << run.output;
}

// Problems found exit 1 (above); input that cannot be read exits 2, with one line.
TEST(StudioCheck, InputItCannotReadExitsTwo) {
  // Every case here fails on reading input before any finding is made. This manifest has no
  // [UPDATE] section, and the final run shows it does yield findings once all inputs can be read.
  ScratchDir scratch("qwstudio-test");
  const std::string manifest = ProfileText(kSetupLines);
  WriteFileText(scratch / "UPDATE.INI", manifest);
  WriteFileText(scratch / "junk.qw", "not a package");
  WriteFileText(scratch / "SETUP.INI", ProfileText({"[SETUP]"}));
  WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime}});
  struct ReadCase {
    std::string arguments;
    const char* message;
  };
  // The last case expects only the file's name, not a fixed phrase, in the message for an
  // unreadable --setup file.
  const ReadCase cases[] = {
      {Quote(scratch / "absent.ini"), "cannot open"},
      {Quote(scratch / "UPDATE.INI") + " --package " + Quote(scratch / "junk.qw"),
       "not a readable package"},
      {Quote(scratch / "UPDATE.INI") + " --package " + Quote(scratch / "absent.qw"),
       "cannot open"},
      {Quote(scratch / "UPDATE.INI") + " --setup " + Quote(scratch / "absent.ini"), "absent.ini"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const ToolRun run = RunQwpack("check " + cases[i].arguments);
    EXPECT_EQ(2, run.status) << "case " << i << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(cases[i].message)) << "case " << i << "\n"
                                                                    << run.output;
    // Exactly one newline means the whole report is a single line.
    EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
  }
  // The same files read: problems found.
  const ToolRun found = RunQwpack("check " + Quote(scratch / "UPDATE.INI") + " --package " +
                                  Quote(scratch / "update.qw"));
  // The same manifest with a readable package gives status 1. This shows the status 2 above came
  // from the unreadable input, not from the manifest's lack of [UPDATE].
  EXPECT_EQ(1, found.status) << found.output;
}

// ---- check --setup: the installed SETUP.INI under the updater's own loading

// kInstalledSetupLines without the keys named in drop, with the lines of add after them.
std::vector<std::string> InstalledSetup(const std::vector<std::string>& drop,
                                        const std::vector<std::string>& add) {
  // Keys are dropped by the same "key=" prefix match as SetupWithout. Added lines go at the end,
  // so a replaced key comes after all the others.
  std::vector<std::string> lines;
  for (const std::string& line : kInstalledSetupLines) {
    bool dropped = false;
    for (const std::string& key : drop) {
      dropped = dropped || line.compare(0, key.size() + 1, key + "=") == 0;
    }
    if (!dropped) lines.push_back(line);
  }
  lines.insert(lines.end(), add.begin(), add.end());
  return lines;
}

std::string Names(int count) {
  std::string list;
  // Names(3) gives "B0,B1,B2". The empty prefix on i == 0 keeps a comma off the front.
  for (int i = 0; i < count; ++i) list += (i ? "," : "") + std::string("B") + std::to_string(i);
  return list;
}

// These macros rely on adjacent string literals joining, so text must be a literal. Each expected
// line is the key prefix followed by one of these tails.
#define SETUP_STOP_BOX(text) \
  ": value fails the updater's check: the updater shows \"" text "\" (caption INSTCMMN) and ends"
#define SETUP_STOP_SILENT ": required key is missing or empty: the updater ends without a message"

TEST(StudioCheck, AppliesTheUpdatersRulesToTheInstalledSetupIni) {
  struct SetupCase {
    std::vector<std::string> drop;
    std::vector<std::string> add;
    std::vector<std::string> findings;  // every one expected as a whole line
  };
  // The combined case drops three keys and raises InstallSelects to 2. Only InstallTitle0 and
  // InstallFiles0 exist, so index 1 of both is reported too, giving four lines. The 309 bytes of
  // the last case are "Hoshiori," (9 bytes) plus 300.
  const SetupCase cases[] = {
      {{"GameExe"}, {}, {"SETUP.INI [SETUP] GameExe" SETUP_STOP_SILENT}},
      {{"InstallSelects"},
       {"InstallSelects=4"},
       {"SETUP.INI [SETUP] InstallSelects" SETUP_STOP_BOX("SETUP.INI : InstallSelect オーバー")}},
      {{"Shortcuts"},
       {"Shortcuts=11"},
       {"SETUP.INI [SETUP] Shortcuts" SETUP_STOP_BOX("SETUP.INI : Shortcuts オーバー")}},
      {{"Shortcut0"},
       {"Shortcut0=Hoshiori"},
       {"SETUP.INI [SETUP] Shortcut0" SETUP_STOP_BOX("SETUP.INI : Shortcut0 エラー")}},
      {{"SetupBmp"},
       {"SetupBmp=,TOP.BMP"},
       {"SETUP.INI [SETUP] SetupBmp" SETUP_STOP_BOX("SETUP.INI : SetupBmps エラー")}},
      {{"InstallFiles0"},
       {"InstallFiles0= ,DATA.BIN"},
       {"SETUP.INI [SETUP] InstallFiles0" SETUP_STOP_BOX("SETUP.INI : InstallFiles0 エラー")}},
      {{},
       {"ExecApp=Explorer.exe"},
       {"SETUP.INI [SETUP] ExecApp" SETUP_STOP_BOX("SETUP.INI : ExecApp エラー")}},
      // Every stop is listed, each as if the ones before were mended.
      {{"InstallSelects", "GameTitle", "UninstExe"},
       {"InstallSelects=2"},
       {"SETUP.INI [SETUP] GameTitle" SETUP_STOP_SILENT,
        "SETUP.INI [SETUP] UninstExe" SETUP_STOP_SILENT,
        "SETUP.INI [SETUP] InstallTitle1" SETUP_STOP_SILENT,
        "SETUP.INI [SETUP] InstallFiles1" SETUP_STOP_SILENT}},
      // List limits and values cut by their buffers: the updater goes on without them.
      {{"SetupBmp"},
       {"SetupBmp=" + Names(25)},
       {"SETUP.INI [SETUP] SetupBmp: 25 fields: the updater takes the first 20 and ignores the "
        "rest"}},
      {{"InstallFiles0"},
       {"InstallFiles0=" + Names(41)},
       {"SETUP.INI [SETUP] InstallFiles0: 41 fields: the updater takes the first 40 and ignores "
        "the rest"}},
      {{"InstallFiles0"},
       {"InstallFiles0=A.BIN,,B.BIN"},
       {"SETUP.INI [SETUP] InstallFiles0: an empty field ends the list: the updater never reads "
        "what follows"}},
      {{"Shortcut0"},
       {"Shortcut0=Hoshiori,HOSHI.EXE,Arg,More"},
       {"SETUP.INI [SETUP] Shortcut0: 4 fields: the updater takes the first 3 and ignores the "
        "rest"}},
      {{"Shortcut0"},
       {"Shortcut0=Hoshiori," + Repeat('X', 300)},
       {"SETUP.INI [SETUP] Shortcut0: value of 309 bytes is cut to 259 by its 260-byte buffer"}},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const SetupCase& c = cases[i];
    ScratchDir scratch("qwstudio-test");
    // The manifest is sound, so every SETUP.INI line in the output comes from the installed file.
    WriteFileText(scratch / "UPDATE.INI",
              ProfileText(kSetupLines) + "[UPDATE]\r\nUpdateFile00=A.DAT\r\n");
    WriteFileText(scratch / "SETUP.INI", ProfileText(InstalledSetup(c.drop, c.add)));
    const ToolRun run = RunQwpack("check " + Quote(scratch / "UPDATE.INI") + " --setup " +
                                  Quote(scratch / "SETUP.INI"));
    EXPECT_EQ(1, run.status) << "case " << i << "\n" << run.output;
    for (const std::string& finding : c.findings) {
      // The "\n" on both sides makes each finding match a whole line. The last line must therefore
      // end in a newline.
      EXPECT_NE(std::string::npos, ("\n" + run.output).find("\n" + finding + "\n"))
          << "case " << i << " expected the line " << finding << "\n"
          << run.output;
    }
    // Counts every "SETUP.INI [SETUP] " in the output. Each find resumes one byte past the last
    // match, so extra findings beyond the expected ones fail the test.
    std::size_t setupLines = 0;
    for (std::size_t at = 0; (at = run.output.find("SETUP.INI [SETUP] ", at)) != std::string::npos;
         ++at) {
      ++setupLines;
    }
    EXPECT_EQ(c.findings.size(), setupLines) << "case " << i << "\n" << run.output;
  }
}

// ---- plan

struct PlanRow {
  // One expected plan line. key, mode, outcome and target are compared with fields 0 to 3 of the
  // row PlanRows returns.
  const char* key;
  const char* mode;
  const char* outcome;
  const char* target;  // as the updater forms it, below the install (or save) folder
};

TEST(StudioPlan, PredictsEachEntryFromTheFilesThereNowAndWritesNothing) {
  ScratchDir scratch("qwstudio-test");
  // The install and save folders are separate, so targets under save show which entries go to the
  // data folder.
  const std::string inst = scratch / "game";
  const std::string save = scratch / "save";
  ASSERT_EQ(0, mkdir(inst.c_str(), 0755));
  ASSERT_EQ(0, mkdir(save.c_str(), 0755));
  ASSERT_EQ(0, mkdir((inst + "/DATA").c_str(), 0755));
  // Existing files: older or newer than the members, some in other letter case.
  for (const char* name :
       {"DATA/plain.dat", "DATA/OLDER.DAT", "DATA/NEWER.DAT", "DATA/THERE.DAT"}) {
    WriteFileText(inst + "/" + name, "old");
  }
  // plain.dat is newer and in lower case, yet a plain entry still writes PLAIN.DAT. OLDER.DAT is
  // older, so 'u' writes it. NEWER.DAT is newer, so 'U' keeps it. THERE.DAT keeps the write time
  // it had on disk.
  StampFile(inst + "/DATA/plain.dat", kMemberTime + 1);
  StampFile(inst + "/DATA/OLDER.DAT", kMemberTime - 1);
  StampFile(inst + "/DATA/NEWER.DAT", kMemberTime + 1);
  ASSERT_EQ(0, mkdir((save + "/DATA").c_str(), 0755));
  WriteFileText(save + "/DATA/KEPT.SAV", "progress");
  // A folder named FOLDER.DAT stands where UpdateFile09 ('o') expects a file, and the row expects
  // it passed over.
  ASSERT_EQ(0, mkdir((inst + "/DATA/FOLDER.DAT").c_str(), 0755));

  // UpdateFile07 is for install mode 2 and the run uses --mode 1, so it gets no row. UpdateFile10
  // names SUB\DEEP.DAT, and no DATA/SUB folder is made here. Its row expects "fails", and the
  // entries after it, LAST.DAT and CopyFile00, are "not-reached".
  const std::string manifest = ProfileText({"[SETUP]",
                                            "CompanyName=NORVALE",
                                            "GameTitle=Hoshiori",
                                            "GameClass=H",
                                            "GameDir=Hoshiori",
                                            "DataFolder=DATA",
                                            "[UPDATE]",
                                            "UpdateFile00=PLAIN.DAT",
                                            "UpdateFile01=u,OLDER.DAT",
                                            "UpdateFile02=U,NEWER.DAT",
                                            "UpdateFile03=o,ABSENT.DAT",
                                            "UpdateFile04=o,THERE.DAT",
                                            "UpdateFile05=d,KEPT.SAV",
                                            "UpdateFile06=d,NEW.SAV",
                                            "UpdateFile07=2,OTHER.DAT",
                                            "UpdateFile08=1,u,MINE.DAT",
                                            "UpdateFile09=o,FOLDER.DAT",
                                            "UpdateFile10=SUB\\DEEP.DAT",
                                            "UpdateFile11=LAST.DAT",
                                            "CopyFile00=1:MOVIE"});
  WriteFileText(scratch / "UPDATE.INI", manifest);
  std::vector<PackageMemberInput> members = {{"UPDATE.INI", ToBytes(manifest), kMemberTime}};
  for (const char* name :
       {"PLAIN.DAT", "OLDER.DAT", "NEWER.DAT", "ABSENT.DAT", "THERE.DAT", "KEPT.SAV", "NEW.SAV",
        "OTHER.DAT", "MINE.DAT", "FOLDER.DAT", "DEEP.DAT", "LAST.DAT"}) {
    members.push_back({name, ToBytes(std::string("new ") + name), kMemberTime});
  }
  WritePackage(scratch / "update.qw", members);
  WriteFileText(inst + "/SETUP.INI", ProfileText(kInstalledSetupLines));
  // Taken before the plan runs. The test later compares it to show plan changed nothing.
  const std::string before = ReadFileText(inst + "/DATA/plain.dat");

  const ToolRun run = RunQwpack("plan " + Quote(scratch / "UPDATE.INI") + " --package " +
                                Quote(scratch / "update.qw") + " --inst " + Quote(inst) +
                                " --data " + Quote(save) + " --mode 1");
  // Status 1 because the update would not complete past UpdateFile10. The ASSERT stops the test
  // before rows are read from a run that went differently.
  ASSERT_EQ(1, run.status) << "UpdateFile10 fails\n" << run.output;
  const PlanRow rows[] = {
      {"UpdateFile00", "plain", "written", "game\\DATA\\PLAIN.DAT"},
      {"UpdateFile01", "newer", "written", "game\\DATA\\OLDER.DAT"},
      {"UpdateFile02", "newer", "kept", "game\\DATA\\NEWER.DAT"},
      {"UpdateFile03", "existing", "passed-over", "game\\DATA\\ABSENT.DAT"},
      {"UpdateFile04", "existing", "written", "game\\DATA\\THERE.DAT"},
      {"UpdateFile05", "data", "kept", "save\\DATA\\KEPT.SAV"},
      {"UpdateFile06", "data", "written", "save\\DATA\\NEW.SAV"},
      {"UpdateFile08", "newer", "written", "game\\DATA\\MINE.DAT"},
      {"UpdateFile09", "existing", "passed-over", "game\\DATA\\FOLDER.DAT"},
      {"UpdateFile10", "plain", "fails", "game\\DATA\\SUB\\DEEP.DAT"},
      {"UpdateFile11", "plain", "not-reached", "game\\DATA\\LAST.DAT"},
  };
  const auto lines = PlanRows(run.output);
  for (std::size_t i = 0; i < sizeof rows / sizeof rows[0]; ++i) {
    // PlanRows returns a map from each entry's key to its tab-separated fields.
    const auto found = lines.find(rows[i].key);
    ASSERT_NE(lines.end(), found) << "row " << i << "\n" << run.output;
    EXPECT_EQ(rows[i].mode, found->second[1]) << "row " << i;
    EXPECT_EQ(rows[i].outcome, found->second[2]) << "row " << i;
    // The install folder is printed as given on the command line. Everything below it is joined
    // with backslashes, so the expected value is the scratch path, "/", then a backslash-separated
    // remainder.
    EXPECT_EQ(scratch.path() + "/" + rows[i].target, found->second[3]) << "row " << i;
  }
  EXPECT_EQ(lines.end(), lines.find("UpdateFile07")) << "another install mode's entry\n"
                                                     << run.output;
  const auto copy = lines.find("CopyFile00");
  ASSERT_NE(lines.end(), copy) << run.output;
  EXPECT_EQ("disk 1", copy->second[1]);
  // The copy row names the disk in its mode field. Its outcome is "not-reached" because the plan
  // stops at the failed UpdateFile10.
  EXPECT_EQ("not-reached", copy->second[2]) << "the update stops at UpdateFile10";

  // The three checks together show plan wrote nothing. plain.dat keeps its old text, and the files
  // an update would create do not exist.
  EXPECT_EQ(before, ReadFileText(inst + "/DATA/plain.dat"));
  EXPECT_FALSE(PathExists(save + "/DATA/NEW.SAV"));
  EXPECT_FALSE(PathExists(inst + "/DATA/ABSENT.DAT"));
}

// A copy entry without a disk takes the drive of the latest entry with one; before any, it fails.
TEST(StudioPlan, CopyEntriesWithoutADiskNeedAnEarlierOne) {
  // outcomes holds the expected field 2 for CopyFile00 and CopyFile01, in that order.
  struct CopyCase {
    std::vector<std::string> copyLines;
    std::vector<const char*> outcomes;  // CopyFile00, CopyFile01
    int status;                         // 0: the update completes; 1: it fails
  };
  // In the first case, VOICE takes disk 1 from MOVIE and both copy. In the second, MOVIE comes
  // before any entry with a disk, so it fails and the entry after it is never reached.
  const CopyCase cases[] = {
      {{"CopyFile00=1:MOVIE", "CopyFile01=VOICE"}, {"copy", "copy"}, 0},
      {{"CopyFile00=MOVIE", "CopyFile01=1:VOICE"}, {"fails", "not-reached"}, 1},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ScratchDir scratch("qwstudio-test");
    ASSERT_EQ(0, mkdir((scratch / "game").c_str(), 0755));
    // The manifest has only CopyFile entries, so only the disk rule decides the outcome.
    std::vector<std::string> lines = {"[SETUP]",     "CompanyName=N", "GameTitle=T",
                                      "GameClass=C", "GameDir=D",     "[UPDATE]"};
    lines.insert(lines.end(), cases[i].copyLines.begin(), cases[i].copyLines.end());
    const std::string manifest = ProfileText(lines);
    WriteFileText(scratch / "UPDATE.INI", manifest);
    WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime}});
    WriteFileText(scratch / "game/SETUP.INI", ProfileText(kInstalledSetupLines));
    const ToolRun run = RunQwpack("plan " + Quote(scratch / "UPDATE.INI") + " --package " +
                                  Quote(scratch / "update.qw") + " --inst " +
                                  Quote(scratch / "game") + " --mode 0");
    ASSERT_EQ(cases[i].status, run.status) << "case " << i << "\n" << run.output;
    const auto planned = PlanRows(run.output);
    for (std::size_t k = 0; k < cases[i].outcomes.size(); ++k) {
      // "CopyFile0" plus k holds only for k below 10, which covers the two outcomes here.
      const std::string key = "CopyFile0" + std::to_string(k);
      ASSERT_EQ(1u, planned.count(key)) << "case " << i << "\n" << run.output;
      EXPECT_EQ(cases[i].outcomes[k], planned.at(key)[2]) << "case " << i << " " << key;
    }
  }
}

// 0: the update would complete; 1: it would not; 2: a folder that is not there, or input that
// cannot be read. Nothing is ever reported as written for an installation that is not there.
TEST(StudioPlan, ExitStatusSaysWhetherTheUpdateWouldComplete) {
  // manifestWithout has a default, so rows that give six values leave the manifest's SETUP section
  // whole.
  struct StatusCase {
    const char* manifest;  // below the scratch folder
    const char* inst;
    const char* data;  // empty: no --data
    std::vector<std::string> setupLines;  // the installed SETUP.INI; empty: none
    int status;
    const char* line;  // the start of an expected line
    const char* manifestWithout = "";  // a key left out of the manifest's section SETUP
  };
  // A regular file as --inst counts as no folder, the same as a missing path. Status 2 also covers
  // an unreadable manifest. A missing or broken installed SETUP.INI, or a manifest without
  // GameDir, gives status 1 with a "stop:" line.
  const StatusCase cases[] = {
      {"UPDATE.INI", "game", "save", kInstalledSetupLines, 0, "UpdateFile00\tplain\twritten"},
      {"UPDATE.INI", "nowhere", "save", kInstalledSetupLines, 2,
       "qwpack plan: --inst names no folder"},
      {"UPDATE.INI", "game", "nowhere", kInstalledSetupLines, 2,
       "qwpack plan: --data names no folder"},
      {"UPDATE.INI", "game/A.DAT", "", kInstalledSetupLines, 2,
       "qwpack plan: --inst names no folder"},
      {"MISSING.INI", "game", "", kInstalledSetupLines, 2, "qwpack plan: "},
      {"UPDATE.INI", "game", "", {}, 1, "stop: no SETUP.INI in the install folder"},
      {"UPDATE.INI", "game", "", InstalledSetup({"GameExe"}, {}), 1,
       "stop: installed SETUP.INI, GameExe: required key is missing or empty: the updater ends "
       "without a message"},
      {"UPDATE.INI", "game", "", kInstalledSetupLines, 1,
       "stop: the manifest lacks a required key: the updater shows \"SETUP : GameDir キーが存在し"
       "ません\" (caption INSTCMMN) and ends",
       "GameDir"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const StatusCase& c = cases[i];
    ScratchDir scratch("qwstudio-test");
    ASSERT_EQ(0, mkdir((scratch / "game").c_str(), 0755));
    ASSERT_EQ(0, mkdir((scratch / "save").c_str(), 0755));
    WriteFileText(scratch / "game/A.DAT", "old");
    // SetupWith appends an empty DataFolder key to kSetupLines. Every case starts from this before
    // an optional key is removed.
    std::vector<std::string> setup = SetupWith("DataFolder=");
    if (*c.manifestWithout != '\0') {
      const std::string key = std::string(c.manifestWithout) + "=";
      // Removes the line that starts with the key and '=', here the GameDir line of the last case.
      for (std::size_t k = 0; k < setup.size(); ++k) {
        if (setup[k].compare(0, key.size(), key) == 0) setup.erase(setup.begin() + k);
      }
    }
    // The manifest has one entry, A.DAT, matching the file already placed in the game folder.
    const std::string manifest = ProfileText(setup) + "[UPDATE]\r\nUpdateFile00=A.DAT\r\n";
    WriteFileText(scratch / "UPDATE.INI", manifest);
    WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime},
                                         {"A.DAT", ToBytes("new"), kMemberTime}});
    // An empty setupLines leaves the install folder with no SETUP.INI, which is the "no SETUP.INI"
    // case.
    if (!c.setupLines.empty()) WriteFileText(scratch / "game/SETUP.INI", ProfileText(c.setupLines));
    std::string arguments = "plan " + Quote(scratch / c.manifest) + " --package " +
                            Quote(scratch / "update.qw") + " --inst " + Quote(scratch / c.inst) +
                            " --mode 0";
    // An empty data field means the run gets no --data option at all.
    if (*c.data != '\0') arguments += " --data " + Quote(scratch / c.data);
    const ToolRun run = RunQwpack(arguments);
    EXPECT_EQ(c.status, run.status) << "case " << i << "\n" << run.output;
    EXPECT_NE(std::string::npos, ("\n" + run.output).find(std::string("\n") + c.line))
        << "case " << i << " expected a line starting " << c.line << "\n"
        << run.output;
    if (c.status != 0) {
      // The tab after "written" pins the match to the outcome column. Any run that would not
      // complete must report nothing as written.
      EXPECT_EQ(std::string::npos, run.output.find("\twritten\t")) << "case " << i << "\n"
                                                                   << run.output;
    }
    // A.DAT keeps its old text in every case, including the one whose plan says "written".
    EXPECT_EQ("old", ReadFileText(scratch / "game/A.DAT")) << "case " << i;
  }
}

// A packed member whose index entry promises one byte more than its stream decodes to: the
// updater's reader refuses it ("RESOURCE READ ERROR"), and the update stops there.
TEST(StudioPlan, AMemberThatDoesNotDecodeFails) {
  // B.DAT comes first in the manifest and is written. A.DAT is the member whose stored size is
  // raised by one, which the heading comment describes as packed.
  ScratchDir scratch("qwstudio-test");
  ASSERT_EQ(0, mkdir((scratch / "game").c_str(), 0755));
  WriteFileText(scratch / "game/SETUP.INI", ProfileText(kInstalledSetupLines));
  const std::string manifest = ProfileText(SetupWith("DataFolder=")) +
                               "[UPDATE]\r\nUpdateFile00=B.DAT\r\nUpdateFile01=A.DAT\r\n";
  WriteFileText(scratch / "UPDATE.INI", manifest);
  Bytes package;
  std::string error;
  ASSERT_TRUE(BuildPackage({{"UPDATE.INI", ToBytes(manifest), kMemberTime},
                            {"B.DAT", ToBytes("b"), kMemberTime},
                            {"A.DAT", ToBytes(Repeat('a', 4000)), kMemberTime, true}},
                           false, &package, &error))
      << error;
  // The index is not packed: the last "A.DAT" is the name that opens A.DAT's entry, and
  // memberSize lies 272 bytes into the entry, little-endian.
  const std::string text(package.begin(), package.end());
  // rfind looks for the last occurrence. The length-6 constructor keeps the trailing NUL, which a
  // plain literal would cut off. The NUL also excludes the "A.DAT" in the manifest text, which is
  // followed by CR LF.
  const std::size_t entry = text.rfind(std::string("A.DAT\0", 6));
  ASSERT_NE(std::string::npos, entry);
  // 4000 is 0x0FA0, so its two low bytes are 0xA0 and 0x0F. Adding one to the low byte gives 0xA1
  // with no carry, so the entry now promises 4001 bytes.
  ASSERT_EQ(4000u, package[entry + 272] | package[entry + 273] << 8);
  package[entry + 272] += 1;
  // The edited bytes are written directly, because WritePackage would build a fresh package.
  std::ofstream(scratch / "update.qw", std::ios::binary)
      .write(reinterpret_cast<const char*>(package.data()),
             static_cast<std::streamsize>(package.size()));

  const ToolRun run = RunQwpack("plan " + Quote(scratch / "UPDATE.INI") + " --package " +
                                Quote(scratch / "update.qw") + " --inst " +
                                Quote(scratch / "game") + " --mode 0");
  // Status 1 because the update would stop at A.DAT. The row before it is still reported as
  // written.
  EXPECT_EQ(1, run.status) << run.output;
  const auto lines = PlanRows(run.output);
  ASSERT_EQ(1u, lines.count("UpdateFile00")) << run.output;
  EXPECT_EQ("written", lines.at("UpdateFile00")[2]) << run.output;
  ASSERT_EQ(1u, lines.count("UpdateFile01")) << run.output;
  EXPECT_EQ("fails", lines.at("UpdateFile01")[2]) << run.output;
  // Field 4 of a plan row carries the message that explains a failure.
  EXPECT_NE(std::string::npos, lines.at("UpdateFile01")[4].find("RESOURCE READ ERROR"))
      << run.output;
}

// The manifest's names are code page 932, the file system's UTF-8: "\x83\x5C\x95\x5C" and
// "\xE3\x82\xBD\xE8\xA1\xA8" are the same two characters (both trail bytes of the first are a
// backslash's code). The install folder comes from the command line, already in UTF-8.
TEST(StudioPlan, FindsCodePage932NamesUnderTheirUtf8Spelling) {
  ScratchDir scratch("qwstudio-test");
  // The install folder's name is UTF-8 and holds a space. It reaches qwpack unchanged through
  // Quote.
  const std::string inst = scratch / "\xE3\x82\xBD\xE8\xA1\xA8 Game";
  ASSERT_EQ(0, mkdir(inst.c_str(), 0755));
  ASSERT_EQ(0, mkdir((inst + "/\xE3\x82\xBD\xE8\xA1\xA8").c_str(), 0755));
  WriteFileText(inst + "/\xE3\x82\xBD\xE8\xA1\xA8/\xE3\x82\xBD\xE8\xA1\xA8.DAT", "newer");
  WriteFileText(inst + "/SETUP.INI", ProfileText(kInstalledSetupLines));
  // The file on disk is newer than the member, so the 'u' entry keeps it. A match of the two
  // spellings shows up as "kept".
  StampFile(inst + "/\xE3\x82\xBD\xE8\xA1\xA8/\xE3\x82\xBD\xE8\xA1\xA8.DAT", kMemberTime + 1);
  // DataFolder and both paths are given in code page 932 bytes. UpdateFile01 names a file that
  // exists under no spelling, so 'o' passes it over.
  const std::string manifest =
      ProfileText({"[SETUP]", "CompanyName=N", "GameTitle=T", "GameClass=C", "GameDir=D",
                   "DataFolder=\x83\x5C\x95\x5C", "[UPDATE]", "UpdateFile00=u,\x83\x5C\x95\x5C.DAT",
                   "UpdateFile01=o,\x83\x5C.DAT"});
  WriteFileText(scratch / "UPDATE.INI", manifest);
  WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime},
                                       {"\x83\x5C\x95\x5C.DAT", ToBytes("member"), kMemberTime},
                                       {"\x83\x5C.DAT", ToBytes("member"), kMemberTime}});
  const ToolRun run =
      RunQwpack("plan " + Quote(scratch / "UPDATE.INI") + " --package " +
                Quote(scratch / "update.qw") + " --inst " + Quote(inst) + " --mode 0");
  ASSERT_EQ(0, run.status) << run.output;
  const auto lines = PlanRows(run.output);
  ASSERT_EQ(1u, lines.count("UpdateFile00")) << run.output;
  EXPECT_EQ("kept", lines.at("UpdateFile00")[2]) << run.output;
  // Shown in the terminal's encoding (UTF-8), never as the code page 932 bytes.
  EXPECT_EQ(inst + "\\\xE3\x82\xBD\xE8\xA1\xA8\\\xE3\x82\xBD\xE8\xA1\xA8.DAT",
            lines.at("UpdateFile00")[3]);
  ASSERT_EQ(1u, lines.count("UpdateFile01")) << run.output;
  EXPECT_EQ("passed-over", lines.at("UpdateFile01")[2]) << run.output;
}

// ---- make-updater

TEST(StudioMakeUpdater, RefusesWhatIsNoUpdaterOrNoPackageAndWritesNothing) {
  ScratchDir scratch("qwstudio-test");
  std::vector<std::string> lines = kSetupLines;
  lines.insert(lines.end(), {"[UPDATE]", "UpdateFile00=A.DAT"});
  const std::string manifest = ProfileText(lines);
  WriteFileText(scratch / "UPDATE.INI", manifest);
  // A sound update, so that what is refused is the stub.
  WritePackage(scratch / "update.qw", {{"UPDATE.INI", ToBytes(manifest), kMemberTime},
                                       {"A.DAT", ToBytes("a"), kMemberTime},
                                       {"AGREE.TXT", ToBytes("agree"), kMemberTime}});
  // This package has no UPDATE.INI member. It is the one case where a readable package is refused
  // with status 1.
  WritePackage(scratch / "nomanifest.qw", {{"A.DAT", ToBytes("a"), kMemberTime}});
  // The file starts with the two letters "MZ" but holds nothing more.
  WriteFileText(scratch / "MZ.exe", "MZ but nothing behind it");
  struct RefusalCase {
    std::string stub;
    std::string package;
    const char* message;
    int status;  // 2: an input that cannot be read; 1: an update that would stop
  };
  // A text file, a bare "MZ" file and the ELF qwpack binary are each refused as the stub. In the
  // fourth case, with the MZ stub and a manifest as the package, the expected message is the
  // package's, not the stub's.
  const RefusalCase cases[] = {
      {scratch / "UPDATE.INI", scratch / "update.qw", "not a Windows executable", 2},
      {scratch / "MZ.exe", scratch / "update.qw", "not a Windows executable", 2},
      {QWPACK_PATH, scratch / "update.qw", "not a Windows executable", 2},  // an ELF file
      {scratch / "MZ.exe", scratch / "UPDATE.INI", "not a readable package", 2},
      {scratch / "MZ.exe", scratch / "nomanifest.qw", "has no member UPDATE.INI", 1},
      {scratch / "absent.exe", scratch / "update.qw", "cannot open", 2},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const ToolRun run = RunQwpack("make-updater " + Quote(cases[i].stub) + " " +
                                  Quote(cases[i].package) + " " + Quote(scratch / "OUT.exe"));
    EXPECT_EQ(cases[i].status, run.status) << "case " << i << "\n" << run.output;
    EXPECT_NE(std::string::npos, run.output.find(cases[i].message)) << "case " << i << "\n"
                                                                    << run.output;
    // All cases share one scratch folder and one output path, so a write in any case would fail
    // every later one.
    EXPECT_FALSE(PathExists(scratch / "OUT.exe")) << "case " << i;
  }
}

// A package whose own manifest would stop the update: make-updater writes nothing and says why
// (status 1); with --force it goes on (to the stub, here no executable: status 2). create
// writes the package and warns on the same problems.
TEST(StudioMakeUpdater, RefusesAnUpdateThatWouldStopAndCreateWarns) {
  // Each case has one problem that would stop the update. problem is the text expected after the
  // "warning: " or "make-updater: " prefix.
  struct BrokenCase {
    std::vector<std::string> setupLines;
    std::string entry;  // UpdateFile00
    const char* problem;
  };
  const BrokenCase cases[] = {
      {kSetupLines, "DATA\\MISSING.DAT", "[UPDATE] UpdateFile00: names member MISSING.DAT"},
      {SetupWithout("GameDir"), "A.DAT", "[SETUP] GameDir: required key is missing"},
      {SetupWith("GameTitle=\xE6\x98\x9F"), "A.DAT", "[SETUP] GameTitle: text is UTF-8"},
      {SetupWith("AgreementTitle=TITLE.TXT"), "A.DAT", "[SETUP] AgreementTitle: names member"},
      {kSetupLines, "", "[UPDATE]: no UpdateFile00 and no CopyFile00"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ScratchDir scratch("qwstudio-test");
    std::vector<std::string> lines = cases[i].setupLines;
    lines.push_back("[UPDATE]");
    // An empty entry leaves [UPDATE] with no UpdateFile00, which is the last case.
    if (!cases[i].entry.empty()) lines.push_back("UpdateFile00=" + cases[i].entry);
    WriteFileText(scratch / "UPDATE.INI", ProfileText(lines));
    WriteFileText(scratch / "A.DAT", "a");
    WriteFileText(scratch / "AGREE.TXT", "agree");
    WriteFileText(scratch / "MZ.exe", "MZ but nothing behind it");
    // The members are passed as bare paths. AGREE.TXT is included so the AgreementTitle case lacks
    // only TITLE.TXT.
    const std::string members = " " + Quote(scratch / "UPDATE.INI") + " " +
                                Quote(scratch / "A.DAT") + " " + Quote(scratch / "AGREE.TXT");
    const ToolRun created = RunQwpack("create " + Quote(scratch / "p.qw") + members);
    // create still succeeds with status 0 and writes p.qw, warning on the same problem that
    // make-updater refuses.
    EXPECT_EQ(0, created.status) << "case " << i << "\n" << created.output;
    EXPECT_TRUE(PathExists(scratch / "p.qw")) << "case " << i;
    EXPECT_NE(std::string::npos,
              created.output.find(std::string("qwpack create: warning: ") + cases[i].problem))
        << "case " << i << "\n" << created.output;

    const std::string make = "make-updater " + Quote(scratch / "MZ.exe") + " " +
                             Quote(scratch / "p.qw") + " " + Quote(scratch / "OUT.exe");
    const ToolRun refused = RunQwpack(make);
    // Without --force, make-updater stops on the manifest's problem with status 1 and says nothing
    // was written.
    EXPECT_EQ(1, refused.status) << "case " << i << "\n" << refused.output;
    EXPECT_NE(std::string::npos,
              refused.output.find(std::string("qwpack make-updater: ") + cases[i].problem))
        << "case " << i << "\n" << refused.output;
    EXPECT_NE(std::string::npos, refused.output.find("nothing written")) << refused.output;
    // With --force the manifest check is passed over. The bare "MZ" stub is then refused with
    // status 2, so OUT.exe still does not appear.
    const ToolRun forced = RunQwpack(make + " --force");
    EXPECT_EQ(2, forced.status) << "case " << i << "\n" << forced.output;
    EXPECT_NE(std::string::npos, forced.output.find("not a Windows executable")) << forced.output;
    EXPECT_FALSE(PathExists(scratch / "OUT.exe")) << "case " << i;
  }
  // The control: a sound package gets no warning, and passes to the stub.
  ScratchDir scratch("qwstudio-test");
  // The control manifest names no AgreementText, so a package without AGREE.TXT is sound here.
  const std::string manifest = ProfileText({"[SETUP]", "CompanyName=N", "GameTitle=T",
                                            "GameClass=C", "GameDir=D", "[UPDATE]",
                                            "UpdateFile00=A.DAT"});
  WriteFileText(scratch / "UPDATE.INI", manifest);
  WriteFileText(scratch / "A.DAT", "a");
  WriteFileText(scratch / "MZ.exe", "MZ but nothing behind it");
  const ToolRun created = RunQwpack("create " + Quote(scratch / "p.qw") + " " +
                                    Quote(scratch / "UPDATE.INI") + " " + Quote(scratch / "A.DAT"));
  EXPECT_EQ(0, created.status) << created.output;
  // A sound package gives create no output at all, not even an empty warning line.
  EXPECT_EQ("", created.output);
  const ToolRun made = RunQwpack("make-updater " + Quote(scratch / "MZ.exe") + " " +
                                 Quote(scratch / "p.qw") + " " + Quote(scratch / "OUT.exe"));
  // The only refusal left is the stub's, which shows the package passed.
  EXPECT_EQ(2, made.status) << made.output;
  EXPECT_NE(std::string::npos, made.output.find("not a Windows executable")) << made.output;
}

// ---- progress

// The command's output when its stdout and stderr are a terminal (a pseudo terminal here).
std::string RunOnTerminal(const std::vector<std::string>& arguments) {
  // forkpty makes the pseudo terminal the child's standard input, output and error, and gives the
  // parent its other end.
  int terminal = -1;
  const pid_t child = forkpty(&terminal, nullptr, nullptr, nullptr);
  if (child == 0) {
    std::vector<char*> argv;
    // execv wants non-const char*, so the path and each argument are copied into strings whose
    // buffers can be handed over. The program path also serves as argv[0].
    static std::string program = QWPACK_PATH;
    argv.push_back(&program[0]);
    std::vector<std::string> copies = arguments;
    for (std::string& argument : copies) argv.push_back(&argument[0]);
    argv.push_back(nullptr);
    execv(program.c_str(), argv.data());
    // If execv returns, _exit ends the child at once, without running the parent's exit handlers
    // or test framework teardown.
    _exit(127);
  }
  std::string output;
  char chunk[4096];
  ssize_t got;
  // The reads go on until the terminal reports no more data, which once the child has exited and
  // closed its side ends in 0 or an error. The exit status is collected but not returned.
  while ((got = read(terminal, chunk, sizeof chunk)) > 0)
    output.append(chunk, static_cast<std::size_t>(got));
  close(terminal);
  int status = 0;
  waitpid(child, &status, 0);
  return output;
}

// The bar needs both a terminal and a large input. Each other pairing must print nothing.
TEST(StudioProgress, DrawsABarOnATerminalOnlyForLargeInputs) {
  ScratchDir scratch("qwstudio-test");
  // 6u << 20 is 6,291,456 bytes, which the tool reports as "6.0 / 6.0 MB" once done.
  std::string large(6u << 20, '\0');
  // Each byte is computed from its index by a fixed formula, so the input is not all zeros.
  for (std::size_t i = 0; i < large.size(); ++i)
    large[i] = static_cast<char>((i * 2654435761u) >> 13);
  WriteFileText(scratch / "BIG.DAT", large);
  WriteFileText(scratch / "SMALL.DAT", "small");
  struct ProgressCase {
    const char* member;
    bool terminal;
    bool bar;
  };
  // A large input on a terminal draws a bar. The same input piped, or a small input on a terminal,
  // prints nothing.
  const ProgressCase cases[] = {
      {"BIG.DAT", true, true}, {"BIG.DAT", false, false}, {"SMALL.DAT", true, false}};
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const std::string out = scratch / ("out" + std::to_string(i) + ".qw");
    const std::string member = scratch / cases[i].member;
    std::string output;
    if (cases[i].terminal) {
      output = RunOnTerminal({"create", out, "--compress-all", member});
    } else {
      // RunQwpack does not give the tool a terminal, which is the piped case.
      output = RunQwpack("create " + Quote(out) + " --compress-all " + Quote(member)).output;
    }
    EXPECT_TRUE(PathExists(out)) << "case " << i << ": " << output;
    if (cases[i].bar) {
      EXPECT_NE(std::string::npos, output.find("packing [")) << "case " << i << ": " << output;
      EXPECT_NE(std::string::npos, output.find("6.0 / 6.0 MB")) << "case " << i << ": " << output;
    } else {
      // In the cases without a bar the output must be empty, so there can be no stray progress
      // text either.
      EXPECT_EQ("", output) << "case " << i;
    }
  }
  // A create that fails after packing (its output folder does not exist) leaves the bar short.
  const std::string output = RunOnTerminal(
      {"create", scratch / "absent/out.qw", "--compress-all", scratch / "BIG.DAT"});
  // The output folder does not exist. The bar starts, the error follows, and neither the final
  // total nor a full bar is ever drawn.
  EXPECT_NE(std::string::npos, output.find("packing [")) << output;
  EXPECT_NE(std::string::npos, output.find("cannot create")) << output;
  EXPECT_EQ(std::string::npos, output.find("6.0 / 6.0 MB")) << output;
  EXPECT_EQ(std::string::npos, output.find("[##############################]")) << output;
}

}  // namespace
