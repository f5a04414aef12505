// The package reader over real packages (made with the writer and set into g_updater) and real
// files, attributes and time stamps. The free-space cases use drive S:, a small tmpfs that
// scripts/test-drives mounts as root; without it they skip.
#include "package/package_reader.h"
#include "win32/whole_file_writer.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <string>
#include <vector>

#include "app/updater_state.h"
#include "tests/support/file_holder.h"
#include "tests/support/message_box_capture.h"
#include "tests/support/test_files.h"
#include "tests/support/test_skip.h"
#include "tools/packer/package_writer.h"
#include "win32/file_time.h"
#include "win32/free_space.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// The time Member stamps on every member unless told otherwise; the extract tests expect all three
// times of a written file to equal it, and offsets from it are in FILETIME's 100-nanosecond ticks.
constexpr std::uint64_t kMemberTime = 0x01D9A0B0C0D0E0F0ull;  // a FILETIME in 2023
// Put into size before each lookup: a failed lookup must leave it unchanged, which shows the
// reader writes the size only on success.
constexpr std::uint32_t kSizeSentinel = 0xA5A5A5A5u;
// 64 << 20 is 67108864 bytes; SmallDriveTest skips when S: reports a larger total.
constexpr std::uint64_t kSmallDriveLimit = 64ull << 20;  // S: is a few MiB; more is another drive

// Test contents from a seed: within every 50 bytes, the first 30 cycle through the 12-character
// text and the last 20 follow seed * 31 + i * 7 cut to a byte. For seed 1, byte 30 is 31 + 210 =
// 241. The repeating text gives the packer something to shrink, and different seeds give members
// of equal size different bytes.
Bytes Sample(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = (i % 50 < 30) ? static_cast<std::uint8_t>("UPDATE data "[i % 12])
                             : static_cast<std::uint8_t>(seed * 31 + i * 7);
  }
  return bytes;
}

// The free-space query with the process state's slot for the resolved function.
bool QueryStateFreeSpace(const char* rootPath, std::uint64_t* freeBytes, std::uint64_t* totalBytes,
                         std::uint64_t* totalFreeBytes) {
  // Passing the slot's address lets QueryFreeSpace resolve the function once and keep it in
  // g_updater, as QueriesFreeSpaceAndKeepsTheResolvedFunction checks.
  return QueryFreeSpace(&g_updater.getDiskFreeSpaceEx, rootPath, freeBytes, totalBytes,
                        totalFreeBytes);
}

// ---- real files

struct FileTimes {
  // Raw 64-bit tick counts, so tests compare them directly with kMemberTime.
  std::uint64_t creation, access, write;
};

// Reads all three stamps through the attribute query by path, not by reading the file.
FileTimes TimesOf(const std::string& path) {
  WIN32_FILE_ATTRIBUTE_DATA data = {};
  GetFileAttributesExA(path.c_str(), GetFileExInfoStandard, &data);
  return {FileTimeValue(data.ftCreationTime), FileTimeValue(data.ftLastAccessTime),
          FileTimeValue(data.ftLastWriteTime)};
}

// ---- packages set into the process state

class PackageReaderTest : public ::testing::Test {
 public:
  // Each test starts from a fresh process state, so a package or resolved function from an earlier
  // test does not carry over.
  void SetUp() override { ResetUpdaterState(); }
  // The index OpenPackage returned is a global block owned by the test; it is freed before the
  // state is reset.
  void TearDown() override {
    if (g_updater.packageIndex) GlobalFree(g_updater.packageIndex);
    ResetUpdaterState();
  }

  // Builds the package, makes it the process's package and opens it.
  void Load(const std::vector<PackageMemberInput>& members, bool compressIndex = false) {
    // BuildPackage reports why it failed through error, which the assertion prints.
    std::string error;
    ASSERT_TRUE(BuildPackage(members, compressIndex, &package_, &error)) << error;
    Install();
  }
  // Makes package_ (as it is now) the process's package and opens it.
  void Install() {
    // Install may run again in one test, on a later loop pass or after an entry is damaged, so the
    // index from the previous open is freed first.
    if (g_updater.packageIndex) GlobalFree(g_updater.packageIndex);
    // The reader works on package_'s buffer in place and stored members are handed out as pointers
    // into it, so package_ must not be resized or rebuilt while the index is in use.
    g_updater.packageData = package_.data();
    g_updater.packageSize = static_cast<std::uint32_t>(package_.size());
    // OpenPackage reads the package through g_updater, so data and size are set before it runs.
    g_updater.packageIndex = OpenPackage();
    ASSERT_NE(nullptr, g_updater.packageIndex);
  }
  // A field of entry i of a plain index.
  std::uint8_t* EntryField(std::size_t i, std::size_t offset) {
    // Bytes 8 to 11 of the header hold the offset of the index, copied as a host-order 32-bit
    // value; this only finds entries when the index is stored plain, not packed.
    std::uint32_t indexOffset;
    std::memcpy(&indexOffset, &package_[8], 4);
    // Offsets the tests use: 0 is the name, 260 the flags word, 272 the member size, and 276 the
    // value the "reaching past the package" case inflates.
    return &package_[indexOffset + i * kPackageEntrySize + offset];
  }
  // Changes only package_; Install must follow for the reader to see the change.
  void PutEntry32(std::size_t i, std::size_t offset, std::uint32_t value) {
    std::memcpy(EntryField(i, offset), &value, 4);
  }

  Bytes package_;
};

// Members are stored unless compress is set, and carry kMemberTime unless another time is given.
PackageMemberInput Member(const char* name, const Bytes& bytes, bool compress = false,
                          std::uint64_t time = kMemberTime) {
  return {name, bytes, time, compress};
}

