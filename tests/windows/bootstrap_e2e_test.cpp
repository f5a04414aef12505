// Runs of the real UPDATE.exe, from its embedded package to its exit: the manifest extracted
// into a folder of the run's own under the temp folder, and nothing left behind.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstring>
#include <iterator>
#include <map>
#include <string>
#include <vector>

#include "app/bootstrap.h"
#include "app/updater_state.h"
#include "package/package_format.h"
#include "tests/support/message_box_capture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_updater.h"
#include "tests/support/updater_process.h"
#include "tests/support/updater_texts.h"
#include "tools/packer/package_writer.h"
#include "tools/pe/import_names.h"
#include "win32/handles.h"

namespace {

// Every member gets this same time, so a test can compare the extracted file's last-write time
// against the time the package itself records for the member.
constexpr std::uint64_t kMemberTime = 134405892000000000;  // 2026-12-01 09:00 UTC

// Where the bootstrap has ended: the installation check's first read of the manifest.
const std::vector<std::string> kBootstrapEnd = {"GetPrivateProfileStringA"};
// Counted from 0, as PausedStringArgument counts: lpAppName 0, lpKeyName 1, lpDefault 2,
// lpReturnedString 3, nSize 4, lpFileName 5.
constexpr int kProfileFileArgument = 5;  // GetPrivateProfileStringA's lpFileName

// A manifest whose UPDATE section names DATA.BIN, which is the other member ManifestPackage packs
// beside it.
const char kManifestText[] =
    "[SETUP]\r\nCompanyName=NORVALE Test\r\nGameTitle=\xE8\xA9\xA6\xE9\xA8\x93\r\n"
    "GameClass=QwTestGame\r\nGameDir=Bootstrap\r\n\r\n[UPDATE]\r\nUpdateFile00=DATA.BIN\r\n";


// Builds one package member from text. Every member carries kMemberTime, and compress chooses
// between a packed and a stored member.
PackageMemberInput Member(const char* name, const std::string& text, bool compress) {
  PackageMemberInput member;
  member.name = name;
  member.bytes = ToBytes(text);
  member.lastWriteTime = kMemberTime;
  member.compress = compress;
  return member;
}

// A manifest and one data member; the manifest packed or stored, the index likewise.
std::vector<std::uint8_t> ManifestPackage(bool compressManifest, bool compressIndex) {
  // DATA.BIN is always stored. It is 300 bytes of 'x'. The manifest comes second in the member
  // list, and compressIndex is handed to BuildTestPackage for the index.
  return BuildTestPackage({Member("DATA.BIN", std::string(300, 'x'), false),
                           Member("UPDATE.INI", kManifestText, compressManifest)},
                          compressIndex);
}

// The header is copied out byte by byte rather than read through a cast, so the vector's alignment
// does not matter. The package must be at least sizeof(PackageHeader) bytes long. Only the
// ManifestPackage results are passed here.
PackageHeader HeaderOf(const std::vector<std::uint8_t>& package) {
  PackageHeader header{};
  std::memcpy(&header, package.data(), sizeof header);
  return header;
}

// Overwrites the package's leading header bytes in place, leaving the index and member data as
// built, so only the edited header fields change.
void SetHeader(std::vector<std::uint8_t>* package, const PackageHeader& header) {
  std::memcpy(package->data(), &header, sizeof header);
}

// "UPD" and eight hex digits followed by a backslash: a run's own folder in a ListTree.
bool IsRunFolderEntry(const std::string& entry) {
  // 12 = "UPD" (3) + eight hex digits (8) + the trailing backslash that ListTree gives a folder.
  // For example, "UPD0000ABCD\" passes, while "UPD0000ABCD\UPDATE.INI" fails on its size.
  if (entry.size() != 12 || entry.compare(0, 3, "UPD") != 0 || entry.back() != '\\') return false;
  // Positions 3 through 10 are the eight digits. The prefix before them and the backslash after
  // them were already checked.
  for (size_t i = 3; i < 11; ++i) {
    // The cast keeps a byte above 0x7F from reaching isxdigit as a negative value, which the C
    // library does not accept.
    if (!std::isxdigit(static_cast<unsigned char>(entry[i]))) return false;
  }
  return true;
}

// The temp folder's entries that are not in planted: exactly one run folder holding exactly
// UPDATE.INI. Returns the run folder's name (with its backslash), or empty after a failure.
std::string OwnManifestFolder(const std::string& temp, const std::vector<std::string>& planted) {
  // Collects the entries that lie under no planted name. A planted folder's own contents are left
  // out as well, because the match is by prefix.
  std::vector<std::string> own;
  for (const std::string& entry : ListTree(temp)) {
    bool isPlanted = false;
    // A prefix match: planted "UPDATE.INI" also hides "UPDATE.INI\NOTE.TXT". This lets one planted
    // name cover both a file and a folder with contents.
    for (const std::string& p : planted) isPlanted = isPlanted || entry.compare(0, p.size(), p) == 0;
    if (!isPlanted) own.push_back(entry);
  }
  // ListTree lists a folder before what it holds, so the only accepted result is, for example,
  // {"UPD0000ABCD\", "UPD0000ABCD\UPDATE.INI"}. A third entry, a missing manifest, or any other
  // folder name fails.
  if (own.size() != 2 || !IsRunFolderEntry(own[0]) || own[1] != own[0] + "UPDATE.INI") {
    // A non-fatal failure, so callers decide for themselves by checking for the empty result.
    ADD_FAILURE() << "expected one run folder holding UPDATE.INI: " << Describe(ListTree(temp));
    return {};
  }
  return own[0];
}

// Takes a run that got past the bootstrap to its exit: message boxes get OK, and a wizard (when
// the prefix holds an installation the manifest names) is cancelled. The run's exit code.
int FinishRun(UpdaterProcess& run) {
  // Message boxes met on the way get IDOK, because no answers are queued and no answerer is set.
  // The returned bool is ignored: whether the wizard appeared or the child exited, the next two
  // lines handle both.
  run.WaitUntil([&run] { return run.wizard() != nullptr; }, "the exit or the wizard");
  // Command posts WM_COMMAND whatever the button's state, so the cancel reaches the wizard even if
  // its button is disabled.
  if (run.wizard()) run.Command(IDCANCEL);
  // Waits until the child exits and returns its exit code.
  return run.WaitForExit();
}

// Each test gets its own scratch folder. Its "temp" subfolder becomes the child's TEMP and TMP, so
// the tests can list exactly what a run leaves there.
class BootstrapRun : public ::testing::Test {
 protected:
  // The child's temp folder must exist before any run. Failing the assertion here ends the test
  // before it starts a child.
  void SetUp() override { ASSERT_TRUE(MakeFolder(temp_)); }

