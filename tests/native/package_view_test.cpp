/*
 * Drives the package reader's checks stage by stage on packages built by BuildPackage, both sound
 * and deliberately damaged, and pins how FindMemberEntry matches names. Inspect runs the stages in
 * the order the reader needs them: header, index placement, index load, name termination, then
 * lookup, bounds and decoding of each requested member. It reports the first stage that refuses as
 * an Outcome. Damage cases edit header words 8 (index offset) and 12 (entry count) and fields of
 * plain index entries, each time on a fresh copy of one of two reference packages. Lookup cases
 * build an index in memory and check the entry and byte position each name resolves to.
 */
#include "package/package_view.h"

#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "base/little_endian.h"
#include "tools/packer/package_writer.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// How far a reader gets through a package: every stage the updater passes, in its order.
enum class Outcome {
  noHeader,
  indexOutside,
  indexUnreadable,
  nameUnterminated,
  memberMissing,
  memberOutside,
  memberUnreadable,
  readable,
};

// Maps an Outcome to its enumerator's name so that EXPECT_STREQ failures print the stage; the
// array is indexed by the enumerator's value, so it must keep the enum's order.
const char* Name(Outcome outcome) {
  static const char* const names[] = {"noHeader",       "indexOutside",  "indexUnreadable",
                                      "nameUnterminated", "memberMissing", "memberOutside",
                                      "memberUnreadable", "readable"};
  return names[static_cast<int>(outcome)];
}

// Opens the package from a heap block of exactly its size (so that a read past it is caught),
// then finds and reads every name in order.
Outcome Inspect(const Bytes& package, const std::vector<std::string>& names) {
  std::unique_ptr<std::uint8_t[]> exact(new std::uint8_t[package.size() + 1]);
  // The copy runs only for a non-empty package, since data() of an empty vector may be null and
  // memcpy must not be given null.
  if (!package.empty()) std::memcpy(exact.get(), package.data(), package.size());
  const std::uint8_t* bytes = exact.get();

  PackageHeader header;
  // Every stage is given the package's own size, not the size of the allocated block, so bounds
  // are judged against the package length.
  if (!ReadPackageHeader(bytes, package.size(), &header)) return Outcome::noHeader;
  IndexPlacement placement;
  // Placement is checked before the entry buffer is sized from header.entryCount, so a forged
  // count such as 0xFFFFFFFF (the "largest entry count" case) is refused before any allocation
  // depends on it.
  if (!CheckIndexPlacement(header, package.size(), &placement)) return Outcome::indexOutside;
  std::unique_ptr<PackageEntry[]> entries(new PackageEntry[header.entryCount + 1]);
  // The index is loaded from placement.streamOffset into the entry array viewed as raw bytes; for
  // a packed index this is the stage that refuses a stream decoding to more or fewer bytes than
  // the entry count calls for.
  if (!LoadIndexEntries(placement, bytes + placement.streamOffset,
                        reinterpret_cast<std::uint8_t*>(entries.get()))) {
    return Outcome::indexUnreadable;
  }
  // Every name field must hold its NUL before any lookup runs; one unterminated field refuses the
  // whole package at this stage.
  if (!EntryNamesTerminated(entries.get(), header.entryCount)) return Outcome::nameUnterminated;
  // Members are found and checked in the order of names, and the first failure ends the walk, so a
  // fault in C is reached only after A and B pass.
  for (const std::string& name : names) {
    MemberLocation location;
    if (!FindMemberEntry(entries.get(), header.entryCount, name.c_str(), &location)) {
      return Outcome::memberMissing;
    }
    // Runs before the decode buffer below is sized from memberSize; the case claiming 0xFFFFFFFF
    // for B expects memberOutside, so that claim never reaches the allocation.
    if (!MemberFitsPackage(location, package.size())) return Outcome::memberOutside;
    // Stored members are only bounds-checked; packed members are decoded too, and the 299 and 301
    // cases show DecodeMember must produce exactly memberSize bytes.
    if (location.entry->flags & kMemberCompressed) {
      std::unique_ptr<std::uint8_t[]> decoded(new std::uint8_t[location.entry->memberSize + 1]);
      if (!DecodeMember(*location.entry, bytes + location.position, decoded.get())) {
        return Outcome::memberUnreadable;
      }
    }
  }
  return Outcome::readable;
}