// Asserts exactly one box, so a second message or none fails here before its fields are checked;
// then it checks caption, text, icon, the lack of a cancel button and the lack of an owner window.
// what labels the failing case.
void ExpectOneError(const MessageBoxCapture& capture, const std::string& text, const char* what) {
  ASSERT_EQ(1u, capture.boxes().size()) << what << ": " << Describe(capture.boxes());
  EXPECT_EQ("UPDATE", capture.boxes()[0].caption) << what;
  EXPECT_EQ(text, capture.boxes()[0].text) << what;
  EXPECT_TRUE(capture.boxes()[0].hasIcon) << what;
  EXPECT_FALSE(capture.boxes()[0].hasCancel) << what;
  EXPECT_EQ(nullptr, capture.boxes()[0].owner) << what;
}

// ---- OpenPackage

TEST_F(PackageReaderTest, OpensPlainAndPackedIndexesIntoAHeaderCopyAndTheEntries) {
  // The same members are loaded once with a plain index and once with a packed one; Load frees the
  // first index before opening the second.
  for (bool compressIndex : {false, true}) {
    Load({Member("UPDATE.INI", Sample(300, 1), true), Member("DATA.BIN", Sample(700, 2))},
         compressIndex);
    const PackageIndex* index = g_updater.packageIndex;
    // The index block starts with a byte-for-byte copy of the package header, even when the index
    // itself was stored packed.
    EXPECT_EQ(0, std::memcmp(index, package_.data(), kPackageHeaderSize)) << compressIndex;
    // After the header come exactly the two unpacked entries, whichever way the index was stored.
    EXPECT_EQ(kPackageHeaderSize + 2 * kPackageEntrySize, GlobalSize(g_updater.packageIndex));
    EXPECT_STREQ("UPDATE.INI", index->entries()[0].name);
    EXPECT_STREQ("DATA.BIN", index->entries()[1].name);
    EXPECT_EQ(700u, index->entries()[1].memberSize);
    EXPECT_EQ(kMemberTime, index->entries()[1].lastWriteTime);
  }
}

// Each damaged package must make OpenPackage return null without showing any message box.
TEST_F(PackageReaderTest, RefusesIndexesThatReachOutsideOrDoNotDecode) {
  const std::vector<PackageMemberInput> members = {Member("A.TXT", Sample(100, 3))};
  struct Case {
    const char* what;
    bool compressIndex;
    void (*damage)(Bytes*);
  };
  // By case: 15 bytes cut into the header; popping the last byte shortens the index, which lies at
  // the package's end; byte 12 is the entry count, so 2 claims an entry that is not there or that
  // the packed index does not decode; the four bytes at 12 put in the wrapping count the case
  // names; and the last case fills 260 bytes starting 280 from the end with 'N', leaving the last
  // entry's name without a terminator.
  const Case cases[] = {
      {"shorter than a header", false, [](Bytes* p) { p->resize(15); }},
      {"index cut by one byte", false, [](Bytes* p) { p->pop_back(); }},
      {"entry count past the end", false, [](Bytes* p) { (*p)[12] = 2; }},
      {"entry count that wraps 32 bits", false,
       [](Bytes* p) { std::memcpy(&(*p)[12], "\x0F\xEA\xA0\x0E", 4); }},
      {"packed index cut by one byte", true, [](Bytes* p) { p->pop_back(); }},
      {"packed index decoding short", true, [](Bytes* p) { (*p)[12] = 2; }},
      {"name without NUL", false, [](Bytes* p) { std::memset(&(*p)[p->size() - 280], 'N', 260); }},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    std::string error;
    // Each pass rebuilds package_ from scratch, so every case damages an untouched package.
    ASSERT_TRUE(BuildPackage(members, cases[i].compressIndex, &package_, &error)) << error;
    cases[i].damage(&package_);
    g_updater.packageData = package_.data();
    g_updater.packageSize = static_cast<std::uint32_t>(package_.size());
    MessageBoxCapture capture;
    // Not through Install, which asserts a non-null index; here null is the expected result.
    PackageIndex* index = OpenPackage();
    EXPECT_EQ(nullptr, index) << "case " << i << ": " << cases[i].what;
    // Frees an index that was wrongly opened, so one failing case does not leak a block.
    if (index) GlobalFree(index);
    EXPECT_TRUE(capture.boxes().empty()) << "case " << i << ": " << Describe(capture.boxes());
  }
}

// ---- FindPackageMember

TEST_F(PackageReaderTest, HandsOutStoredMembersInPlaceAndPackedOnesInANewBlock) {
  const Bytes stored = Sample(480, 4), packed = Sample(2000, 5), third = Sample(217, 6);
  Load({Member("STORED.DAT", stored), Member("PACKED.TXT", packed, true),
        Member("THIRD.DAT", third)});
  MessageBoxCapture capture;

  std::uint32_t size = kSizeSentinel;
  UniqueGlobal block;
  // Names compare without regard to case. A stored member is handed out as a pointer into the
  // package itself, its data at offset 16, and block stays empty.
  const std::uint8_t* contents = FindPackageMember("stored.dat", &size, &block);
  EXPECT_EQ(package_.data() + 16, contents);
  EXPECT_FALSE(block);
  EXPECT_EQ(480u, size);

  size = kSizeSentinel;
  // A packed member is decoded into a new global block of exactly its member size, and the
  // returned pointer is that block, which block now holds.
  contents = FindPackageMember("Packed.Txt", &size, &block);
  ASSERT_TRUE(block);
  EXPECT_EQ(block.get(), contents);
  EXPECT_EQ(2000u, GlobalSize(block.get()));
  EXPECT_EQ(2000u, size);
  EXPECT_EQ(packed, Bytes(contents, contents + size));

  // The packed member's slot lies between: the third member is found by summing slots.
  UniqueGlobal none;
  // size may be null when the caller does not need it; a fresh holder shows that a stored member
  // leaves it empty.
  contents = FindPackageMember("THIRD.DAT", nullptr, &none);
  const std::uint32_t packedStored = g_updater.packageIndex->entries()[1].storedSize;
  // Members lie back to back from offset 16: the stored member takes its 480 bytes, the packed
  // member SlotSize of its stored size, so THIRD.DAT starts after both.
  EXPECT_EQ(package_.data() + 16 + 480 + SlotSize(packedStored), contents);
  EXPECT_EQ(third, Bytes(contents, contents + third.size()));
  EXPECT_FALSE(none);
  EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
}