  // With pause set, the child stops at its first GetPrivateProfileStringA call, which is where the
  // bootstrap has finished and the manifest is in place.
  RunOptions Options(bool pause) const {
    RunOptions options;
    options.tempFolder = temp_;
    if (pause) options.pauseAt = kBootstrapEnd;
    return options;
  }

  // work_ must stay declared before temp_. Members are initialized in declaration order, and temp_
  // is built from work_.Join.
  ScratchFolder work_{"bootstrap"};
  const std::string temp_ = work_.Join("temp");
};

TEST_F(BootstrapRun, ExtractsTheManifestIntoAFolderOfItsOwnAndRemovesBothAtTheExit) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> package;
  } cases[] = {
      {"the built package", BuiltPackage()},
      {"stored manifest, stored index", ManifestPackage(false, false)},
      {"packed manifest, packed index", ManifestPackage(true, true)},
  };
  // Each case must end with temp_ empty. OwnManifestFolder in the next case expects to find that
  // run's folder and nothing else.
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    PackageMemberCopy manifest;
    // The expected bytes and time are read out of the package itself, so one comparison covers a
    // stored manifest and a packed one alike.
    ASSERT_TRUE(ReadPackageMember(cases[i].package, "UPDATE.INI", &manifest));
    ScratchFolder folder{"case"};
    // Writes an UPDATE.exe that carries this package into a folder of the case's own. The path
    // comes back empty if that fails.
    const std::string exe = MakeTestUpdater(folder.path(), cases[i].package);
    ASSERT_FALSE(exe.empty());

    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, Options(true)));
    // An empty name means the child ended or timed out before it reached the manifest read.
    ASSERT_FALSE(run.WaitForPause().empty()) << run.Describe();
    EXPECT_TRUE(run.boxes().empty()) << run.Describe();
    const std::string own = OwnManifestFolder(temp_, {});
    ASSERT_FALSE(own.empty());
    const std::string extracted = JoinPath(temp_, own + "UPDATE.INI");
    // The file the installation check reads is exactly the copy in the run's own folder.
    EXPECT_EQ(extracted, run.PausedStringArgument(kProfileFileArgument));
    std::vector<std::uint8_t> bytes;
    ASSERT_TRUE(ReadBytes(extracted, &bytes));
    EXPECT_EQ(manifest.bytes, bytes);
    EXPECT_EQ(manifest.lastWriteTime, LastWriteTime(extracted));
    // The extracted copy must not be read-only, since it has to be deleted at the exit.
    EXPECT_EQ(0u, Attributes(extracted) & FILE_ATTRIBUTE_READONLY);

    // Drops the pause, so the run goes on to its end unpaused.
    run.Resume();
    EXPECT_EQ(0, FinishRun(run)) << run.Describe();
    // Both the run folder and the manifest inside it must be gone once the child has exited.
    EXPECT_EQ(std::vector<std::string>{}, ListTree(temp_));
  }
}

