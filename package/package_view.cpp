/*
 * Bounds-checked reading of the package layout: a header, an index of fixed-size entries, and
 * member slots. Member slots start right after the header and follow index order. An index is
 * built by ReadPackageHeader, then CheckIndexPlacement, LoadIndexEntries and EntryNamesTerminated.
 * A member is then found by FindMemberEntry, checked by MemberFitsPackage and decoded by
 * DecodeMember. Sizes are summed in 64 bits before being compared with the package size.
 */
#include "package/package_view.h"

#include <cstring>

#include "base/ascii_case.h"
#include "base/cp932.h"
#include "base/little_endian.h"
#include "package/packed_decoder.h"

namespace {

constexpr std::uint64_t kMaxIndexBlock = 0xFFFFFFFFu;  // 16 + entryCount * 280 fits 32 bits

}  // namespace

// Compares ASCII letters without regard to case and CP932 double-byte characters byte for byte.
// The comparison never goes past the name field, so "abc.dat" matches "ABC.DAT".
bool MemberNameEquals(const char* entryName, const char* name) {
  const auto* a = reinterpret_cast<const unsigned char*>(entryName);
  const auto* b = reinterpret_cast<const unsigned char*>(name);
  std::size_t at = 0;
  while (at < kMemberNameCapacity) {
    // If both strings end here they are equal. If only one ends, they are not.
    if (a[at] == '\0' || b[at] == '\0') return a[at] == b[at];
    if (IsCp932LeadByte(a[at])) {
      // Lead bytes are no letters: the pair compares exactly, trail byte included.
      if (a[at] != b[at]) return false;
      ++at;
      // A lead byte in the last byte of the field has no trail byte inside it, so the names count
      // as unequal.
      if (at == kMemberNameCapacity) return false;
      if (a[at] != b[at]) return false;
      if (a[at] == '\0') return true;
      ++at;
      continue;
    }
    if (AsciiUpper(a[at]) != AsciiUpper(b[at])) return false;
    ++at;
  }
  return false;  // the field ran out without a NUL
}

bool ReadPackageHeader(const std::uint8_t* package, std::size_t packageSize,
                       PackageHeader* header) {
  // The fields are read as little-endian values at fixed offsets; the magic is copied here but not
  // checked.
  if (packageSize < kPackageHeaderSize) return false;
  std::memcpy(header->magic, package, sizeof header->magic);
  header->flags = LoadLe32(package + 4);
  header->indexOffset = LoadLe32(package + 8);
  header->entryCount = LoadLe32(package + 12);
  return true;
}

bool CheckIndexPlacement(const PackageHeader& header, std::size_t packageSize,
                         IndexPlacement* placement) {
  const std::uint64_t entryBytes = std::uint64_t{header.entryCount} * kPackageEntrySize;
  // The product is taken in 64 bits, so no entryCount can wrap. The header and entries must then
  // fit one 32-bit block.
  if (kPackageHeaderSize + entryBytes > kMaxIndexBlock) return false;
  if (header.indexOffset > packageSize) return false;
  const std::uint64_t available = packageSize - std::uint64_t{header.indexOffset};
  const bool compressed = (header.flags & kIndexCompressed) != 0;
  if (compressed) {
    // A compressed index may decode to at most kMaxPackedExpansion times the bytes from
    // indexOffset to the package end.
    if (entryBytes > available * kMaxPackedExpansion) return false;
  } else if (entryBytes > available) {
    return false;
  }
  placement->streamOffset = header.indexOffset;
  // A compressed stream is everything from indexOffset to the end; a stored index is exactly
  // entryBytes.
  placement->streamSize = static_cast<std::size_t>(compressed ? available : entryBytes);
  placement->entryBytes = static_cast<std::size_t>(entryBytes);
  placement->compressed = compressed;
  return true;
}

bool LoadIndexEntries(const IndexPlacement& placement, const std::uint8_t* stream,
                      std::uint8_t* entries) {
  if (!placement.compressed) {
    // With no entries, nothing is copied, so stream may point at the package end.
    if (placement.entryBytes != 0) std::memcpy(entries, stream, placement.entryBytes);
    return true;
  }
  const DecodeResult result =
      DecodePacked(entries, placement.entryBytes, stream, placement.streamSize);
  // A stream that decodes to fewer bytes than entryBytes fails even when its status is ok.
  return result.status == DecodeStatus::ok && result.produced == placement.entryBytes;
}

bool EntryNamesTerminated(const PackageEntry* entries, std::uint32_t entryCount) {
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    // This check lets later code treat every name as a NUL-terminated string within its field.
    if (std::memchr(entries[i].name, '\0', kMemberNameCapacity) == nullptr) return false;
  }
  return true;
}

bool FindMemberEntry(const PackageEntry* entries, std::uint32_t entryCount, const char* name,
                     MemberLocation* location) {
  std::uint64_t position = kPackageHeaderSize;
  for (std::uint32_t i = 0; i < entryCount; ++i) {
    if (MemberNameEquals(entries[i].name, name)) {
      location->entry = &entries[i];
      location->position = position;
      return true;
    }
    // Each skipped member advances by its stored size rounded by SlotSize.
    position += SlotSize(entries[i].storedSize);  // at most 2^32 entries of < 2^32: no wrap
  }
  return false;
}

bool MemberFitsPackage(const MemberLocation& location, std::size_t packageSize) {
  const PackageEntry& entry = *location.entry;
  // The sum is 64-bit, so a position near the 32-bit limit plus storedSize cannot wrap.
  if (location.position + entry.storedSize > packageSize) return false;
  if (entry.flags & kMemberCompressed) {
    // A compressed member may expand by at most kMaxPackedExpansion; a stored member cannot claim
    // more bytes than it stores.
    return entry.memberSize <= std::uint64_t{entry.storedSize} * kMaxPackedExpansion;
  }
  return entry.memberSize <= entry.storedSize;
}

bool DecodeMember(const PackageEntry& entry, const std::uint8_t* stored,
                  std::uint8_t* destination) {
  const DecodeResult result =
      DecodePacked(destination, entry.memberSize, stored, entry.storedSize);
  // The decode must fill exactly memberSize bytes; a short result fails.
  return result.status == DecodeStatus::ok && result.produced == entry.memberSize;
}