TEST_F(PackageReaderTest, FindsTheFirstOfTwoEntriesOfOneName) {
  Load({Member("UPDATE.INI", Sample(40, 7)), Member("OTHER.INI", Sample(50, 8))});
  // Overwrites entry 1's name, copying 11 bytes so the terminator comes too; Install then reopens
  // the index with the duplicate name.
  std::memcpy(EntryField(1, 0), "update.ini", 11);  // the writer refuses this; the reader must cope
  Install();
  std::uint32_t size = kSizeSentinel;
  UniqueGlobal block;
  const std::uint8_t* contents = FindPackageMember("Update.Ini", &size, &block);
  // Entry 0 wins: the pointer is the first member's data and the size its 40, not OTHER.INI's 50.
  EXPECT_EQ(package_.data() + 16, contents);
  EXPECT_EQ(40u, size);
}

// Every failure returns null, leaves block empty and size at the sentinel, and shows exactly one
// box with the expected text.
TEST_F(PackageReaderTest, ReportsMissingAndUnreadableMembers) {
  struct Case {
    const char* what;
    const char* name;
    void (*damage)(PackageReaderTest*);
    const char* message;
  };
  // Names must match whole, so STORED does not find STORED.DAT. The damage writes 32-bit values
  // into entries: offset 276 of entry 0 gets a size far past the package; 481 at 272 claims one
  // byte more than the 480 stored; the packed member decodes to 2000 bytes, so 2001 leaves the
  // decoder short and 1999 gives it less room than it fills.
  const Case cases[] = {
      {"no such name", "NONE.TXT", nullptr, "Can't Find File in Resource !!"},
      {"a prefix is no match", "STORED", nullptr, "Can't Find File in Resource !!"},
      {"stored member reaching past the package", "STORED.DAT",
       [](PackageReaderTest* t) { t->PutEntry32(0, 276, 0x7FFFFFFF); }, "RESOURCE READ ERROR"},
      {"memberSize above storedSize", "STORED.DAT",
       [](PackageReaderTest* t) { t->PutEntry32(0, 272, 481); }, "RESOURCE READ ERROR"},
      {"packed member decoding short", "PACKED.TXT",
       [](PackageReaderTest* t) { t->PutEntry32(1, 272, 2001); }, "RESOURCE READ ERROR"},
      {"packed member decoding past its block", "PACKED.TXT",
       [](PackageReaderTest* t) { t->PutEntry32(1, 272, 1999); }, "RESOURCE READ ERROR"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    // The package is rebuilt for every case, since the previous case damaged package_.
    Load({Member("STORED.DAT", Sample(480, 9)), Member("PACKED.TXT", Sample(2000, 10), true)});
    if (cases[i].damage) {
      cases[i].damage(this);
      // Only damaged packages need reopening; Load already opened the fresh one.
      Install();
    }
    MessageBoxCapture capture;
    std::uint32_t size = kSizeSentinel;
    UniqueGlobal block;
    EXPECT_EQ(nullptr, FindPackageMember(cases[i].name, &size, &block)) << "case " << i;
    EXPECT_FALSE(block) << "case " << i;
    EXPECT_EQ(kSizeSentinel, size) << "case " << i << ": size written on failure";
    ExpectOneError(capture, cases[i].message, cases[i].what);
  }
}

TEST_F(PackageReaderTest, ReportsABlockThatCannotBeAllocated) {
  // A packed member may claim up to 91 bytes per stored byte: this one claims nearly 4 GiB, more
  // than a 32-bit process can allocate.
  const std::uint32_t claimed = 0xFFFFFFF0u;
  // claimed is 4294967280, and 4294967280 / 91 + 1 is 47197443 zero bytes, so 91 times the stored
  // size (4294967313) covers the claim. The member is written stored; its flags and size are then
  // changed so the reader sees a packed member claiming nearly 4 GiB.
  Load({Member("HUGE.DAT", Bytes(claimed / 91 + 1, 0))});
  // The flags word at 260 is set to the packed flag alone, replacing whatever the writer put
  // there.
  PutEntry32(0, 260, kMemberCompressed);
  PutEntry32(0, 272, claimed);
  Install();
  MessageBoxCapture capture;
  std::uint32_t size = kSizeSentinel;
  UniqueGlobal block;
  EXPECT_EQ(nullptr, FindPackageMember("HUGE.DAT", &size, &block));
  EXPECT_FALSE(block);
  EXPECT_EQ(kSizeSentinel, size);
  // The allocation failure gets its own message, distinct from the read errors.
  ExpectOneError(capture, "Can't Allocate Memory !!", "a block of nearly 4 GiB");
}

// A package with no members still opens, giving an index of zero entries.
TEST_F(PackageReaderTest, AnEmptyIndexFindsNothing) {
  Load({});
  MessageBoxCapture capture;
  UniqueGlobal block;
  // Both calls show a box; the second, from the extraction, carries the same not-found text.
  EXPECT_EQ(nullptr, FindPackageMember("UPDATE.INI", nullptr, &block));
  EXPECT_FALSE(ExtractPackageMember("C:\\never-written.txt", "UPDATE.INI", false));
  ASSERT_EQ(2u, capture.boxes().size()) << Describe(capture.boxes());
  EXPECT_EQ("Can't Find File in Resource !!", capture.boxes()[1].text);
}

// ---- ExtractPackageMember onto real files

TEST_F(PackageReaderTest, ExtractsOntoMissingAndReadOnlyFilesWithTheMembersTimes) {
  const Bytes stored = Sample(1000, 11), packed = Sample(5000, 12);
  Load({Member("STORED.DAT", stored), Member("PACKED.TXT", packed, true)});
  ScratchFolder scratch("qw-reader");
  struct Case {
    const char* member;
    const Bytes* contents;
    bool existsReadOnly;
    bool newerOnly;
  };
  // The first two write new files, the second looked up in lower case. The last two find a hidden
  // read-only file one second older than the member; with newerOnly that older file is still
  // replaced.
  const Case cases[] = {
      {"STORED.DAT", &stored, false, false}, {"packed.txt", &packed, false, false},
      {"STORED.DAT", &stored, true, false},  {"PACKED.TXT", &packed, true, true},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const std::string target = scratch.Join("target" + std::to_string(i));
    if (cases[i].existsReadOnly) {
      ASSERT_TRUE(WriteBytes(target, Sample(3, 99)));
      // 10000000 ticks of 100 ns make one second.
      ASSERT_TRUE(StampLastWriteTime(target, kMemberTime - 10000000)) << target;
      ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN));
    }
    MessageBoxCapture capture;
    EXPECT_TRUE(ExtractPackageMember(target.c_str(), cases[i].member, cases[i].newerOnly))
        << "case " << i;
    EXPECT_TRUE(capture.boxes().empty()) << "case " << i << ": " << Describe(capture.boxes());
    const FileTimes times = TimesOf(target);  // before reading, which would touch the access time
    EXPECT_EQ(*cases[i].contents, FileBytes(target)) << "case " << i;
    const DWORD attributes = GetFileAttributesA(target.c_str());
    // The attributes of an existing file are not kept: read-only and hidden are gone after the
    // write, and the target is a plain file.
    EXPECT_EQ(0u, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                FILE_ATTRIBUTE_DIRECTORY))
        << "case " << i << ": attributes " << attributes;
    // All three stamps, not only the write time, take the member's time.
    EXPECT_EQ(kMemberTime, times.creation) << "case " << i;
    EXPECT_EQ(kMemberTime, times.access) << "case " << i;
    EXPECT_EQ(kMemberTime, times.write) << "case " << i;
  }
}