// The run folders standing directly in folder.
std::vector<std::string> RunFolders(const std::string& folder) {
  // Only top-level entries can pass IsRunFolderEntry. A nested entry is longer than 12 bytes or
  // does not start with "UPD".
  std::vector<std::string> found;
  for (const std::string& entry : ListTree(folder)) {
    if (IsRunFolderEntry(entry)) found.push_back(entry);
  }
  return found;
}

TEST(BootstrapRunInTheUsersTemp, LeavesNoFolderBehindInTheInheritedTempFolder) {
  // The real user temp folder may already hold run folders from elsewhere. The test therefore
  // compares snapshots instead of expecting an empty folder.
  const std::string temp = ProcessTempFolder();
  const std::vector<std::string> before = RunFolders(temp);
  ScratchFolder folder{"inherited"};
  const std::string exe = MakeTestUpdater(folder.path(), BuiltPackage());
  ASSERT_FALSE(exe.empty());
  RunOptions options;
  // tempFolder is left empty, so the child inherits TEMP and TMP from the test process.
  options.pauseAt = kBootstrapEnd;

  UpdaterProcess run;
  ASSERT_TRUE(run.Start(exe, options));
  ASSERT_FALSE(run.WaitForPause().empty()) << run.Describe();
  const std::string manifest = run.PausedStringArgument(kProfileFileArgument);
  // Checks that the manifest path lies under the inherited temp folder.
  EXPECT_EQ(temp, manifest.substr(0, temp.size())) << manifest;
  EXPECT_TRUE(IsFile(manifest)) << manifest;
  run.Resume();
  EXPECT_EQ(0, FinishRun(run)) << run.Describe();
  // The same run folders as before this run, so this run removed its own.
  EXPECT_EQ(before, RunFolders(temp));
  // The manifest file itself no longer exists after the exit.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(manifest));
}

TEST_F(BootstrapRun, EndsSilentlyWithoutAPackage) {
  const struct {
    const char* label;
    bool withResource;
  } cases[] = {
      {"no resource UPDATE/102", false},
      {"an empty resource UPDATE/102", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    ScratchFolder folder{"case"};
    // Two shapes of "no package": a resource UPDATE/102 that is present but empty, and no such
    // resource at all.
    const std::string exe = cases[i].withResource ? MakeTestUpdater(folder.path(), {})
                                                  : MakeTestUpdaterWithoutPackage(folder.path());
    ASSERT_FALSE(exe.empty());
    std::vector<std::uint8_t> resource;
    if (cases[i].withResource) {
      // Confirms that the built exe really has the shape the case names, before the child is
      // judged on it.
      ASSERT_TRUE(ReadPackageResource(exe, &resource));
      ASSERT_TRUE(resource.empty());
    } else {
      ASSERT_FALSE(ReadPackageResource(exe, &resource));
    }

    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, Options(false)));
    // Exit code 0 with no windows, boxes included: a missing package is not reported to the
    // player.
    EXPECT_EQ(0, run.WaitForExit()) << run.Describe();
    EXPECT_TRUE(run.windows().empty()) << run.Describe();
    EXPECT_EQ(std::vector<std::string>{}, ListTree(temp_));
    // Nothing is written next to the exe either.
    EXPECT_EQ(std::vector<std::string>{"UPDATE.exe"}, ListTree(folder.path()));
  }
}

