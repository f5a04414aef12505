/*
 * Decodes a version resource's bytes into a tree of VersionBlock, edits the fixed version numbers
 * and the string tables in that tree, and encodes it back. SetVersionResource ties these together
 * for a resource tree. It finds or creates type 16, id 1, and seeds an empty name directory with
 * NewVersionBlock. It then runs each language leaf through DecodeVersionBlock, ApplyVersionValues
 * and EncodeVersionBlock. Blocks that are not edited keep their key, type, stored value length and
 * value bytes, while lengths and padding are rewritten on encoding.
 */
#include "tools/pe/version_resource.h"

namespace {

constexpr std::uint16_t kVersionType = 16;  // RT_VERSION
constexpr std::uint16_t kVersionId = 1;
constexpr std::uint16_t kTextType = 1;
constexpr std::uint16_t kBinaryType = 0;
// Length, value length and type, 16 bits each, come before the key.
constexpr std::size_t kBlockHeaderSize = 6;
constexpr std::size_t kFixedInfoSize = 52;
constexpr int kMaxBlockDepth = 8;  // root, StringFileInfo, table, string: far below this

// VS_FIXEDFILEINFO fields, by byte offset.
constexpr std::size_t kFixedSignature = 0;
constexpr std::size_t kFixedStructVersion = 4;
constexpr std::size_t kFileVersionMs = 8;
constexpr std::size_t kFileVersionLs = 12;
constexpr std::size_t kProductVersionMs = 16;
constexpr std::size_t kProductVersionLs = 20;
constexpr std::size_t kFileFlagsMask = 24;
constexpr std::size_t kFileOs = 32;
constexpr std::size_t kFileType = 36;
constexpr std::uint32_t kFixedInfoSignature = 0xFEEF04BD;
constexpr std::uint32_t kFixedInfoVersion = 0x00010000;
constexpr std::uint32_t kAllFileFlags = 0x3F;
constexpr std::uint32_t kNtWindows32 = 0x00040004;  // VOS_NT_WINDOWS32
constexpr std::uint32_t kApplication = 1;            // VFT_APP
constexpr std::uint16_t kUnicodeCodePage = 1200;

const std::u16string kRootKey = u"VS_VERSION_INFO";
const std::u16string kStringFileInfo = u"StringFileInfo";
const std::u16string kVarFileInfo = u"VarFileInfo";
const std::u16string kTranslation = u"Translation";

// Rounds up to a multiple of 4: 7 gives 8, and 8 stays 8.
std::size_t Align4(std::size_t value) { return (value + 3) & ~std::size_t{3}; }

// Reads the block at at into *block and, recursively, its children; *blockEnd is at plus the
// block's stored length. Fails when the length is below the header size or runs past end, when the
// key has no NUL inside the block, or when nesting exceeds kMaxBlockDepth.
bool DecodeBlock(const Bytes& bytes, std::size_t at, std::size_t end, int depth,
                 VersionBlock* block, std::size_t* blockEnd) {
  if (depth > kMaxBlockDepth) return false;
  std::uint16_t length = 0;
  if (!SpanFits(at, kBlockHeaderSize, end) || !Read16(bytes, at, &length) ||
      length < kBlockHeaderSize || !SpanFits(at, length, end)) {
    return false;
  }
  const std::size_t limit = at + length;
  Read16(bytes, at + 2, &block->valueLength);
  Read16(bytes, at + 4, &block->type);
  std::size_t cursor = at + kBlockHeaderSize;
  block->key.clear();
  for (;;) {
    std::uint16_t unit = 0;
    // The key's terminating NUL must lie inside this block, not merely inside the buffer.
    if (cursor + 2 > limit || !Read16(bytes, cursor, &unit)) return false;
    cursor += 2;
    if (unit == 0) break;
    block->key.push_back(static_cast<char16_t>(unit));
  }
  // The key is padded so that the value starts on a 4-byte boundary.
  cursor = Align4(cursor);
  // Text lengths count UTF-16 units, so a text with valueLength 5 is 10 bytes; binary lengths are
  // already bytes.
  std::size_t valueBytes =
      block->type == kTextType ? std::size_t{block->valueLength} * 2 : block->valueLength;
  // A value that would start at or past the block's end is taken as empty, and one longer than
  // what remains is cut to the remainder: 10 bytes claimed with 6 left gives 6.
  if (cursor >= limit) {
    valueBytes = 0;
  } else if (valueBytes > limit - cursor) {
    valueBytes = limit - cursor;  // a text whose length was counted in bytes
  }
  if (valueBytes > 0) {
    block->value.assign(bytes.begin() + static_cast<std::ptrdiff_t>(cursor),
                        bytes.begin() + static_cast<std::ptrdiff_t>(cursor + valueBytes));
  }
  cursor = Align4(cursor + valueBytes);
  block->children.clear();
  // Children follow at 4-byte steps until fewer than a header's 6 bytes remain, and such a tail is
  // dropped; any child that fails to decode fails the whole tree.
  while (cursor + kBlockHeaderSize <= limit) {
    VersionBlock child;
    std::size_t childEnd = 0;
    if (!DecodeBlock(bytes, cursor, limit, depth + 1, &child, &childEnd)) return false;
    block->children.push_back(std::move(child));
    cursor = Align4(childEnd);
  }
  *blockEnd = limit;
  return true;
}

// Little-endian, low byte first.
void Append16(Bytes& out, std::uint16_t value) {
  out.push_back(static_cast<std::uint8_t>(value));
  out.push_back(static_cast<std::uint8_t>(value >> 8));
}

void Pad4(Bytes& out) {
  while (out.size() % 4 != 0) out.push_back(0);
}

// Appends the block at a multiple of 4 of out (which starts at such a multiple).
void EncodeBlock(const VersionBlock& block, Bytes& out) {
  // Aligns each child after the previous block's value or after its last child, since those can
  // end off a 4-byte boundary.
  Pad4(out);
  const std::size_t start = out.size();
  Append16(out, 0);  // the length, set below
  Append16(out, block.valueLength);
  Append16(out, block.type);
  for (char16_t unit : block.key) Append16(out, static_cast<std::uint16_t>(unit));
  Append16(out, 0);
  // valueLength is written as stored, not recomputed from value, so the two must be kept in step
  // by whoever builds the block.
  Pad4(out);
  out.insert(out.end(), block.value.begin(), block.value.end());
  for (const VersionBlock& child : block.children) EncodeBlock(child, out);
  // The length runs from start to the current end, so it includes the children and the padding
  // before each of them, but none after the last.
  Write16(out, start, static_cast<std::uint16_t>(out.size() - start));
}

// valueLength counts the NUL: "1.0" gives 4 units and 8 value bytes.
VersionBlock TextBlock(const std::u16string& key, const std::u16string& text) {
  VersionBlock block;
  block.key = key;
  block.type = kTextType;
  block.valueLength = static_cast<std::uint16_t>(text.size() + 1);
  for (char16_t unit : text) Append16(block.value, static_cast<std::uint16_t>(unit));
  Append16(block.value, 0);
  return block;
}

// Returns the first child with the key, or null; later duplicates are never seen.
VersionBlock* FindChild(VersionBlock& parent, const std::u16string& key) {
  for (VersionBlock& child : parent.children) {
    if (child.key == key) return &child;
  }
  return nullptr;
}

// Replaces the whole entry so that its type and length are set afresh; a name that is not found is
// appended at the end of the table.
void SetString(VersionBlock& table, const std::u16string& name, const std::u16string& text) {
  if (VersionBlock* found = FindChild(table, name)) {
    *found = TextBlock(name, text);
  } else {
    table.children.push_back(TextBlock(name, text));
  }
}

// Four lower-case hex digits of language, then four of code page 1200 (0x04B0): language 0x0411
// gives "041104b0".
std::u16string TableKey(std::uint16_t language) {
  static const char kHex[] = "0123456789abcdef";
  std::u16string key;
  for (std::uint16_t value : {language, kUnicodeCodePage}) {
    for (int shift = 12; shift >= 0; shift -= 4) key.push_back(kHex[(value >> shift) & 0xF]);
  }
  return key;
}

}  // namespace