TEST_F(PackageReaderTest, LeavesAnExistingFolderAloneWithoutAMessage) {
  Load({Member("UPDATE.INI", Sample(100, 13), true)});
  ScratchFolder scratch("qw-reader");
  // The target path names an existing folder with a file inside it.
  const std::string folder = scratch.Join("UPDATE.INI");
  ASSERT_TRUE(CreateDirectoryA(folder.c_str(), nullptr));
  ASSERT_TRUE(WriteBytes(folder + "\\inside.txt", Sample(5, 14)));
  for (bool newerOnly : {false, true}) {
    MessageBoxCapture capture;
    // In both modes extraction reports failure with no box, and the folder and its file stay as
    // they were.
    EXPECT_FALSE(ExtractPackageMember(folder.c_str(), "UPDATE.INI", newerOnly)) << newerOnly;
    EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
    EXPECT_NE(0u, GetFileAttributesA(folder.c_str()) & FILE_ATTRIBUTE_DIRECTORY);
    EXPECT_EQ(Sample(5, 14), FileBytes(folder + "\\inside.txt"));
  }
}

TEST_F(PackageReaderTest, NewerOnlyKeepsOnlyAStrictlyNewerFile) {
  const Bytes contents = Sample(600, 15);
  Load({Member("GAME.DAT", contents)});
  ScratchFolder scratch("qw-reader");
  const Bytes old = Sample(10, 16);
  struct Case {
    std::int64_t fileTimeOffset;  // ticks after the member's time
    bool readOnly;
    bool kept;
  };
  // Offsets in 100 ns ticks: a file one tick newer is kept, read-only or not; equal or older ones
  // are replaced, including a read-only file one second older.
  const Case cases[] = {
      {1, false, true}, {1, true, true}, {0, false, false}, {-1, false, false},
      {-10000000, true, false},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const std::string target = scratch.Join("game" + std::to_string(i) + ".dat");
    ASSERT_TRUE(WriteBytes(target, old));
    const std::uint64_t fileTime = kMemberTime + cases[i].fileTimeOffset;
    ASSERT_TRUE(StampLastWriteTime(target, fileTime)) << target;
    if (cases[i].readOnly) {
      ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
    }
    MessageBoxCapture capture;
    // Either way the call reports success without a message: keeping the newer file counts as
    // success.
    EXPECT_TRUE(ExtractPackageMember(target.c_str(), "game.dat", true)) << "case " << i;
    EXPECT_TRUE(capture.boxes().empty()) << "case " << i;
    EXPECT_EQ(cases[i].kept ? old : contents, FileBytes(target)) << "case " << i;
    // A kept file keeps its own write time; a replaced one takes the member's.
    EXPECT_EQ(cases[i].kept ? fileTime : kMemberTime, TimesOf(target).write) << "case " << i;
    EXPECT_EQ(0u, GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY)
        << "case " << i << ": read-only dropped either way";
  }
}

TEST_F(PackageReaderTest, NewerOnlyDoesNotKeepAFileThatCannotBeOpenedForReading) {
  const Bytes contents = Sample(600, 17);
  Load({Member("GAME.DAT", contents)});
  ScratchFolder scratch("qw-reader");
  const std::string target = scratch.Join("locked.dat");
  const Bytes old = Sample(10, 18);
  ASSERT_TRUE(WriteBytes(target, old));
  // One second newer than the member, so newerOnly would keep the file if its time could be read.
  ASSERT_TRUE(StampLastWriteTime(target, kMemberTime + 10000000)) << target;
  {
    // Another writer without read sharing: the rule cannot read the newer file's time, so it goes
    // on to the write, which the same writer blocks. A kept file would have given 1.
    UniqueFile holder(CreateFileA(target.c_str(), GENERIC_WRITE, FILE_SHARE_WRITE, nullptr,
                                  OPEN_EXISTING, FILE_ATTRIBUTE_NORMAL, nullptr));
    ASSERT_TRUE(holder);
    MessageBoxCapture capture;
    EXPECT_FALSE(ExtractPackageMember(target.c_str(), "GAME.DAT", true));
    EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
  }
  // The blocked write left the old bytes in place.
  EXPECT_EQ(old, FileBytes(target));
  // Once the writer has gone, the same newer file is kept.
  EXPECT_TRUE(ExtractPackageMember(target.c_str(), "GAME.DAT", true));
  EXPECT_EQ(old, FileBytes(target));
}