TEST_F(BootstrapRun, ReportsAPackageWhoseIndexCannotBeLoaded) {
  const std::vector<std::uint8_t> packed = ManifestPackage(true, true);
  const std::vector<std::uint8_t> stored = ManifestPackage(false, false);
  const PackageHeader packedHeader = HeaderOf(packed);
  const PackageHeader storedHeader = HeaderOf(stored);

  // Keeps the header and member data, plus only the first 6 bytes of the packed index.
  std::vector<std::uint8_t> cutStream(packed.begin(), packed.begin() + packedHeader.indexOffset + 6);
  std::vector<std::uint8_t> noisyStream = packed;
  // Every byte from the index offset to the end is overwritten with 0xFF, so the packed index
  // stream cannot be decoded.
  for (size_t i = packedHeader.indexOffset; i < noisyStream.size(); ++i) noisyStream[i] = 0xFF;
  std::vector<std::uint8_t> shortIndex = stored;
  // Drops the package's last byte.
  shortIndex.resize(shortIndex.size() - 1);
  std::vector<std::uint8_t> indexOutside = stored;
  PackageHeader outside = storedHeader;
  // The header points 16 bytes past the package's end.
  outside.indexOffset = static_cast<std::uint32_t>(stored.size()) + 16;
  SetHeader(&indexOutside, outside);
  std::vector<std::uint8_t> moreEntries = stored;
  PackageHeader more = storedHeader;
  // The header claims one more entry than the index holds.
  more.entryCount += 1;
  SetHeader(&moreEntries, more);

  const struct {
    const char* label;
    std::vector<std::uint8_t> package;
  } cases[] = {
      {"packed index cut short", cutStream},
      {"packed index of 0xFF bytes", noisyStream},
      {"plain index one byte short", shortIndex},
      {"index offset behind the end", indexOutside},
      {"one entry more than the index holds", moreEntries},
      {"shorter than a header", {'Q', 'W', '2', 0, 1}},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    ScratchFolder folder{"case"};
    const std::string exe = MakeTestUpdater(folder.path(), cases[i].package);
    ASSERT_FALSE(exe.empty());

    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, Options(false)));
    // Even after the error box, the exit code is 0. The box is answered with IDOK by default.
    EXPECT_EQ(0, run.WaitForExit()) << run.Describe();
    ASSERT_EQ(1u, run.boxes().size()) << run.Describe();
    const CapturedBox& box = run.boxes()[0];
    EXPECT_EQ(kPackageReadError, box.text);
    // The caption is the plain "UPDATE" rather than kCaption, because the manifest that names the
    // game has not been read at this point.
    EXPECT_EQ("UPDATE", box.caption);
    EXPECT_TRUE(box.hasIcon);
    EXPECT_FALSE(box.hasCancel);
    // No owner, because the box appears before any window of the run exists.
    EXPECT_EQ(nullptr, box.owner);
    // A package that cannot be read leaves nothing behind in the temp folder.
    EXPECT_EQ(std::vector<std::string>{}, ListTree(temp_));
  }
}

// "UPDATE.IN" is one letter short, and README.TXT holds manifest text. Both must be missed, so the
// member is found by its exact name and not by its content.
TEST_F(BootstrapRun, ReportsAPackageWithoutTheManifest) {
  const struct {
    const char* label;
    std::vector<std::uint8_t> package;
  } cases[] = {
      {"other members only", BuildTestPackage({Member("UPDATE.IN", "x", false),
                                               Member("README.TXT", kManifestText, true)},
                                              true)},
      {"no members", BuildTestPackage({}, false)},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    ScratchFolder folder{"case"};
    const std::string exe = MakeTestUpdater(folder.path(), cases[i].package);
    ASSERT_FALSE(exe.empty());

    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, Options(false)));
    EXPECT_EQ(0, run.WaitForExit()) << run.Describe();
    ASSERT_EQ(1u, run.boxes().size()) << run.Describe();
    EXPECT_EQ(kMissingMember, run.boxes()[0].text);
    EXPECT_EQ("UPDATE", run.boxes()[0].caption);
    EXPECT_TRUE(run.boxes()[0].hasIcon);
    EXPECT_EQ(std::vector<std::string>{}, ListTree(temp_));
  }
}

