// The update page's decisions, written once for the updater and qwpack plan: which step each
// entry takes for the facts about its target, what an extraction does with an existing file,
// where targets and copies go, and how the page as a whole ends.
#include "config/update_rules.h"

#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <string>

namespace {

// Table-driven checks of the update rules. Each test feeds small hand-built UpdateEntry,
// TargetFacts, CopyEntry or UpdateManifest values to one decision function. It then compares the
// verdict, or the path text the function writes, with the expected value for each case. Facts and
// Entry build the inputs, so a case row names only a mode, a flag and what lies at the target. The
// rules take no file system state, so no case depends on another. kMemberTime is the archive
// member's time that target times are compared against.
constexpr std::uint64_t kMemberTime = 134405892000000000;

// What lies at the target path; Facts turns it into exists and isDirectory, so no case can
// describe a folder that does not exist.
enum class At { nothing, file, folder };

// The time stays unknown and zero unless given, which the extraction cases use to show that an
// unknown time never keeps a newer file.
TargetFacts Facts(At at, bool timeKnown = false, std::uint64_t time = 0) {
  TargetFacts facts;
  facts.exists = at != At::nothing;
  facts.isDirectory = at == At::folder;
  facts.timeKnown = timeKnown;
  facts.lastWriteTime = time;
  return facts;
}

// Value-initialised, so fields not set here, such as baseNameOffset, start at zero; the path must
// fit relativePath, which every literal here does.
UpdateEntry Entry(UpdateMode mode, const char* relativePath = "A.DAT") {
  UpdateEntry entry{};
  entry.mode = mode;
  std::strcpy(entry.relativePath, relativePath);
  return entry;
}

TEST(UpdateRules, EachModeTakesItsStepForWhatIsAtTheTarget) {
  struct StepCase {
    UpdateMode mode;
    bool overwriteOnly;
    At at;
    EntryStep step;
  };
  // With overwriteOnly set, a missing target is passed over in every mode shown; modeExisting
  // passes over anything but a file even without it, and modeData renews the time of an existing
  // file instead of extracting it.
  const StepCase cases[] = {
      {modePlain, false, At::nothing, EntryStep::extract},
      {modePlain, false, At::folder, EntryStep::extract},  // the extraction refuses it
      {modePlain, true, At::nothing, EntryStep::passOver},
      {modePlain, true, At::folder, EntryStep::passOver},
      {modePlain, true, At::file, EntryStep::extract},
      {modeNewer, false, At::file, EntryStep::extract},
      {modeNewer, true, At::nothing, EntryStep::passOver},
      {modeExisting, false, At::nothing, EntryStep::passOver},
      {modeExisting, false, At::folder, EntryStep::passOver},
      {modeExisting, false, At::file, EntryStep::extract},
      {modeData, false, At::file, EntryStep::renewTime},
      {modeData, false, At::nothing, EntryStep::extract},
      {modeData, false, At::folder, EntryStep::extract},
      {modeData, true, At::nothing, EntryStep::passOver},
      {modeData, true, At::file, EntryStep::renewTime},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const StepCase& c = cases[i];
    // The case index in the message names the failing row, since all rows share one EXPECT.
    EXPECT_EQ(c.step, DecideEntryStep(Entry(c.mode), c.overwriteOnly, Facts(c.at))) << "case " << i;
  }
  // Only modeNewer makes the extraction keep a strictly newer file; this flag is what
  // DecideExtraction later receives as newerOnly.
  EXPECT_TRUE(ExtractsNewerOnly(Entry(modeNewer)));
  EXPECT_FALSE(ExtractsNewerOnly(Entry(modePlain)));
  EXPECT_FALSE(ExtractsNewerOnly(Entry(modeData)));
}

TEST(UpdateRules, AnExtractionKeepsOnlyAStrictlyNewerFileUnderNewerOnly) {
  struct ExtractCase {
    bool newerOnly;
    TargetFacts target;
    ExtractStep step;
  };
  // A folder is refused whatever newerOnly says; keepNewer needs newerOnly, a known time and a
  // time above kMemberTime, so kMemberTime + 1 is the smallest time that keeps the file.
  const ExtractCase cases[] = {
      {false, Facts(At::nothing), ExtractStep::write},
      {true, Facts(At::nothing), ExtractStep::write},
      {false, Facts(At::folder), ExtractStep::refuseFolder},
      {true, Facts(At::folder), ExtractStep::refuseFolder},
      {false, Facts(At::file, true, kMemberTime + 1), ExtractStep::write},
      {true, Facts(At::file, true, kMemberTime + 1), ExtractStep::keepNewer},
      {true, Facts(At::file, true, kMemberTime), ExtractStep::write},  // equal is not newer
      {true, Facts(At::file, true, kMemberTime - 1), ExtractStep::write},
      {true, Facts(At::file, false, kMemberTime + 1), ExtractStep::write},  // time unknown
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const ExtractCase& c = cases[i];
    EXPECT_EQ(c.step, DecideExtraction(c.newerOnly, c.target, kMemberTime)) << "case " << i;
  }
}

TEST(UpdateRules, TargetsJoinTheFolderDataFolderAndPath) {
  struct TargetCase {
    UpdateMode mode;
    const char* dataFolder;
    const char* relativePath;
    const char* folder;  // what the page creates
    const char* target;
  };
  const TargetCase cases[] = {
      {modePlain, "", "A.DAT", "C:\\Game\\", "C:\\Game\\A.DAT"},
      {modeNewer, "DATA", "SUB\\A.DAT", "C:\\Game\\DATA", "C:\\Game\\DATA\\SUB\\A.DAT"},
      {modeExisting, "DATA\\", "A.DAT", "C:\\Game\\DATA\\", "C:\\Game\\DATA\\A.DAT"},
      {modeData, "DATA", "A.SAV", "D:\\Save\\DATA", "D:\\Save\\DATA\\A.SAV"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const TargetCase& c = cases[i];
    const UpdateEntry entry = Entry(c.mode, c.relativePath);
    char target[kTextCapacity];
    ASSERT_TRUE(FormTargetFolder(entry, "C:\\Game", "D:\\Save", c.dataFolder, target))
        << "case " << i;
    EXPECT_STREQ(c.folder, target) << "case " << i;
    ASSERT_TRUE(AppendTargetName(entry, target)) << "case " << i;
    EXPECT_STREQ(c.target, target) << "case " << i;
  }
  // An empty save-data folder and DataFolder give a relative target.
  char target[kTextCapacity];
  // With both folders empty nothing is prefixed, so the target is the bare relative path.
  ASSERT_TRUE(FormTargetFolder(Entry(modeData), "C:\\Game", "", "", target));
  ASSERT_TRUE(AppendTargetName(Entry(modeData), target));
  EXPECT_STREQ("A.DAT", target);
  UpdateEntry named = Entry(modePlain, "SUB\\A.DAT");
  // An offset of 4 skips SUB\\, so MemberNameOf returns the name after the folder part.
  named.baseNameOffset = 4;
  EXPECT_STREQ("A.DAT", MemberNameOf(named));
}

TEST(UpdateRules, CopiesTakeTheirDriveAndGoBelowTheInstallFolder) {
  CopyEntry withDisk{2, "MOVIE\\OP.MPG"};
  CopyEntry withoutDisk{0, "VOICE"};
  // A nonzero disk always means searching for that disk; a zero disk takes the previous drive only
  // when the second argument is true, and otherwise no drive.
  EXPECT_EQ(CopyDrive::searchForDisk, DecideCopyDrive(withDisk, false));
  EXPECT_EQ(CopyDrive::searchForDisk, DecideCopyDrive(withDisk, true));
  EXPECT_EQ(CopyDrive::previousDrive, DecideCopyDrive(withoutDisk, true));
  EXPECT_EQ(CopyDrive::none, DecideCopyDrive(withoutDisk, false));

  char source[kCopyPathCapacity];
  ASSERT_TRUE(FormCopySource("Q:", withDisk, source));
  // The drive and the entry path are joined with one backslash.
  EXPECT_STREQ("Q:\\MOVIE\\OP.MPG", source);
  struct DestinationCase {
    At source;
    const char* destination;
  };
  // Only a file at the source is copied to its full path below C:\\Game; a folder or nothing goes
  // to C:\\Game itself.
  const DestinationCase cases[] = {
      {At::file, "C:\\Game\\MOVIE\\OP.MPG"},
      {At::folder, "C:\\Game"},
      {At::nothing, "C:\\Game"},  // handled as a folder; the shell then fails
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    char destination[kCopyPathCapacity];
    ASSERT_TRUE(FormCopyDestination("C:\\Game", withDisk, CopiesAsFile(Facts(cases[i].source)),
                                    destination))
        << "case " << i;
    EXPECT_STREQ(cases[i].destination, destination) << "case " << i;
    // Both are one-path lists for the shell: a second NUL follows.
    EXPECT_EQ('\0', destination[std::strlen(destination) + 1]) << "case " << i;
  }
}

TEST(UpdateRules, ThePageEndsByItsListsAndItsFreeSpace) {
  UpdateManifest manifest{};
  // An all-zero manifest has seen neither list key; seeing either key with no update entries means
  // nothing to do, and a single update entry is enough to apply.
  EXPECT_EQ(UpdateListsVerdict::noListKeys, JudgeUpdateLists(manifest));
  manifest.copyKeySeen = 1;
  EXPECT_EQ(UpdateListsVerdict::nothingToDo, JudgeUpdateLists(manifest));
  manifest.updateKeySeen = 1;
  manifest.copyKeySeen = 0;
  EXPECT_EQ(UpdateListsVerdict::nothingToDo, JudgeUpdateLists(manifest));
  manifest.updateCount = 1;
  EXPECT_EQ(UpdateListsVerdict::applyEntries, JudgeUpdateLists(manifest));

  struct SpaceCase {
    std::int32_t required;
    std::uint64_t freeBytes;
    bool shortOfSpace;
    std::int32_t shortfall;
  };
  // The shortfall is required minus free bytes, so 4097 needed with 4096 free is short by 1; free
  // space beyond 32 bits is compared in full, so 0x100000000 does not wrap to zero.
  const SpaceCase cases[] = {
      {4096, 4096, false, 0},  // equal passes
      {4097, 4096, true, 1},
      {0x7FFFFFFF, 0, true, 0x7FFFFFFF},
      {4096, 0x100000000ull, false, 0},  // more than 32 bits free
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // -1 marks the shortfall as untouched: it must stay -1 when there is enough space, and take
    // the shortfall only when space is short.
    std::int32_t shortfall = -1;
    EXPECT_EQ(cases[i].shortOfSpace,
              RequiredSpaceIsShort(cases[i].required, cases[i].freeBytes, &shortfall))
        << "case " << i;
    EXPECT_EQ(cases[i].shortOfSpace ? cases[i].shortfall : -1, shortfall) << "case " << i;
  }
  char drive[kSpaceDriveCapacity];
  // From a path, only the drive letter and its colon are kept; text without a colon comes back as
  // it is.
  SpaceCheckDrive("D:\\Games\\Hoshiori", drive);
  EXPECT_STREQ("D:", drive);
  SpaceCheckDrive("G", drive);
  EXPECT_STREQ("G", drive);
}

}  // namespace