TEST_F(PackageReaderTest, ATargetHeldByAnotherProgramKeepsItsContentsAndTime) {
  const Bytes contents = Sample(70000, 24), old = Sample(5000, 25);
  Load({Member("GAME.DAT", contents), Member("PACKED.DAT", contents, true)});
  ScratchFolder scratch("qw-reader");
  const char* members[] = {"GAME.DAT", "PACKED.DAT"};
  // Four passes: i / 2 picks the stored or the packed member, i % 2 turns newerOnly on. The old
  // file is one tick older than the member, so newerOnly does not keep it and the write is
  // attempted each time.
  for (std::size_t i = 0; i < 4; ++i) {
    const bool newerOnly = i % 2 == 1;
    const std::string target = scratch.Join("held" + std::to_string(i) + ".dat");
    ASSERT_TRUE(WriteBytes(target, old));
    ASSERT_TRUE(StampLastWriteTime(target, kMemberTime - 1)) << target;
    {
      FileHolder holder;
      // While the holder is in scope the extraction must fail without a message.
      ASSERT_TRUE(holder.Hold(target)) << "case " << i;
      MessageBoxCapture capture;
      EXPECT_FALSE(ExtractPackageMember(target.c_str(), members[i / 2], newerOnly)) << "case " << i;
      EXPECT_TRUE(capture.boxes().empty()) << "case " << i << ": " << Describe(capture.boxes());
    }
    // After the holder is released, the old write time and bytes are still there.
    EXPECT_EQ(kMemberTime - 1, TimesOf(target).write) << "case " << i;
    EXPECT_EQ(old, FileBytes(target)) << "case " << i;
    // The listing of the whole scratch folder shows only this pass's target, so no staged or
    // partial file remains.
    EXPECT_EQ(std::vector<std::string>{"held" + std::to_string(i) + ".dat"},
              ListTree(scratch.Join("")))
        << "case " << i << ": nothing else stays beside the target";
    // Removing the target keeps the next pass's listing to its own file.
    RemoveTree(target);
  }
}

TEST_F(PackageReaderTest, FailsWithoutAMessageWhereTheFileCannotBeWritten) {
  Load({Member("A.TXT", Sample(10, 19))});
  ScratchFolder scratch("qw-reader");
  MessageBoxCapture capture;
  // The missing folder makes the write fail; unlike lookup errors, this failure shows no box.
  EXPECT_FALSE(ExtractPackageMember(scratch.Join("no-such-folder\\A.TXT").c_str(), "A.TXT", false));
  EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
}

TEST_F(PackageReaderTest, AnUnreadableMemberWritesNothing) {
  Load({Member("PACKED.TXT", Sample(2000, 20), true)});
  // 2001 is one byte more than the 2000 the member decodes to.
  PutEntry32(0, 272, 2001);
  Install();
  ScratchFolder scratch("qw-reader");
  const std::string target = scratch.Join("PACKED.TXT");
  MessageBoxCapture capture;
  EXPECT_FALSE(ExtractPackageMember(target.c_str(), "PACKED.TXT", false));
  ExpectOneError(capture, "RESOURCE READ ERROR", "packed member decoding short");
  // The error comes before any file is made: the target does not exist afterwards.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(target.c_str()));
}

TEST_F(PackageReaderTest, ATargetWithoutADriveIsExtractedWithoutASpaceCheck) {
  const Bytes contents = Sample(300, 21);
  Load({Member("REL.TXT", contents)});
  ScratchFolder scratch("qw-reader");
  char previous[MAX_PATH];
  GetCurrentDirectoryA(sizeof previous, previous);
  ASSERT_TRUE(SetCurrentDirectoryA(scratch.Join("").c_str()));
  std::uint64_t freeBytes = 7, totalBytes = 8, totalFree = 9;
  // "re" is no drive root: the query fails and leaves all three outputs as they were, so 7, 8 and
  // 9 stay in place.
  EXPECT_FALSE(QueryStateFreeSpace("re", &freeBytes, &totalBytes, &totalFree));
  EXPECT_EQ(7u, freeBytes);
  EXPECT_EQ(8u, totalBytes);
  EXPECT_EQ(9u, totalFree);
  MessageBoxCapture capture;
  // A relative target resolves against the current directory, the scratch folder; with no drive in
  // the path the write goes ahead without a space check.
  EXPECT_TRUE(ExtractPackageMember("rel.txt", "REL.TXT", false));
  EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
  EXPECT_EQ(contents, FileBytes(scratch.Join("rel.txt")));
  // Restores the directory so later tests do not run inside the scratch folder.
  SetCurrentDirectoryA(previous);
}

// ---- QueryFreeSpace and WriteWholeFile

TEST_F(PackageReaderTest, QueriesFreeSpaceAndKeepsTheResolvedFunction) {
  // The reset state starts with no resolved function; the first query fills the slot.
  EXPECT_EQ(nullptr, g_updater.getDiskFreeSpaceEx);
  std::uint64_t freeBytes = 0, totalBytes = 0, totalFree = 0;
  // totalFreeBytes may be null.
  ASSERT_TRUE(QueryStateFreeSpace("C:", &freeBytes, &totalBytes, nullptr));
  EXPECT_NE(nullptr, g_updater.getDiskFreeSpaceEx);
  ASSERT_TRUE(QueryStateFreeSpace("C:", &freeBytes, &totalBytes, &totalFree));
  ULARGE_INTEGER platformFree, platformTotal, platformTotalFree;
  ASSERT_TRUE(GetDiskFreeSpaceExA("C:", &platformFree, &platformTotal, &platformTotalFree));
  // The total is compared with the platform's own answer; free space can change between the calls,
  // so it is only bounded.
  EXPECT_EQ(platformTotal.QuadPart, totalBytes);
  EXPECT_LE(freeBytes, totalBytes);
  EXPECT_GT(freeBytes, 0u);
}