TEST_F(BootstrapRun, LeavesWhatAlreadyStandsInTheTempFolderAlone) {
  const std::string planted = JoinPath(temp_, "UPDATE.INI");
  const std::string plantedText = "[SETUP]\r\nCompanyName=planted\r\n";
  const struct {
    const char* label;
    bool asFolder;
  } cases[] = {
      {"a read-only file UPDATE.INI", false},
      {"a folder UPDATE.INI holding a file", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    std::vector<std::string> plantedTree;
    std::string plantedFile = planted;
    if (cases[i].asFolder) {
      ASSERT_TRUE(MakeFolder(planted));
      plantedFile = JoinPath(planted, "NOTE.TXT");
      plantedTree = {"UPDATE.INI\\", "UPDATE.INI\\NOTE.TXT"};
    } else {
      plantedTree = {"UPDATE.INI"};
    }
    ASSERT_TRUE(WriteText(plantedFile, plantedText));
    // A read-only planted file also shows that the run neither overwrites nor deletes it.
    ASSERT_TRUE(SetFileAttributesA(plantedFile.c_str(), FILE_ATTRIBUTE_READONLY));
    // The planted file's time and attributes are recorded so that they can be compared after the
    // run.
    const std::uint64_t plantedTime = LastWriteTime(plantedFile);
    const DWORD plantedAttributes = Attributes(plantedFile);

    ScratchFolder folder{"case"};
    const std::string exe = MakeTestUpdater(folder.path(), ManifestPackage(true, true));
    ASSERT_FALSE(exe.empty());
    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, Options(true)));
    ASSERT_FALSE(run.WaitForPause().empty()) << run.Describe();
    EXPECT_TRUE(run.boxes().empty()) << run.Describe();
    // Passing "UPDATE.INI" as planted hides both planted shapes, so the run's own folder is still
    // found beside them.
    EXPECT_FALSE(OwnManifestFolder(temp_, {"UPDATE.INI"}).empty());
    run.Resume();
    EXPECT_EQ(0, FinishRun(run)) << run.Describe();

    // Only the planted entries remain, unchanged, after the run removes its own folder.
    EXPECT_EQ(plantedTree, ListTree(temp_));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadBytes(plantedFile, &bytes));
    EXPECT_EQ(ToBytes(plantedText), bytes);
    EXPECT_EQ(plantedTime, LastWriteTime(plantedFile));
    EXPECT_EQ(plantedAttributes, Attributes(plantedFile));
    EXPECT_TRUE(plantedAttributes & FILE_ATTRIBUTE_READONLY);
    // Clears the temp folder so the next case starts empty.
    RemoveTree(planted);
  }
}

TEST_F(BootstrapRun, EndsWithAMessageWhenNoFolderOfItsOwnFitsTheTempFolder) {
  // A temp folder of 240 bytes with its backslash: room for the run's folder (+11 bytes) but
  // not for UPDATE.INI inside it with the two NULs of a joined path.
  std::string deep = temp_;
  // Nests folders under temp_ until the path is 239 bytes long. This assumes temp_ is shorter than
  // that.
  while (deep.size() < 239) {
    // JoinPath adds one backslash, so a name of room bytes brings the size to exactly 239. For
    // example, at size 183: room = 55, and 183 + 1 + 55 = 239.
    const size_t room = 239 - deep.size() - 1;  // for the next name, after its backslash
    // Folders are made 40 bytes long while the remaining room exceeds 80. The final folder takes
    // the rest, so no folder name is too short or too long.
    deep = JoinPath(deep, std::string(room > 80 ? 40 : room, 'd'));
    ASSERT_TRUE(MakeFolder(deep)) << deep;
  }
  // 239 bytes, or 240 with the backslash that the comment above counts.
  ASSERT_EQ(239u, deep.size());
  const struct {
    const char* label;
    std::string temp;
  } cases[] = {
      {"a temp folder that does not exist", JoinPath(temp_, "missing")},
      {"a temp folder of 300 bytes", JoinPath(temp_, std::string(300, 'm'))},
      {"no room for UPDATE.INI in the run's folder", deep},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    ScratchFolder folder{"case"};
    const std::string exe = MakeTestUpdater(folder.path(), ManifestPackage(true, true));
    ASSERT_FALSE(exe.empty());
    RunOptions options = Options(false);
    options.tempFolder = cases[i].temp;

    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, options));
    // The failure is reported by a box, not by the exit code, which stays 0.
    EXPECT_EQ(0, run.WaitForExit()) << run.Describe();
    ASSERT_EQ(1u, run.boxes().size()) << run.Describe();
    EXPECT_EQ(kTempFolderError, run.boxes()[0].text);
    EXPECT_EQ("UPDATE", run.boxes()[0].caption);
    EXPECT_TRUE(run.boxes()[0].hasIcon);
    // Nothing was made inside the deep folder. In the other cases it stays empty as well.
    EXPECT_EQ(std::vector<std::string>{}, ListTree(deep));
  }
}