// Decodes into a temporary so that *root keeps its old contents when decoding fails; bytes past
// the root block's length are ignored.
bool DecodeVersionBlock(const Bytes& bytes, VersionBlock* root) {
  VersionBlock decoded;
  std::size_t end = 0;
  if (!DecodeBlock(bytes, 0, bytes.size(), 0, &decoded, &end)) return false;
  *root = std::move(decoded);
  return true;
}

Bytes EncodeVersionBlock(const VersionBlock& root) {
  Bytes out;
  EncodeBlock(root, out);
  return out;
}

VersionBlock NewVersionBlock(std::uint16_t language) {
  VersionBlock root;
  root.key = kRootKey;
  root.type = kBinaryType;
  root.valueLength = kFixedInfoSize;
  root.value.assign(kFixedInfoSize, 0);
  Write32(root.value, kFixedSignature, kFixedInfoSignature);
  Write32(root.value, kFixedStructVersion, kFixedInfoVersion);
  Write32(root.value, kFileFlagsMask, kAllFileFlags);
  Write32(root.value, kFileOs, kNtWindows32);
  Write32(root.value, kFileType, kApplication);

  VersionBlock strings;
  strings.key = kStringFileInfo;
  strings.type = kTextType;
  VersionBlock table;
  table.key = TableKey(language);
  table.type = kTextType;
  strings.children.push_back(std::move(table));
  root.children.push_back(std::move(strings));

  VersionBlock vars;
  vars.key = kVarFileInfo;
  vars.type = kTextType;
  VersionBlock translation;
  translation.key = kTranslation;
  translation.type = kBinaryType;
  // Four bytes: language, then the code page, 16 bits each.
  translation.valueLength = 4;
  Append16(translation.value, language);
  Append16(translation.value, kUnicodeCodePage);
  vars.children.push_back(std::move(translation));
  root.children.push_back(std::move(vars));
  return root;
}

