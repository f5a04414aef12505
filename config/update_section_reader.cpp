/*
 * Reads section UPDATE through a ProfileReader. It resets the UPDATE fields, reads the two numeric
 * keys, then runs one template ReadList per list. ReadList formats each key, reads its value and
 * hands it to the matching entry parser. When keys is given, each accepted entry's key index is
 * stored at the same position as the entry.
 */
#include "config/update_section_reader.h"

#include <cstdio>

#include "base/text_limits.h"
#include "base/decimal.h"
#include "base/whole_characters.h"
#include "config/update_entry.h"

namespace {

constexpr char kSection[] = "UPDATE";

// The key's value as a number; false when the key is missing or empty.
bool ReadManifestNumber(const ProfileReader& file, const char* key, std::int32_t* number) {
  char value[kPathCapacity];
  // ReadString reports false for a missing or empty key, so neither case changes *number.
  if (!file.ReadString(kSection, key, value, sizeof value)) return false;
  *number = ParseDecimalInt32(value);
  return true;
}

// One list: keys from index 00 up to the first missing or empty one, at most 16, each value
// read with capacity bytes and parsed for installMode. A dropped entry takes no slot.
template <typename Entry>
void ReadList(const ProfileReader& file, void (*formatKey)(char*, std::size_t, int),
              std::size_t capacity, bool (*parse)(const char*, std::int32_t, Entry*),
              std::int32_t installMode, Entry* entries, std::int32_t* count,
              std::int32_t* keySeen, std::int32_t* keyIndices) {
  char key[kTextCapacity];
  char value[kTextCapacity];
  for (int index = 0; index < kMaxListKeys; ++index) {
    formatKey(key, sizeof key, index);
    // A gap ends the list: without UpdateFile03, the keys 04 to 15 are never read.
    if (!file.ReadString(kSection, key, value, capacity)) return;
    *keySeen = 1;
    // The parser writes the slot only when it accepts the entry. A rejected value leaves
    // entries[*count] for the next accepted one, so the entries stay packed.
    if (parse(value, installMode, &entries[*count])) {
      if (keyIndices != nullptr) keyIndices[*count] = index;
      ++*count;
    }
  }
}

}  // namespace

void FormatUpdateFileKey(char* key, std::size_t capacity, int index) {
  // %02i gives two digits for 0 to 15, so key names run from UpdateFile00 to UpdateFile15.
  std::snprintf(key, capacity, "UpdateFile%02i", index);
}

void FormatCopyFileKey(char* key, std::size_t capacity, int index) {
  std::snprintf(key, capacity, "CopyFile%02i", index);
}

void ReadUpdateSection(const ProfileReader& manifestFile, std::int32_t installMode,
                       UpdateManifest* manifest, UpdateListKeys* keys) {
  manifest->updateCount = 0;
  manifest->copyCount = 0;
  manifest->updateKeySeen = 0;
  manifest->copyKeySeen = 0;
  manifest->overwriteOnly = 0;
  manifest->requiredDiskSpace = 0;

  std::int32_t number = 0;
  // Zero, a negative number or a missing key all leave 0, which means no space check.
  if (ReadManifestNumber(manifestFile, "RequiredDiskSpace", &number) && number > 0) {
    manifest->requiredDiskSpace = number;
  }
  // Any nonzero number, negative included, is stored as 1.
  if (ReadManifestNumber(manifestFile, "OverwriteOnly", &number) && number != 0) {
    manifest->overwriteOnly = 1;
  }
  // Update values are read into the full 1024-byte buffer, but ParseUpdateEntry still caps each
  // field at kPathCapacity. Copy values are cut to kPathCapacity when read.
  ReadList(manifestFile, &FormatUpdateFileKey, kTextCapacity, &ParseUpdateEntry, installMode,
           manifest->updateEntries, &manifest->updateCount, &manifest->updateKeySeen,
           keys != nullptr ? keys->update : nullptr);
  ReadList(manifestFile, &FormatCopyFileKey, kPathCapacity, &ParseCopyEntry, installMode,
           manifest->copyEntries, &manifest->copyCount, &manifest->copyKeySeen,
           keys != nullptr ? keys->copy : nullptr);
}