TEST(WriteWholeFile, WritesTheBytesAndStampsAllThreeTimesWhenAsked) {
  ScratchFolder scratch("qw-reader");
  const Bytes contents = Sample(4096 + 3, 22);
  const FILETIME stamp = ToFileTime(kMemberTime);
  const std::string stamped = scratch.Join("stamped.bin");
  // WriteWholeFile takes a length and an optional stamp; with a stamp, all three times are set.
  ASSERT_TRUE(WriteWholeFile(stamped.c_str(), contents.data(), static_cast<std::uint32_t>(contents.size()), &stamp));
  const FileTimes times = TimesOf(stamped);
  EXPECT_EQ(contents, FileBytes(stamped));
  EXPECT_EQ(kMemberTime, times.creation);
  EXPECT_EQ(kMemberTime, times.access);
  EXPECT_EQ(kMemberTime, times.write);

  const std::uint64_t before = CurrentFileTime();
  const std::string plain = scratch.Join("plain.bin");
  // Writes only the first 10 bytes; without a stamp the times are whatever the file system
  // assigns.
  ASSERT_TRUE(WriteWholeFile(plain.c_str(), contents.data(), 10, nullptr));
  EXPECT_EQ(Bytes(contents.begin(), contents.begin() + 10), FileBytes(plain));
  const std::uint64_t written = TimesOf(plain).write;
  // 20000000 ticks give two seconds of slack on either side of the clock readings.
  EXPECT_GE(written + 20000000, before) << "the file system's own time, not a stamp";
  EXPECT_LE(written, CurrentFileTime() + 20000000);

  // Length 0 over an existing file leaves it empty.
  ASSERT_TRUE(WriteWholeFile(stamped.c_str(), contents.data(), 0, nullptr));
  EXPECT_TRUE(FileBytes(stamped).empty()) << "an existing file is replaced";
  // A missing folder makes the call return false.
  EXPECT_FALSE(WriteWholeFile(scratch.Join("none\\x.bin").c_str(), contents.data(), 1, &stamp));
}

// Every state the target's folder may be in before a write: the outcome, and what the folder
// holds afterwards. The staged file is the target's name followed by ".~qwnew".
TEST(WriteWholeFile, ReplacesAllOrNothing) {
  const Bytes contents = Sample(3000, 26), old = Sample(700, 27);
  const FILETIME stamp = ToFileTime(kMemberTime);
  enum class Before { missing, file, hiddenSystemFile, leftoverStaged, stagedFolder, folder };
  struct Case {
    Before before;
    bool written;
    std::vector<std::string> after;  // the folder's tree
  };
  // The write succeeds over nothing, a plain file, a hidden system file or a leftover staged file,
  // and the folder then holds only T.DAT. A folder where the staged file would go stops the write
  // and stays; a folder at the target itself stops it too.
  const Case cases[] = {
      {Before::missing, true, {"T.DAT"}},
      {Before::file, true, {"T.DAT"}},
      {Before::hiddenSystemFile, true, {"T.DAT"}},
      {Before::leftoverStaged, true, {"T.DAT"}},
      {Before::stagedFolder, false, {"T.DAT", "T.DAT.~qwnew\\"}},
      {Before::folder, false, {"T.DAT\\"}},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    ScratchFolder scratch("qw-reader");
    const std::string target = scratch.Join("T.DAT");
    const Case& c = cases[i];
    if (c.before == Before::folder) {
      ASSERT_TRUE(CreateDirectoryA(target.c_str(), nullptr));
    } else if (c.before != Before::missing) {
      // Every case but missing and folder starts from an old file stamped seven ticks before the
      // member.
      ASSERT_TRUE(WriteBytes(target, old));
      ASSERT_TRUE(StampLastWriteTime(target, kMemberTime - 7)) << target;
    }
    if (c.before == Before::hiddenSystemFile) {
      ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM));
    }
    if (c.before == Before::leftoverStaged) {
      // A leftover staged file larger than the new contents; the listing afterwards shows it is
      // gone.
      ASSERT_TRUE(WriteBytes(target + ".~qwnew", Sample(100000, 28)));
    }
    if (c.before == Before::stagedFolder) {
      ASSERT_TRUE(CreateDirectoryA((target + ".~qwnew").c_str(), nullptr));
    }
    EXPECT_EQ(c.written, WriteWholeFile(target.c_str(), contents.data(),
                                        static_cast<std::uint32_t>(contents.size()), &stamp))
        << "case " << i;
    EXPECT_EQ(c.after, ListTree(scratch.Join(""))) << "case " << i;
    // A folder target has no file contents or times to compare.
    if (c.before == Before::folder) continue;
    const FileTimes times = TimesOf(target);
    // On failure the old file keeps its bytes and its time.
    EXPECT_EQ(c.written ? contents : old, FileBytes(target)) << "case " << i;
    EXPECT_EQ(c.written ? kMemberTime : kMemberTime - 7, times.write) << "case " << i;
    if (c.written) {
      EXPECT_EQ(kMemberTime, times.creation) << "case " << i;
      EXPECT_EQ(kMemberTime, times.access) << "case " << i;
      const DWORD attributes = GetFileAttributesA(target.c_str());
      // A replaced file keeps none of the old file's attributes, hidden and system included.
      EXPECT_EQ(0u, attributes & (FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN |
                                  FILE_ATTRIBUTE_SYSTEM | FILE_ATTRIBUTE_DIRECTORY))
          << "case " << i << ": attributes " << attributes;
    }
  }
}