TEST_F(BootstrapRun, ASecondRunLeavesTheFirstRunsManifestAlone) {
  const std::vector<std::uint8_t> package = ManifestPackage(true, true);
  ScratchFolder firstFolder{"first"};
  ScratchFolder secondFolder{"second"};
  const std::string firstExe = MakeTestUpdater(firstFolder.path(), package);
  const std::string secondExe = MakeTestUpdater(secondFolder.path(), package);
  ASSERT_FALSE(firstExe.empty());
  ASSERT_FALSE(secondExe.empty());

  UpdaterProcess first;
  // The first run is held still at its manifest read, with its folder and manifest in place.
  ASSERT_TRUE(first.Start(firstExe, Options(true)));
  ASSERT_FALSE(first.WaitForPause().empty()) << first.Describe();
  const std::string own = OwnManifestFolder(temp_, {});
  ASSERT_FALSE(own.empty());
  const std::string manifest = JoinPath(temp_, own + "UPDATE.INI");
  std::vector<std::uint8_t> before;
  ASSERT_TRUE(ReadBytes(manifest, &before));
  const std::uint64_t timeBefore = LastWriteTime(manifest);
  // Snapshots the temp folder, the manifest's bytes and its time, for comparison after the second
  // run.
  const std::vector<std::string> treeBefore = ListTree(temp_);

  UpdaterProcess second;
  // The second run is not paused, so it goes through its whole run while the first one stands
  // still.
  ASSERT_TRUE(second.Start(secondExe, Options(false)));
  EXPECT_EQ(0, FinishRun(second)) << second.Describe();

  // The second run removed only its own folder. The first run's folder and manifest are untouched.
  EXPECT_EQ(treeBefore, ListTree(temp_));
  std::vector<std::uint8_t> after;
  EXPECT_TRUE(ReadBytes(manifest, &after));
  EXPECT_EQ(before, after);
  EXPECT_EQ(timeBefore, LastWriteTime(manifest));

  // The first run then finishes and cleans up its own folder.
  first.Resume();
  EXPECT_EQ(0, FinishRun(first)) << first.Describe();
  EXPECT_EQ(std::vector<std::string>{}, ListTree(temp_));
}

TEST_F(BootstrapRun, TakesAnotherFolderWhenItsFolderNameIsTaken) {
  const struct {
    const char* label;
    bool asFolder;
  } cases[] = {
      {"a file of that name", false},
      {"a folder of that name holding UPDATE.INI", true},
  };
  for (size_t i = 0; i < std::size(cases); ++i) {
    SCOPED_TRACE(testing::Message() << "case " << i << ": " << cases[i].label);
    ScratchFolder folder{"case"};
    const std::string exe = MakeTestUpdater(folder.path(), ManifestPackage(true, true));
    ASSERT_FALSE(exe.empty());
    RunOptions options = Options(true);
    // Stops the child before it creates its folder, at the first CreateDirectoryA call. That comes
    // before the manifest read.
    options.pauseAt.push_back("CreateDirectoryA");

    UpdaterProcess run;
    ASSERT_TRUE(run.Start(exe, options));
    ASSERT_EQ("CreateDirectoryA", run.WaitForPause()) << run.Describe();
    // CreateDirectoryA's first argument, lpPathName: the folder the run is about to create.
    const std::string taken = run.PausedStringArgument(0);
    ASSERT_EQ(JoinPath(temp_, ""), taken.substr(0, temp_.size() + 1)) << taken;
    const std::string name = taken.substr(temp_.size() + 1);
    ASSERT_TRUE(IsRunFolderEntry(name + "\\")) << taken;
    // The chosen name is occupied now, while the child stands still, so that its CreateDirectoryA
    // meets it.
    std::string plantedFile = taken;
    std::vector<std::string> plantedTree = {name};
    if (cases[i].asFolder) {
      ASSERT_TRUE(MakeFolder(taken));
      plantedFile = JoinPath(taken, "UPDATE.INI");
      plantedTree = {name + "\\", name + "\\UPDATE.INI"};
    }
    ASSERT_TRUE(WriteText(plantedFile, "planted"));

    // CreateDirectoryA will not stop the child again, so any retry runs on. The
    // GetPrivateProfileStringA pause is kept.
    run.Resume(true);
    ASSERT_FALSE(run.WaitForPause().empty()) << run.Describe();
    EXPECT_TRUE(run.boxes().empty()) << run.Describe();
    // The run settled on a folder other than the occupied one.
    EXPECT_NE(name + "\\", OwnManifestFolder(temp_, {name}));
    run.Resume();
    EXPECT_EQ(0, FinishRun(run)) << run.Describe();

    // Only the planted entries remain, with the planted bytes intact.
    EXPECT_EQ(plantedTree, ListTree(temp_));
    std::vector<std::uint8_t> bytes;
    EXPECT_TRUE(ReadBytes(plantedFile, &bytes));
    EXPECT_EQ(ToBytes("planted"), bytes);
    // Clears the planted entry so the next case starts with an empty temp folder.
    RemoveTree(taken);
  }
}

