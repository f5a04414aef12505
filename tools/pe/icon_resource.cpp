/*
 * Turns an icon file into images and writes them into a resource tree as the program's icon.
 * ParseIconFile checks the 6-byte header, then reads each 16-byte directory entry. For each one it
 * keeps the entry's first 12 bytes and the image bytes the entry points at, in an IconImage.
 * SetProgramIcon drops the tree's icon and icon-group types and stores image i as icon id i + 1
 * under the given language. It then builds the group resource from the same header, with each
 * 12-byte entry followed by its 16-bit id.
 */
#include "tools/pe/icon_resource.h"

#include <algorithm>

namespace {

constexpr std::uint16_t kIconType = 3;        // RT_ICON
constexpr std::uint16_t kIconGroupType = 14;  // RT_GROUP_ICON
// Id of the single group resource, under which the group listing every icon is stored.
constexpr std::uint16_t kGroupId = 1;
constexpr std::uint16_t kIconFileType = 1;
constexpr std::size_t kHeaderSize = 6;
constexpr std::size_t kFileEntrySize = 16;
constexpr std::size_t kCommonEntrySize = 12;  // shared by the file's and the group's entries
constexpr std::size_t kBitmapHeaderSize = 40;
constexpr std::uint8_t kPngSignature[] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};

bool IsPng(const Bytes& data) {
  return data.size() >= sizeof kPngSignature &&
         std::equal(std::begin(kPngSignature), std::end(kPngSignature), data.begin());
}

// Accepts data whose first 32-bit field, the bitmap header's own size, is at least 40 and no
// larger than the data; fewer than 4 bytes fail because Read32 then reports false.
bool IsBitmap(const Bytes& data) {
  std::uint32_t headerSize = 0;
  return Read32(data, 0, &headerSize) && headerSize >= kBitmapHeaderSize &&
         headerSize <= data.size();
}

// Drops every id-named child with this id, whatever it holds; a named child is kept even if its id
// field happens to match.
void RemoveType(ResourceNode* root, std::uint16_t id) {
  auto& children = root->children;
  children.erase(std::remove_if(children.begin(), children.end(),
                                [id](const ResourceNode& n) { return !n.named && n.id == id; }),
                 children.end());
}

// A language-level leaf: its id is the language and it takes the bytes; code page and reserved
// stay 0.
ResourceNode Leaf(std::uint16_t language, Bytes data) {
  ResourceNode leaf;
  leaf.id = language;
  leaf.data = std::move(data);
  return leaf;
}

}  // namespace

bool ParseIconFile(const Bytes& file, std::vector<IconImage>* images, std::string* reason) {
  std::uint16_t reserved = 1, type = 0, count = 0;
  if (!Read16(file, 0, &reserved) || !Read16(file, 2, &type) || !Read16(file, 4, &count) ||
      reserved != 0 || type != kIconFileType) {
    *reason = "not an icon file (no icon header)";
    return false;
  }
  if (count == 0) {
    *reason = "not an icon file (it holds no image)";
    return false;
  }
  // The directory needs 6 + count * 16 bytes, computed in 64 bits; a 3-image file needs at least
  // 54 bytes before any image data.
  if (!SpanFits(kHeaderSize, std::uint64_t{count} * kFileEntrySize, file.size())) {
    *reason = "not an icon file (its image list is cut short)";
    return false;
  }
  // Images gather in a local vector and reach *images only at the end, so a failing file leaves
  // *images untouched.
  std::vector<IconImage> parsed;
  for (std::uint16_t i = 0; i < count; ++i) {
    const std::size_t at = kHeaderSize + std::size_t{i} * kFileEntrySize;
    std::uint32_t size = 0, offset = 0;
    // These reads cannot fail, since the span check above covered every entry: bytes 8..11 hold
    // the image size, 12..15 its file offset.
    Read32(file, at + 8, &size);
    Read32(file, at + 12, &offset);
    // SpanFits compares without adding offset and size, so an offset near 4 GiB cannot wrap past
    // the check.
    if (size == 0 || !SpanFits(offset, size, file.size())) {
      *reason = "not an icon file (image " + std::to_string(i + 1) + " lies outside the file)";
      return false;
    }
    IconImage image;
    // Only width through size is kept; the group entry replaces the trailing file offset with a
    // resource id.
    image.entry.assign(file.begin() + static_cast<std::ptrdiff_t>(at),
                       file.begin() + static_cast<std::ptrdiff_t>(at + kCommonEntrySize));
    image.data.assign(file.begin() + offset, file.begin() + offset + size);
    if (!IsPng(image.data) && !IsBitmap(image.data)) {
      *reason = "not an icon file (image " + std::to_string(i + 1) + " is no bitmap or PNG)";
      return false;
    }
    parsed.push_back(std::move(image));
  }
  *images = std::move(parsed);
  return true;
}

void SetProgramIcon(ResourceNode* root, const std::vector<IconImage>& images,
                    std::uint16_t language) {
  // Both types go first, so no old icon with an id above n survives and no old group lists ids
  // that no longer exist.
  RemoveType(root, kIconType);
  RemoveType(root, kIconGroupType);
  ResourceNode* icons = EnsureResourceDirectory(*root, kIconType);
  // The zero fill leaves the reserved field 0; the count is cut to 16 bits.
  Bytes group(kHeaderSize, 0);
  Write16(group, 2, kIconFileType);
  Write16(group, 4, static_cast<std::uint16_t>(images.size()));
  for (std::size_t i = 0; i < images.size(); ++i) {
    const std::uint16_t id = static_cast<std::uint16_t>(i + 1);
    ResourceNode* name = EnsureResourceDirectory(*icons, id);
    name->children.push_back(Leaf(language, images[i].data));
    group.insert(group.end(), images[i].entry.begin(), images[i].entry.end());
    // The id is appended low byte first, making each group entry 14 bytes; the third image gets
    // bytes 03 00.
    group.push_back(static_cast<std::uint8_t>(id));
    group.push_back(static_cast<std::uint8_t>(id >> 8));
  }
  ResourceNode* groups = EnsureResourceDirectory(*root, kIconGroupType);
  EnsureResourceDirectory(*groups, kGroupId)->children.push_back(Leaf(language, group));
}
