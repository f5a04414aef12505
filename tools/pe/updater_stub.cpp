/*
 * Reads and replaces the package held in a PE32 executable's UPDATE/102 resource. LoadStub parses
 * the headers, finds the resource section, decodes the tree and locates the package node.
 * ReadUpdaterPackage returns the first leaf's bytes. MakeUpdaterImage writes the package into
 * every leaf under that node, applies an optional edit and re-encodes the tree as one section. It
 * then rebuilds the file: the kept bytes, the new section, and the old trailing bytes minus the
 * certificate, followed by fixes to the section header, sizes, resource directory, trailing
 * offsets and checksum.
 */
#include "tools/pe/updater_stub.h"

#include <algorithm>
#include <cstring>

#include "tools/pe/pe_image.h"
#include "tools/pe/resource_tree.h"

namespace {

// Resource type name and id of the package node.
constexpr char kPackageType[] = "UPDATE";
constexpr std::uint16_t kPackageId = 102;
constexpr std::uint32_t kNewSectionCharacteristics = 0x40000040;  // initialized data, readable
// Size in bytes of one debug directory entry.
constexpr std::uint32_t kDebugEntrySize = 28;
constexpr std::uint32_t kDebugPointerToRawData = 24;  // field offset within a debug entry

// Optional header fields (PE32).
constexpr std::uint32_t kSizeOfInitializedData = 8;
// Offsets within the PE32 optional header.
constexpr std::uint32_t kSizeOfImage = 56;
constexpr std::uint32_t kCheckSum = 64;

StubStatus FromParse(PeParseStatus status) {
  switch (status) {
    case PeParseStatus::ok:
      return StubStatus::ok;
    case PeParseStatus::notPe:
      return StubStatus::notPe;
    case PeParseStatus::notPe32:
      return StubStatus::notPe32;
    case PeParseStatus::malformed:
      return StubStatus::malformedImage;
  }
  return StubStatus::malformedImage;
}

// resourceSection points into pe.sections and package into root's children; both hold only while
// those vectors stay unchanged.
struct LoadedStub {
  PeImage pe;
  std::uint32_t resourceRva = 0;
  const PeSection* resourceSection = nullptr;
  ResourceNode root;
  ResourceNode* package = nullptr;  // UPDATE/102: a directory of languages
};

// A zero resource RVA, or one no section's raw data covers, counts as no resource section. A
// package node that is an empty directory counts as not an updater.
StubStatus LoadStub(const Bytes& image, LoadedStub* stub) {
  const StubStatus parsed = FromParse(ParsePeImage(image, &stub->pe));
  if (parsed != StubStatus::ok) return parsed;
  std::uint32_t size = 0;
  if (!ReadDirectory(image, stub->pe, kResourceDirectory, &stub->resourceRva, &size) ||
      stub->resourceRva == 0) {
    return StubStatus::noResourceSection;
  }
  stub->resourceSection = SectionOfRva(stub->pe, stub->resourceRva);
  if (stub->resourceSection == nullptr) return StubStatus::noResourceSection;
  if (!DecodeResourceTree(image, stub->pe, stub->resourceRva, &stub->root)) {
    return StubStatus::malformedResources;
  }
  stub->package = FindResourceEntry(stub->root, kPackageType, kPackageId);
  if (stub->package == nullptr) return StubStatus::notUpdater;
  if (stub->package->isDirectory && stub->package->children.empty()) return StubStatus::notUpdater;
  return StubStatus::ok;
}

// Every leaf under the node gets the same bytes, whatever its language; a leaf node takes them
// directly.
void SetPackageData(ResourceNode* node, const std::uint8_t* package, std::size_t size) {
  if (!node->isDirectory) {
    node->data.assign(package, package + size);
    return;
  }
  for (ResourceNode& child : node->children) SetPackageData(&child, package, size);
}

// Depth first in stored order; null when the subtree holds no leaf.
const ResourceNode* FirstLeaf(const ResourceNode& node) {
  if (!node.isDirectory) return &node;
  for (const ResourceNode& child : node.children) {
    if (const ResourceNode* leaf = FirstLeaf(child)) return leaf;
  }
  return nullptr;
}

// The furthest end of any section's raw data, or the header size when no section has raw data;
// bytes after this are the trailing data.
std::uint64_t RawEnd(const PeImage& pe) {
  std::uint64_t end = pe.sizeOfHeaders;
  for (const PeSection& s : pe.sections) {
    if (s.sizeOfRawData != 0)
      end = std::max<std::uint64_t>(end, std::uint64_t{s.pointerToRawData} + s.sizeOfRawData);
  }
  return end;
}

// Takes the larger of virtual and raw size; address 0x3000 with virtual size 0x180 and raw size
// 0x200 ends at 0x3200.
std::uint64_t VirtualEnd(const PeSection& s) {
  return std::uint64_t{s.virtualAddress} + std::max(s.virtualSize, s.sizeOfRawData);
}

// Highest virtual address wins, ties keep the earlier section; null when there are no sections.
const PeSection* LastByAddress(const PeImage& pe) {
  const PeSection* last = nullptr;
  for (const PeSection& s : pe.sections) {
    if (last == nullptr || s.virtualAddress > last->virtualAddress) last = &s;
  }
  return last;
}

// The lowest file offset of any section's raw data: the end of the room for section headers.
std::uint64_t FirstRawData(const PeImage& pe) {
  std::uint64_t first = pe.sizeOfHeaders;
  for (const PeSection& s : pe.sections) {
    if (s.sizeOfRawData != 0) first = std::min<std::uint64_t>(first, s.pointerToRawData);
  }
  return first;
}

// Moves file offsets that pointed at or behind oldEnd (the trailing bytes) by the growth.
void MoveTrailingOffsets(Bytes& image, const PeImage& pe, std::uint64_t oldEnd,
                         std::int64_t shift) {
  // The COFF symbol table pointer, 8 bytes into the COFF header, moves only when it points into
  // the trailing bytes; 0 means there is no table.
  std::uint32_t symbols = 0;
  Read32(image, pe.coffHeaderOffset + 8, &symbols);
  if (symbols != 0 && symbols >= oldEnd) {
    Write32(image, pe.coffHeaderOffset + 8, static_cast<std::uint32_t>(symbols + shift));
  }
  std::uint32_t debugRva = 0, debugSize = 0, debugAt = 0;
  if (ReadDirectory(image, pe, kDebugDirectory, &debugRva, &debugSize) && debugRva != 0 &&
      RvaToFileOffset(pe, debugRva, debugSize, &debugAt)) {
    // Stops before a partial entry: a 60-byte directory visits two 28-byte entries and skips the
    // last 4 bytes.
    for (std::uint32_t at = debugAt; at + kDebugEntrySize <= debugAt + debugSize;
         at += kDebugEntrySize) {
      std::uint32_t pointer = 0;
      Read32(image, at + kDebugPointerToRawData, &pointer);
      if (pointer != 0 && pointer >= oldEnd) {
        Write32(image, at + kDebugPointerToRawData, static_cast<std::uint32_t>(pointer + shift));
      }
    }
  }
  // A certificate signs the old image only.
  if (kCertificateDirectory < pe.directoryCount) {
    // The certificate directory is zeroed whenever the header has that entry.
    Write32(image, DirectoryFieldOffset(pe, kCertificateDirectory), 0);
    Write32(image, DirectoryFieldOffset(pe, kCertificateDirectory) + 4, 0);
  }
}

// The end of the bytes behind the last section that the copy keeps: the certificate table, which
// lies there and signs the old image only, is left out with everything behind it.
std::uint64_t CertificateStart(const Bytes& image, const PeImage& pe, std::uint64_t rawEnd,
                               bool* wasSigned) {
  // wasSigned means the certificate directory has a nonzero size; only a table starting at or
  // after rawEnd and inside the file cuts the copy, otherwise it runs to the end.
  std::uint32_t offset = 0, size = 0;
  *wasSigned = ReadDirectory(image, pe, kCertificateDirectory, &offset, &size) && size != 0;
  if (!*wasSigned || offset < rawEnd || offset >= image.size()) return image.size();
  return offset;
}

// Where the new resource section goes.
struct Placement {
  bool inPlace;              // over the old section, which is the last one
  std::uint32_t sectionRva;  // its address
  std::uint32_t rawPointer;  // its file offset
  std::uint32_t headerAt;    // offset of its section header
  std::uint64_t oldRawEnd;   // end of the last section's bytes in the stub
};

// In place only when the whole last section is the resource tree: nothing lies behind it in the
// address space or the file, and nothing else shares its bytes. Otherwise behind the last
// section. False when the address would not fit 32 bits.
bool ChoosePlacement(const LoadedStub& loaded, Placement* place) {
  const PeImage& pe = loaded.pe;
  const PeSection& old = *loaded.resourceSection;  // holds raw data: SectionOfRva found it there
  place->oldRawEnd = RawEnd(pe);
  // In place needs three things: the resource section is last by address, the tree starts at its
  // first byte, and its raw data ends where the file's raw data ends.
  place->inPlace = LastByAddress(pe) == &old && loaded.resourceRva == old.virtualAddress &&
                   std::uint64_t{old.pointerToRawData} + old.sizeOfRawData == place->oldRawEnd;
  if (place->inPlace) {
    place->sectionRva = old.virtualAddress;
    place->rawPointer = old.pointerToRawData;
    place->headerAt = old.headerOffset;
    return true;
  }
  // Otherwise the section's address is the last section's end rounded up to the section alignment:
  // an end of 0x5180 with alignment 0x1000 gives 0x6000.
  const std::uint64_t rva = AlignUp(VirtualEnd(*LastByAddress(pe)), pe.sectionAlignment);
  const std::uint64_t pointer = AlignUp(place->oldRawEnd, pe.fileAlignment);
  if (rva > 0xFFFFFFFFu || pointer > 0xFFFFFFFFu) return false;
  place->sectionRva = static_cast<std::uint32_t>(rva);
  place->rawPointer = static_cast<std::uint32_t>(pointer);
  // The new header slot directly follows the existing section table; MakeUpdaterImage checks that
  // it fits.
  place->headerAt =
      pe.sectionTableOffset + static_cast<std::uint32_t>(pe.sections.size()) * kSectionHeaderSize;
  return true;
}

}  // namespace