// In process: the exit's clean-up over a manifest folder made here.
TEST(RemoveTempManifest, ReleasesTheIndexAndRemovesTheManifestAndItsFolderOnlyOnce) {
  // This runs RemoveTempManifest inside the test process, on a folder and global state set up here
  // rather than by a child.
  ScratchFolder work{"remove"};
  const std::string folder = work.Join("UPD0000ABCD");
  const std::string manifest = JoinPath(folder, "UPDATE.INI");
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(WriteText(manifest, kManifestText));
  // Starts from cleared global state so that no earlier test's paths or index are used.
  ResetUpdaterState();
  // Fills the global path buffers with the folder and manifest made above.
  lstrcpyA(g_updater.tempManifestFolder, folder.c_str());
  lstrcpyA(g_updater.tempManifestPath, manifest.c_str());
  // A GlobalAlloc block, so that RemoveTempManifest can release it and clear the pointer.
  g_updater.packageIndex = static_cast<PackageIndex*>(GlobalAlloc(GMEM_FIXED, kPackageHeaderSize));
  ASSERT_NE(nullptr, g_updater.packageIndex);

  // Collects any message boxes shown in this process instead of letting them appear.
  MessageBoxCapture capture;
  RemoveTempManifest();
  EXPECT_EQ(nullptr, g_updater.packageIndex);
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(folder));

  // What stands at those paths afterwards belongs to someone else: a second call leaves it.
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(WriteText(manifest, "another run's"));
  // The first call has evidently forgotten the paths. A second call therefore leaves the new
  // folder and file where they are.
  RemoveTempManifest();
  EXPECT_TRUE(IsFile(manifest));
  EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
  // Clears the global state so later in-process tests start clean.
  ResetUpdaterState();
}

TEST(RemoveTempManifest, KeepsItsFolderWhenSomethingElseWasPutInIt) {
  ScratchFolder work{"remove"};
  const std::string folder = work.Join("UPD0000ABCE");
  const std::string other = JoinPath(folder, "OTHER.TXT");
  ASSERT_TRUE(MakeFolder(folder));
  ASSERT_TRUE(WriteText(JoinPath(folder, "UPDATE.INI"), kManifestText));
  ASSERT_TRUE(WriteText(other, "not the updater's"));
  ResetUpdaterState();
  lstrcpyA(g_updater.tempManifestFolder, folder.c_str());
  lstrcpyA(g_updater.tempManifestPath, JoinPath(folder, "UPDATE.INI").c_str());

  RemoveTempManifest();
  // The manifest is removed. The folder stays because OTHER.TXT is still inside it.
  EXPECT_EQ(std::vector<std::string>{"OTHER.TXT"}, ListTree(folder));
  ResetUpdaterState();
}

// The attributes of the first element named element in xml.
std::map<std::string, std::string> XmlAttributes(const std::string& xml, const std::string& element) {
  // A small attribute scanner, not an XML parser. It reads only the first start tag of that name
  // and only double-quoted values.
  std::map<std::string, std::string> attributes;
  // The trailing space keeps a longer element name that begins the same way from matching.
  const size_t start = xml.find("<" + element + " ");
  if (start == std::string::npos) return attributes;
  const size_t end = xml.find('>', start);
  // The scan starts just past "<", the element name and the space.
  size_t at = start + element.size() + 2;
  for (;;) {
    const size_t equals = xml.find("=\"", at);
    // The scan stops at the first =" that lies past the tag's closing '>'.
    if (equals == std::string::npos || equals > end) break;
    const size_t close = xml.find('"', equals + 2);
    // The attribute name runs from the last whitespace before the '='. In ` level="x"`, for
    // example, it is "level".
    size_t nameStart = xml.find_last_of(" \t\r\n", equals) + 1;
    attributes[xml.substr(nameStart, equals - nameStart)] =
        xml.substr(equals + 2, close - equals - 2);
    // The scan goes on after the closing quote.
    at = close + 1;
  }
  return attributes;
}

// The PE headers of an image file read as bytes.
struct PeFacts {
  std::uint16_t machine = 0;
  std::uint16_t magic = 0;
  std::uint16_t subsystem = 0;
  std::vector<std::string> importedDlls;
};

// Machine is the first 16 bits of the COFF header. Magic is the first field of the optional
// header. Subsystem sits 68 bytes into the optional header.
bool ReadPeFacts(const std::vector<std::uint8_t>& file, PeFacts* facts) {
  PeImage pe;
  if (ParsePeImage(file, &pe) != PeParseStatus::ok) return false;
  return Read16(file, pe.coffHeaderOffset, &facts->machine) &&
         Read16(file, pe.optionalHeaderOffset, &facts->magic) &&
         Read16(file, pe.optionalHeaderOffset + 68, &facts->subsystem) &&
         ReadImportedDllNames(file, pe, &facts->importedDlls);
}

