#pragma once
// The version resource of an executable (type 16, id 1): the block tree that Explorer and the
// elevation prompt read, decoded so that single strings and the fixed version numbers can be
// replaced while every other block keeps its bytes.
//
// A block is: total length (16 bits, the block with its children), value length (16 bits: in
// UTF-16 units, the NUL included, for a text value; in bytes for a binary one), type (1 text,
// 0 binary), the key as NUL-terminated UTF-16, padding to 4 bytes, the value, padding to 4
// bytes, then the children. The root "VS_VERSION_INFO" holds the fixed file information
// (VS_FIXEDFILEINFO, 52 bytes); its child "StringFileInfo" holds one table per language
// ("041104b0": 1041, UTF-16) of name and text pairs.
#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "tools/pe/pe_bytes.h"
#include "tools/pe/resource_tree.h"

struct VersionBlock {
  std::u16string key;
  std::uint16_t type = 0;
  std::uint16_t valueLength = 0;  // as stored: units for text, bytes for binary
  Bytes value;
  std::vector<VersionBlock> children;
};

// False when the bytes are no block tree that lies within them.
bool DecodeVersionBlock(const Bytes& bytes, VersionBlock* root);
Bytes EncodeVersionBlock(const VersionBlock& root);

// The values make-updater writes: each string replaces (or adds) its name in every string
// table; the numbers, when set, become both the file and the product version.
struct VersionValues {
  std::vector<std::pair<std::u16string, std::u16string>> strings;  // name, text
  bool setNumbers = false;
  std::array<std::uint16_t, 4> numbers{};  // file and product version, most significant first
};

// The version resource written fresh: the fixed information of an application for Windows NT,
// a string table and a translation for language, UTF-16.
VersionBlock NewVersionBlock(std::uint16_t language);

// Sets every string table's texts and the fixed file and product version. False when the root
// has no fixed information of 52 bytes.
bool ApplyVersionValues(const VersionValues& values, VersionBlock* root);

// The text of a string in the first table that has it, or empty.
std::u16string FindVersionString(const VersionBlock& root, const std::u16string& name);

// Applies values to every language of the resource 16/1 of a resource tree, adding one in
// language (and the type and name directories) when the tree has none. False when an existing
// resource does not decode.
bool SetVersionResource(ResourceNode* root, const VersionValues& values, std::uint16_t language);

// Up to four numbers of a version text ("1.01" gives 1, 1, 0, 0): the first four runs of
// decimal digits in order, each cut to 65535; zeros where there are fewer.
std::array<std::uint16_t, 4> ParseVersionNumbers(const std::string& text);

// True for one to four decimal numbers of at most 65535 joined by dots ("1.2.0.7").
bool IsDottedVersion(const std::string& text);