// A folder below base of exactly length characters, made of components of at most width
// characters (width 8: every component is its own short name); empty when it cannot be made.
std::string MakeFolderOfLength(const std::string& base, std::size_t length, std::size_t width) {
  // Worked through: base of 20, length 40 and width 8 add components of 8, 8 and 1 characters,
  // giving 29, 38 and 40. The loop stops once at most one character remains.
  std::string folder = base;
  while (folder.size() + 1 < length) {
    const std::size_t room = length - folder.size() - 1;  // characters after the separator
    std::size_t take = room < width ? room : width;
    // With 9 characters of room and width 8, taking 8 would leave 1, too few for a separator and a
    // name, so 7 are taken and the next pass adds the last 1.
    if (room - take == 1) take -= 1;  // the next component needs a separator and a character
    folder += "\\" + std::string(take, 'D');
    // Every component is made on the way, so failing to create one returns empty.
    if (!CreateDirectoryA(folder.c_str(), nullptr)) return {};
  }
  // A base already too long, or one character short of length, cannot be extended exactly.
  if (folder.size() != length) return {};
  return folder;
}

// A target too long for its staged name beside it: the staged file goes to a short name in the
// same folder, then to that name in the folder's short form; where none fits a path, nothing is
// written and the old file stays as it was.
TEST(WriteWholeFile, ALongTargetIsStagedInItsFolderOrNotWrittenAtAll) {
  const Bytes contents = Sample(5000, 32), old = Sample(900, 33);
  const FILETIME stamp = ToFileTime(kMemberTime);
  enum class Folder { kScratch, kLongNamed, kShortNamed };
  // By case: 256 and 259 characters with the long part in the file name; 257 characters with
  // 200-character folder components, whose short forms shorten the path; and 257 characters with
  // 8-character components, whose short form is no shorter.
  const struct Case {
    const char* name;
    Folder folder;
    std::size_t targetLength;  // characters of the whole path, at most 259
    bool written;
  } cases[] = {
      {"long name in a short folder", Folder::kScratch, 256, true},
      {"the longest path in a short folder", Folder::kScratch, 259, true},
      {"long folder with a short form", Folder::kLongNamed, 257, true},
      {"long folder of 8.3 names only", Folder::kShortNamed, 257, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchFolder scratch("qw-reader");
    // The scratch folder in its short form, so that the folders below it alone decide whether a
    // short form is shorter.
    char shortBase[MAX_PATH];
    ASSERT_NE(0u, GetShortPathNameA(scratch.Join("").c_str(), shortBase, sizeof shortBase));
    std::string base = shortBase;
    // A trailing separator from Join("") is dropped so that adding "\\" later gives a single
    // separator.
    if (base.back() == '\\') base.pop_back();
    std::string folder = base;
    std::string name;
    if (c.folder == Folder::kScratch) {
      // The name fills the rest, leaving 4 characters for ".DAT" and one for the separator: with a
      // base of 40 and 256 in all, 211 'N's.
      name = std::string(c.targetLength - base.size() - 1 - 4, 'N') + ".DAT";
    } else {
      name = "T";
      const std::size_t width = c.folder == Folder::kShortNamed ? 8 : 200;
      // The folder is two short of the total so that "\\T" makes the path exact.
      folder = MakeFolderOfLength(base, c.targetLength - 2, width);
      ASSERT_FALSE(folder.empty()) << "cannot make a folder of " << c.targetLength - 2;
    }
    const std::string target = folder + "\\" + name;
    ASSERT_EQ(c.targetLength, target.size());
    ASSERT_TRUE(WriteBytes(target, old));
    ASSERT_TRUE(StampLastWriteTime(target, kMemberTime - 9));
    EXPECT_EQ(c.written, WriteWholeFile(target.c_str(), contents.data(),
                                        static_cast<std::uint32_t>(contents.size()), &stamp));
    // Only the target remains in its folder: no staged file is left, whether or not the write
    // happened.
    EXPECT_EQ(std::vector<std::string>{name}, ListTree(folder)) << "nothing else stays";
    EXPECT_EQ(c.written ? contents : old, FileBytes(target));
    EXPECT_EQ(c.written ? kMemberTime : kMemberTime - 9, TimesOf(target).write);
  }
}

// ---- the free-space check on drive S:

class SmallDriveTest : public PackageReaderTest {
 protected:
  void SetUp() override {
    PackageReaderTest::SetUp();
    std::uint64_t total = 0;
    // This first query only probes whether S: exists and how big it is.
    if (!QueryStateFreeSpace("S:", &free_, &total, nullptr)) {
      SKIP_NEEDING_ROOT()
          << "no drive S: (scripts/test-drives mounts a small tmpfs there as root)";
    }
    if (total > kSmallDriveLimit) {
      SKIP_NEEDING_ROOT() << "S: holds " << total << " bytes: not the small test drive";
    }
    // Clears whatever a previous run left, makes the folder, then measures again so free_ counts
    // what remains once the folder exists.
    RemoveTree("S:\\qw-space");
    ASSERT_TRUE(CreateDirectoryA("S:\\qw-space", nullptr));
    ASSERT_TRUE(QueryStateFreeSpace("S:", &free_, &total, nullptr));
  }
  void TearDown() override {
    RemoveTree("S:\\qw-space");
    PackageReaderTest::TearDown();
  }
  // Free bytes of S: as last measured; tests that make files first measure it again.
  std::uint64_t free_ = 0;
};

// Builds the expected shortfall text with the drive and the missing byte count filled in.
std::string ShortfallMessage(const char* drive, const char* shortfall) {
  return std::string("ディスク容量が足りません。") + drive + " ドライブに " + shortfall +
         " バイトの空き容量が必要です";
}

TEST_F(SmallDriveTest, AMemberOfExactlyTheFreeBytesFits) {
  // Exactly free_ bytes: the check refuses only a member that exceeds the free space.
  const Bytes contents(static_cast<std::size_t>(free_), 0x5A);
  Load({Member("FULL.DAT", contents)});
  MessageBoxCapture capture;
  EXPECT_TRUE(ExtractPackageMember("S:\\qw-space\\FULL.DAT", "FULL.DAT", false));
  EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
  EXPECT_EQ(free_, FileBytes("S:\\qw-space\\FULL.DAT").size());
}

TEST_F(SmallDriveTest, OneByteMoreIsRefusedBeforeAnythingIsTouched) {
  struct Case {
    const char* member;
    bool newerOnly;
  };
  // Stored and packed members, with and without newerOnly; the packed member shrinks far below
  // free_, so its shortfall of 1 shows the check uses the member size, not the stored size.
  const Case cases[] = {{"FULL.DAT", false}, {"FULL.DAT", true}, {"SAME.DAT", true}};
  const std::size_t caseCount = sizeof cases / sizeof cases[0];
  // Existing newer read-only files, made before the free bytes are measured: newerOnly alone
  // would keep them.
  const Bytes old = Sample(10, 23);
  for (std::size_t i = 0; i < caseCount; ++i) {
    const std::string target = "S:\\qw-space\\target" + std::to_string(i);
    ASSERT_TRUE(WriteBytes(target, old));
    ASSERT_TRUE(StampLastWriteTime(target, kMemberTime + 1)) << target;
    ASSERT_TRUE(SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_READONLY));
  }
  std::uint64_t total;
  // Measured after the targets exist, so a member of free_ + 1 bytes is exactly one byte too big.
  ASSERT_TRUE(QueryStateFreeSpace("S:", &free_, &total, nullptr));
  const Bytes contents(static_cast<std::size_t>(free_ + 1), 0x5A);
  Load({Member("FULL.DAT", contents), Member("SAME.DAT", contents, true)});

  // The check runs ahead of the newerOnly rule, which would have kept these newer files without a
  // message.
  for (std::size_t i = 0; i < caseCount; ++i) {
    const std::string target = "S:\\qw-space\\target" + std::to_string(i);
    MessageBoxCapture capture;
    EXPECT_FALSE(ExtractPackageMember(target.c_str(), cases[i].member, cases[i].newerOnly))
        << "case " << i;
    // The shortfall is the member size less the free bytes: (free_ + 1) - free_ = 1.
    ExpectOneError(capture, ShortfallMessage("S:", "1"), cases[i].member);
    // Nothing is touched: time, bytes and the read-only attribute all stay.
    EXPECT_EQ(kMemberTime + 1, TimesOf(target).write) << "case " << i;
    EXPECT_EQ(old, FileBytes(target)) << "case " << i;
    EXPECT_NE(0u, GetFileAttributesA(target.c_str()) & FILE_ATTRIBUTE_READONLY) << "case " << i;
  }
}