const char* DescribeStubStatus(StubStatus status) {
  switch (status) {
    case StubStatus::ok:
      return "ok";
    case StubStatus::notPe:
      return "not a Windows executable (no MZ/PE headers)";
    case StubStatus::notPe32:
      return "not a 32-bit Windows executable";
    case StubStatus::malformedImage:
      return "the executable's headers are damaged";
    case StubStatus::noResourceSection:
      return "the executable has no resource section";
    case StubStatus::malformedResources:
      return "the executable's resources are damaged";
    case StubStatus::notUpdater:
      return "not an updater: the executable has no UPDATE/102 resource";
    case StubStatus::noRoomForSection:
      return "the executable's headers have no room for a new resource section";
    case StubStatus::tooLarge:
      return "the result would be larger than an executable can be";
    case StubStatus::editRefused:
      return "the executable's resources cannot take the change";
  }
  return "unknown error";
}

// A package directory whose subtree holds no leaf is reported as not an updater.
StubStatus ReadUpdaterPackage(const Bytes& image, Bytes* package) {
  LoadedStub stub;
  const StubStatus status = LoadStub(image, &stub);
  if (status != StubStatus::ok) return status;
  const ResourceNode* leaf = FirstLeaf(*stub.package);
  if (leaf == nullptr) return StubStatus::notUpdater;
  *package = leaf->data;
  return StubStatus::ok;
}