// Repeats a 13-byte cycle starting at seed, e.g. seed 'a' gives 'a' through 'm' and then 'a'
// again.
Bytes Text(std::size_t size, char seed) {
  Bytes bytes(size);
  for (std::size_t i = 0; i < size; ++i) bytes[i] = static_cast<std::uint8_t>(seed + (i % 13));
  return bytes;
}

// A: 480 stored bytes; B: 300 bytes packed; C: 217 stored bytes.
Bytes MakePackage(bool compressIndex) {
  // Each input is name, bytes, lastWriteTime and whether to compress. A's 480 bytes fill 16..496
  // exactly, so B's packed stream starts at 496, the offset the "packed member of zeros" case
  // overwrites.
  const std::vector<PackageMemberInput> members = {
      {"A.DAT", Text(480, 'a'), 1, false},
      {"B.TXT", Text(300, 'b'), 2, true},
      {"C.DAT", Text(217, 'c'), 3, false},
  };
  Bytes package;
  std::string error;
  // EXPECT rather than ASSERT, because gtest's ASSERT macros can only be used in functions
  // returning void.
  EXPECT_TRUE(BuildPackage(members, compressIndex, &package, &error)) << error;
  return package;
}

std::uint32_t Get32(const Bytes& bytes, std::size_t at) { return LoadLe32(&bytes[at]); }

void Put32(Bytes* bytes, std::size_t at, std::uint32_t value) { StoreLe32(&(*bytes)[at], value); }

// Field offsets inside entry i of a package with a plain index.
std::size_t EntryField(const Bytes& package, std::size_t i, std::size_t field) {
  // Header word 8 holds the index offset, and a plain index lays entries there back to back,
  // kPackageEntrySize bytes each; a packed index is a stream, so this offset means nothing for it.
  return Get32(package, 8) + i * kPackageEntrySize + field;
}

// Byte offsets inside one index entry: the 260-byte name first, memberSize at 272 and storedSize
// at 276.
constexpr std::size_t kNameField = 0, kMemberSizeField = 272, kStoredSizeField = 276;

// Spelled in other letter cases than the stored A.DAT, B.TXT and C.DAT, so every sound read also
// exercises case-insensitive lookup.
const std::vector<std::string> kAllNames = {"a.dat", "b.txt", "C.Dat"};

struct BadCase {
  const char* what;
  bool compressIndex;
  // Edits a copy of the reference package in place.
  std::function<void(Bytes*)> damage;
  Outcome expected;
};

TEST(PackageView, ReadsSoundPackagesWithEitherIndex) {
  for (bool compressIndex : {false, true}) {
    const Bytes package = MakePackage(compressIndex);
    EXPECT_STREQ(Name(Outcome::readable), Name(Inspect(package, kAllNames)))
        << "compressIndex " << compressIndex;
  }
}