TEST_F(SmallDriveTest, AShortfallOfTwoGibibytesOrMoreReadsAsAnUnsignedNumber) {
  // A packed member may claim up to 91 bytes per stored byte; the check runs before decoding.
  const std::uint32_t claimed = static_cast<std::uint32_t>(free_ + 0x80000005ull);
  const std::uint32_t storedSize = claimed / 91 + 1;
  Load({Member("HUGE.DAT", Bytes(storedSize, 0))});
  PutEntry32(0, 260, kMemberCompressed);
  PutEntry32(0, 272, claimed);
  Install();
  MessageBoxCapture capture;
  EXPECT_FALSE(ExtractPackageMember("S:\\qw-space\\HUGE.DAT", "HUGE.DAT", false));
  // 2147483653 lies above the signed 32-bit range, so the text must show it as an unsigned count.
  ExpectOneError(capture, ShortfallMessage("S:", "2147483653"), "shortfall 2^31 + 5");
  // The check fails before any file is created.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, GetFileAttributesA("S:\\qw-space\\HUGE.DAT"));
}

// A write that runs out of room part-way: the target lies on the small tmpfs behind S:, reached
// through Wine's root drive Z:, so the free-space check asks Z: (which has room) and passes, and
// the new file cannot be completed on the tmpfs. The old file, too small to make room by itself,
// stays whole, and nothing else is left.
TEST_F(SmallDriveTest, AWriteThatRunsOutOfRoomLeavesTheOldFileWhole) {
  // The marker written through S: must read back through this path; otherwise the two do not name
  // the same folder and the test skips.
  const std::string folder = ToWindowsPath(QW_SMALL_DRIVE_FOLDER) + "\\qw-space";
  const Bytes marker = Sample(10, 29);
  ASSERT_TRUE(WriteBytes("S:\\qw-space\\marker", marker));
  if (FileBytes(folder + "\\marker") != marker) {
    SKIP_NEEDING_ROOT() << folder << " is not the folder behind S:";
  }
  DeleteFileA("S:\\qw-space\\marker");
  // 256 KiB of old contents.
  const Bytes old = Sample(256 << 10, 30);
  const std::string target = folder + "\\GAME.DAT";
  ASSERT_TRUE(WriteBytes(target, old));
  ASSERT_TRUE(StampLastWriteTime(target, kMemberTime - 3)) << target;
  std::uint64_t total;
  ASSERT_TRUE(QueryStateFreeSpace("S:", &free_, &total, nullptr));
  // Writing in place would have room for all but 64 KiB of it; beside the old file, for less.
  const Bytes contents = Sample(static_cast<std::size_t>(free_ + old.size() + (64 << 10)), 31);
  Load({Member("GAME.DAT", contents)});

  MessageBoxCapture capture;
  // The space check passes, so the failure comes from the write itself and shows no box.
  EXPECT_FALSE(ExtractPackageMember(target.c_str(), "GAME.DAT", false));
  EXPECT_TRUE(capture.boxes().empty()) << Describe(capture.boxes());
  EXPECT_EQ(std::vector<std::string>{"GAME.DAT"}, ListTree(folder));
  EXPECT_EQ(kMemberTime - 3, TimesOf(target).write);
  EXPECT_TRUE(FileBytes(target) == old);
  std::uint64_t freeAfter;
  ASSERT_TRUE(QueryStateFreeSpace("S:", &freeAfter, &total, nullptr));
  // Free space back at the measured value shows the partial file's room was released.
  EXPECT_EQ(free_, freeAfter) << "the partly written file is gone";
}

}  // namespace