TEST(BuiltUpdater, IsAStatic32BitGuiExecutable) {
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(ReadBytes(BuiltUpdaterPath(), &file)) << BuiltUpdaterPath();
  PeFacts facts;
  ASSERT_TRUE(ReadPeFacts(file, &facts));
  // The checks require a 32-bit x86 image with a PE32 optional header that runs as a GUI, not a
  // console, program.
  EXPECT_EQ(IMAGE_FILE_MACHINE_I386, facts.machine);
  EXPECT_EQ(IMAGE_NT_OPTIONAL_HDR32_MAGIC, facts.magic);
  EXPECT_EQ(IMAGE_SUBSYSTEM_WINDOWS_GUI, facts.subsystem);
  ASSERT_FALSE(facts.importedDlls.empty());
  for (const std::string& dll : facts.importedDlls) {
    // The compiler's runtime DLLs (libstdc++, libgcc, libwinpthread) are linked in.
    EXPECT_NE(0, _strnicmp(dll.c_str(), "lib", 3)) << dll;
  }
}

// shell32 and ole32 are bound from the system folder on first use, after the DLL search is
// restricted: the loader must not map them (and what they import) before the updater runs.
TEST(BuiltUpdater, ImportsNeitherShell32NorOle32) {
  std::vector<std::uint8_t> file;
  ASSERT_TRUE(ReadBytes(BuiltUpdaterPath(), &file)) << BuiltUpdaterPath();
  PeFacts facts;
  ASSERT_TRUE(ReadPeFacts(file, &facts));
  // Requiring kernel32 among the names shows that the import list was actually read. An empty or
  // garbled list would otherwise pass the two checks below.
  bool kernel32 = false;
  for (const std::string& dll : facts.importedDlls) {
    kernel32 = kernel32 || lstrcmpiA(dll.c_str(), "kernel32.dll") == 0;
    EXPECT_NE(0, lstrcmpiA(dll.c_str(), "shell32.dll")) << Describe(facts.importedDlls);
    EXPECT_NE(0, lstrcmpiA(dll.c_str(), "ole32.dll")) << Describe(facts.importedDlls);
  }
  EXPECT_TRUE(kernel32) << "the import names as read: " << Describe(facts.importedDlls);
}

TEST(BuiltUpdater, HoldsItsApplicationManifestAndTheConfiguredPackage) {
  // Mapped as a data file, so the updater's resources are read without running any of its code.
  UniqueLibrary module(
      LoadLibraryExA(BuiltUpdaterPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  ASSERT_TRUE(module) << BuiltUpdaterPath();
  // Looks up the application manifest resource, ID 1 of type RT_MANIFEST.
  HRSRC found = FindResourceA(module.get(), MAKEINTRESOURCEA(1), RT_MANIFEST);
  ASSERT_NE(nullptr, found);
  const char* data = static_cast<const char*>(LockResource(LoadResource(module.get(), found)));
  ASSERT_NE(nullptr, data);
  // The resource data carries no NUL terminator, so its length comes from SizeofResource.
  const std::string manifest(data, SizeofResource(module.get(), found));

  // The maps are compared whole, so any missing, extra or changed attribute fails the test.
  const std::map<std::string, std::string> identity = {
      {"name", "NORVALE.Updater.UPDATE"},
      {"version", "1.0.0.0"},
      {"processorArchitecture", "X86"},
      {"type", "win32"},
  };
  EXPECT_EQ(identity, XmlAttributes(manifest, "assemblyIdentity")) << manifest;
  const std::map<std::string, std::string> executionLevel = {
      {"level", "requireAdministrator"},
      {"uiAccess", "false"},
  };
  EXPECT_EQ(executionLevel, XmlAttributes(manifest, "requestedExecutionLevel")) << manifest;

  std::vector<std::uint8_t> configured;
  // The package file configured for the build, which must match the UPDATE/102 resource byte for
  // byte.
  ASSERT_TRUE(ReadBytes(ToWindowsPath(QW_EMBEDDED_PACKAGE), &configured));
  const std::vector<std::uint8_t> embedded = BuiltPackage();
  ASSERT_FALSE(embedded.empty());
  EXPECT_TRUE(embedded == configured) << "UPDATE/102 is not the configured package";
}

}  // namespace