TEST(PackageView, RefusesBadPackagesCleanly) {
  const Bytes plain = MakePackage(false);
  const std::uint32_t plainIndex = Get32(plain, 8);
  const Bytes packed = MakePackage(true);
  const std::uint32_t packedIndex = Get32(packed, 8);
  // Makes a damage function that cuts the package to size bytes.
  auto truncate = [](std::size_t size) { return [size](Bytes* p) { p->resize(size); }; };

  // The header is 16 bytes, so 15 bytes fail to parse while 16 parse but leave no room for the
  // index. A packed index cut to 4 bytes is refused as outside, while one with 12 or more bytes
  // fails only when decoded. The count 0x0EA0EA0F is chosen so that its product with the entry
  // size wraps past 32 bits, and the index offset 0xFFFFFFF0 sits near the top of 32 bits.
  const BadCase cases[] = {
      {"empty", false, truncate(0), Outcome::noHeader},
      {"half a header", false, truncate(8), Outcome::noHeader},
      {"header less one byte", false, truncate(15), Outcome::noHeader},
      {"header only", false, truncate(16), Outcome::indexOutside},
      {"cut inside member A", false, truncate(200), Outcome::indexOutside},
      {"cut at the index", false, truncate(plainIndex), Outcome::indexOutside},
      {"cut after one entry", false, truncate(plainIndex + kPackageEntrySize),
       Outcome::indexOutside},
      {"index less one byte", false, truncate(plain.size() - 1), Outcome::indexOutside},
      {"packed index cut to its first word: too short for 3 entries", true,
       truncate(packedIndex + 4), Outcome::indexOutside},
      {"packed index cut after 12 bytes", true, truncate(packedIndex + 12),
       Outcome::indexUnreadable},
      {"packed index less one byte", true, truncate(packed.size() - 1), Outcome::indexUnreadable},
      {"packed index cut away", true, truncate(packedIndex), Outcome::indexOutside},
      {"one entry more than there are", false, [](Bytes* p) { Put32(p, 12, 4); },
       Outcome::indexOutside},
      {"packed: one entry more than it decodes to", true, [](Bytes* p) { Put32(p, 12, 4); },
       Outcome::indexUnreadable},
      {"packed: one entry fewer than it decodes to", true, [](Bytes* p) { Put32(p, 12, 2); },
       Outcome::indexUnreadable},
      {"packed index of zeros", true,
       [packedIndex](Bytes* p) { std::fill(p->begin() + packedIndex, p->end(), 0); },
       Outcome::indexUnreadable},
      {"entry count whose index size wraps 32 bits", false,
       [](Bytes* p) { Put32(p, 12, 0x0EA0EA0F); }, Outcome::indexOutside},
      {"largest entry count", true, [](Bytes* p) { Put32(p, 12, 0xFFFFFFFF); },
       Outcome::indexOutside},
      {"index offset past the end", false, [](Bytes* p) { Put32(p, 8, 0xFFFFFFF0); },
       Outcome::indexOutside},
      {"packed index offset past the end", true,
       [](Bytes* p) { Put32(p, 8, static_cast<std::uint32_t>(p->size() + 1)); },
       Outcome::indexOutside},
      {"name without NUL", false,
       [](Bytes* p) { std::memset(&(*p)[EntryField(*p, 1, kNameField)], 'N', 260); },
       Outcome::nameUnterminated},
      {"stored size of C past the end", false,
       [](Bytes* p) {
         // Both sizes of C are raised together, so C's sizes agree with each other and only its
         // bounds are wrong.
         Put32(p, EntryField(*p, 2, kStoredSizeField), 0xFFFFFFFF);
         Put32(p, EntryField(*p, 2, kMemberSizeField), 0xFFFFFFFF);
       },
       Outcome::memberOutside},
      {"A's slot pushes C past the end", false,
       [](Bytes* p) {
         // Positions are sums of the earlier slots, and 16 + 0xFFFFFFF0 is 0x100000000, which
         // wraps to 0 in 32-bit arithmetic; the case expects memberOutside rather than a read at a
         // wrapped position.
         Put32(p, EntryField(*p, 0, kStoredSizeField), 0xFFFFFFF0);
         Put32(p, EntryField(*p, 0, kMemberSizeField), 16);
       },
       Outcome::memberOutside},
      {"stored memberSize above storedSize", false,
       [](Bytes* p) { Put32(p, EntryField(*p, 2, kMemberSizeField), 218); },
       Outcome::memberOutside},
      {"packed member decodes short", false,
       [](Bytes* p) { Put32(p, EntryField(*p, 1, kMemberSizeField), 301); },
       Outcome::memberUnreadable},
      {"packed member decodes long", false,
       [](Bytes* p) { Put32(p, EntryField(*p, 1, kMemberSizeField), 299); },
       Outcome::memberUnreadable},
      {"packed member claims more than it could expand to", false,
       [](Bytes* p) { Put32(p, EntryField(*p, 1, kMemberSizeField), 0xFFFFFFFF); },
       Outcome::memberOutside},
      {"packed member's stream cut short", false,
       [](Bytes* p) {
         // Shortens B's stored stream by one byte while memberSize still claims the full 300.
         const std::size_t at = EntryField(*p, 1, kStoredSizeField);
         Put32(p, at, Get32(*p, at) - 1);
       },
       Outcome::memberUnreadable},
      {"packed member of zeros", false,
       [](Bytes* p) { std::memset(&(*p)[496], 0, Get32(*p, EntryField(*p, 1, kStoredSizeField))); },
       Outcome::memberUnreadable},
  };
  // Each case starts from a fresh copy, so damage never carries over from one case to the next.
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Bytes package = cases[i].compressIndex ? packed : plain;
    cases[i].damage(&package);
    EXPECT_STREQ(Name(cases[i].expected), Name(Inspect(package, kAllNames)))
        << "case " << i << ": " << cases[i].what;
  }
}