StubStatus ReplaceUpdaterPackage(const Bytes& stub, const std::uint8_t* package,
                                 std::size_t packageSize, Bytes* out) {
  bool wasSigned = false;
  return MakeUpdaterImage(stub, package, packageSize, nullptr, out, &wasSigned);
}

StubStatus MakeUpdaterImage(const Bytes& stub, const std::uint8_t* package,
                            std::size_t packageSize, const ResourceEdit& edit, Bytes* out,
                            bool* wasSigned) {
  LoadedStub loaded;
  const StubStatus status = LoadStub(stub, &loaded);
  if (status != StubStatus::ok) return status;
  // The package is set before the edit, so the edit sees the new bytes; an edit returning false
  // aborts.
  SetPackageData(loaded.package, package, packageSize);
  if (edit && !edit(&loaded.root)) return StubStatus::editRefused;
  const PeImage& pe = loaded.pe;

  Placement place;
  if (!ChoosePlacement(loaded, &place)) return StubStatus::tooLarge;
  Bytes section;
  if (!EncodeResourceTree(loaded.root, place.sectionRva, &section)) return StubStatus::tooLarge;
  // The section padded to the file alignment: 0x1234 bytes with alignment 0x200 take 0x1400.
  const std::uint64_t rawSize = AlignUp(section.size(), pe.fileAlignment);
  const std::uint64_t newRawEnd = std::uint64_t{place.rawPointer} + rawSize;
  const std::uint64_t trailingEnd = CertificateStart(stub, pe, place.oldRawEnd, wasSigned);
  // The bytes from the old raw end up to the certificate table, or to the end of the file when no
  // table cuts the copy.
  const std::uint64_t trailing = trailingEnd - place.oldRawEnd;
  // The new section is last by address in both placements, so its end sets SizeOfImage.
  const std::uint64_t imageSize = AlignUp(place.sectionRva + section.size(), pe.sectionAlignment);
  if (newRawEnd + trailing > 0xFFFFFFFFu || imageSize > 0xFFFFFFFFu) return StubStatus::tooLarge;
  // A new header must end before the first raw data: a table at 0x178 with 3 headers puts the new
  // one at 0x1F0, needing 0x218 at most. The count must also stay below 0xFFFF so count + 1 fits.
  if (!place.inPlace &&
      (place.headerAt + kSectionHeaderSize > FirstRawData(pe) || pe.sections.size() >= 0xFFFF)) {
    return StubStatus::noRoomForSection;
  }

  // Everything before the new section's bytes, the section padded to the file alignment, then
  // whatever followed the old last section's bytes.
  const std::uint64_t kept = std::min<std::uint64_t>(place.rawPointer, place.oldRawEnd);
  // In place, kept is the old section's raw pointer, dropping its bytes; otherwise it is the old
  // raw end and the gap up to rawPointer is zero-filled.
  Bytes image(stub.begin(), stub.begin() + static_cast<std::ptrdiff_t>(kept));
  image.resize(place.rawPointer, 0);
  image.insert(image.end(), section.begin(), section.end());
  image.resize(static_cast<std::size_t>(newRawEnd), 0);
  image.insert(image.end(), stub.begin() + static_cast<std::ptrdiff_t>(place.oldRawEnd),
               stub.begin() + static_cast<std::ptrdiff_t>(trailingEnd));

  if (!place.inPlace) {
    // The new header is zeroed, named .rsrc and given its characteristics at offset 36; the COFF
    // header's section count at offset 2 grows by one.
    std::memset(&image[place.headerAt], 0, kSectionHeaderSize);
    std::memcpy(&image[place.headerAt], ".rsrc", 5);
    Write32(image, place.headerAt + 36, kNewSectionCharacteristics);
    Write16(image, pe.coffHeaderOffset + 2, static_cast<std::uint16_t>(pe.sections.size() + 1));
  }
  // Virtual size, address, raw size and raw pointer at offsets 8, 12, 16 and 20, for either
  // placement.
  Write32(image, place.headerAt + 8, static_cast<std::uint32_t>(section.size()));
  Write32(image, place.headerAt + 12, place.sectionRva);
  Write32(image, place.headerAt + 16, static_cast<std::uint32_t>(rawSize));
  Write32(image, place.headerAt + 20, place.rawPointer);

  const std::uint32_t opt = pe.optionalHeaderOffset;
  std::uint32_t initialized = 0;
  Read32(image, opt + kSizeOfInitializedData, &initialized);
  // In place, the old section's raw size is subtracted because its bytes are replaced; the total
  // is clamped at 0.
  const std::int64_t removed = place.inPlace ? loaded.resourceSection->sizeOfRawData : 0;
  const std::int64_t newInitialized = std::int64_t{initialized} + std::int64_t(rawSize) - removed;
  Write32(image, opt + kSizeOfInitializedData,
          static_cast<std::uint32_t>(std::max<std::int64_t>(0, newInitialized)));
  Write32(image, opt + kSizeOfImage, static_cast<std::uint32_t>(imageSize));
  // The resource data directory now covers the new section from its first byte.
  Write32(image, DirectoryFieldOffset(pe, kResourceDirectory), place.sectionRva);
  Write32(image, DirectoryFieldOffset(pe, kResourceDirectory) + 4,
          static_cast<std::uint32_t>(section.size()));
  // The shift is newRawEnd minus oldRawEnd and is negative when an in-place section shrank.
  MoveTrailingOffsets(image, pe, place.oldRawEnd,
                      static_cast<std::int64_t>(newRawEnd) - std::int64_t(place.oldRawEnd));
  // The checksum is computed last, after every other byte is final, since any later write would
  // change the sum.
  Write32(image, opt + kCheckSum, ComputePeChecksum(image, opt + kCheckSum));
  *out = std::move(image);
  return StubStatus::ok;
}