bool ApplyVersionValues(const VersionValues& values, VersionBlock* root) {
  if (root->value.size() != kFixedInfoSize) return false;
  if (values.setNumbers) {
    const auto& n = values.numbers;
    const std::uint32_t ms = std::uint32_t{n[0]} << 16 | n[1];
    const std::uint32_t ls = std::uint32_t{n[2]} << 16 | n[3];
    Write32(root->value, kFileVersionMs, ms);
    Write32(root->value, kFileVersionLs, ls);
    Write32(root->value, kProductVersionMs, ms);
    Write32(root->value, kProductVersionLs, ls);
  }
  // With no strings, the root's children are left untouched, so no StringFileInfo is added.
  if (values.strings.empty()) return true;
  VersionBlock* strings = FindChild(*root, kStringFileInfo);
  if (strings == nullptr) {
    // Only the StringFileInfo child of a fresh block is taken, with its one table; the fresh
    // VarFileInfo is not added.
    VersionBlock fresh = NewVersionBlock(0x0411);
    root->children.insert(root->children.begin(), fresh.children.front());
    // The insertion was at the front, so the front is the new block; pointers into children taken
    // before the insertion are no longer usable.
    strings = &root->children.front();
  }
  // A StringFileInfo that has no tables receives none of the strings.
  for (VersionBlock& table : strings->children) {
    for (const auto& pair : values.strings) SetString(table, pair.first, pair.second);
  }
  return true;
}

// Reads the value as little-endian UTF-16 up to its first NUL or its last whole unit. The first
// table holding the name wins, even when its text is empty.
std::u16string FindVersionString(const VersionBlock& root, const std::u16string& name) {
  for (const VersionBlock& child : root.children) {
    if (child.key != kStringFileInfo) continue;
    for (const VersionBlock& table : child.children) {
      for (const VersionBlock& entry : table.children) {
        if (entry.key != name) continue;
        std::u16string text;
        for (std::size_t i = 0; i + 1 < entry.value.size(); i += 2) {
          const char16_t unit = static_cast<char16_t>(entry.value[i] | entry.value[i + 1] << 8);
          if (unit == 0) break;
          text.push_back(unit);
        }
        return text;
      }
    }
  }
  return {};
}

// Only an empty name directory gets a leaf in language, and it is added before the loop so the
// loop edits it like any other. A directory that already has languages gets no new one.
bool SetVersionResource(ResourceNode* root, const VersionValues& values,
                        std::uint16_t language) {
  ResourceNode* type = EnsureResourceDirectory(*root, kVersionType);
  ResourceNode* name = EnsureResourceDirectory(*type, kVersionId);
  if (name->children.empty()) {
    ResourceNode leaf;
    leaf.id = language;
    leaf.data = EncodeVersionBlock(NewVersionBlock(language));
    name->children.push_back(std::move(leaf));
  }
  for (ResourceNode& leaf : name->children) {
    // A directory in a language's place, or a leaf that does not decode or lacks 52-byte fixed
    // information, stops the loop; leaves rewritten before it stay rewritten.
    if (leaf.isDirectory) return false;
    VersionBlock block;
    if (!DecodeVersionBlock(leaf.data, &block) || !ApplyVersionValues(values, &block)) {
      return false;
    }
    leaf.data = EncodeVersionBlock(block);
  }
  return true;
}

// Any non-digit separates numbers. Clamping happens digit by digit, so "70000" stays 65535 however
// many digits follow: "v2.70000-b3" gives 2, 65535, 3, 0.
std::array<std::uint16_t, 4> ParseVersionNumbers(const std::string& text) {
  std::array<std::uint16_t, 4> numbers{};
  std::size_t count = 0;
  std::size_t at = 0;
  while (at < text.size() && count < numbers.size()) {
    if (text[at] < '0' || text[at] > '9') {
      ++at;
      continue;
    }
    std::uint32_t value = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      if (value > 0xFFFF) value = 0xFFFF;
      ++at;
    }
    numbers[count++] = static_cast<std::uint16_t>(value);
  }
  return numbers;
}

// Every part needs at least one digit, so "", "1..2" and "1.2." are false, as is a fifth part in
// "1.2.3.4.5"; leading zeros pass, as in "01.2".
bool IsDottedVersion(const std::string& text) {
  int parts = 0;
  std::size_t at = 0;
  for (;;) {
    std::uint32_t value = 0;
    std::size_t digits = 0;
    while (at < text.size() && text[at] >= '0' && text[at] <= '9') {
      value = value * 10 + static_cast<std::uint32_t>(text[at] - '0');
      if (value > 0xFFFF) return false;
      ++at;
      ++digits;
    }
    if (digits == 0 || ++parts > 4) return false;
    if (at == text.size()) return true;
    if (text[at] != '.') return false;
    ++at;
  }
}