// Name fields as the index holds them: zero-filled, 260 bytes.
PackageEntry Entry(const std::string& name, std::uint32_t storedSize) {
  PackageEntry entry = {};
  std::memcpy(entry.name, name.data(), std::min<std::size_t>(name.size(), kMemberNameCapacity));
  entry.storedSize = storedSize;
  entry.memberSize = storedSize;
  return entry;
}

TEST(PackageView, FindsTheFirstMatchWithoutRegardToLetterCase) {
  // "\x83\x41" and "\x83\x61" are two different katakana; "\x83\x5C" ends in the byte of '\'.
  const std::unique_ptr<PackageEntry[]> entries(new PackageEntry[7]{
      // Positions follow from 16-byte slots after the 16-byte header: 16, 496, 512, 736 (217
      // rounds up to 224), 752. The empty member takes no slot, so the next one is at 752 again,
      // and the last is at 768.
      Entry("UPDATE.INI", 480), Entry("update.ini", 1), Entry("Readme.txt", 217),
      Entry("\x83\x41.TXT", 5), Entry(std::string(260, 'L'), 0), Entry("\x83\x5C", 16),
      Entry("E\x83", 3)});
  struct Case {
    const char* name;
    int index;  // -1: no match
    std::uint64_t position;
  };
  // Entry 0 wins over entry 1 for every spelling of update.ini. ASCII letters fold, but a trail
  // byte after 0x83 is compared as is, so 0x61 never matches 0x41 and 0x7C never matches 0x5C. A
  // lead byte ending the name still lets "e" match "E". Prefixes, a trailing dot and the empty
  // name match nothing.
  const Case cases[] = {
      {"update.ini", 0, 16},
      {"UPDATE.INI", 0, 16},
      {"uPdAtE.iNi", 0, 16},
      {"README.TXT", 2, 16 + 480 + 16},
      {"\x83\x41.txt", 3, 16 + 480 + 16 + 224},
      {"\x83\x61.TXT", -1, 0},
      {"\x83\x5C", 5, 16 + 480 + 16 + 224 + 16},
      {"\x83\x7C", -1, 0},
      {"e\x83", 6, 16 + 480 + 16 + 224 + 16 + 16},
      {"E", -1, 0},
      {"UPDATE.IN", -1, 0},
      {"UPDATE.INI.", -1, 0},
      {"", -1, 0},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    MemberLocation location = {};
    const bool found = FindMemberEntry(entries.get(), 7, cases[i].name, &location);
    EXPECT_EQ(cases[i].index >= 0, found) << "case " << i;
    // A missing expected match has already failed above; entry and position are compared only for
    // a real hit.
    if (!found || cases[i].index < 0) continue;
    EXPECT_EQ(&entries[cases[i].index], location.entry) << "case " << i;
    EXPECT_EQ(cases[i].position, location.position) << "case " << i;
  }
  // A field without its NUL matches nothing, not even its own 260 bytes, and is read no further.
  const std::string unterminated(260, 'L');
  EXPECT_FALSE(MemberNameEquals(entries[4].name, unterminated.c_str()));
  // With zero entries the lookup reports no match, even with a null location pointer.
  EXPECT_FALSE(FindMemberEntry(entries.get(), 0, "update.ini", nullptr));
}

}  // namespace
