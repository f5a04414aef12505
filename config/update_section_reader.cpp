#include "config/update_section_reader.h"

#include <cstdio>

#include "base/text_limits.h"
#include "config/profile_value.h"
#include "config/update_entry.h"

namespace {

constexpr char kSection[] = "UPDATE";

// The key's value as a number; false when the key is missing or empty.
bool ReadManifestNumber(const ProfileReader& file, const char* key, std::int32_t* number) {
  char value[kPathCapacity];
  if (!file.ReadString(kSection, key, value, sizeof value)) return false;
  *number = ParseDecimalInt32(value);
  return true;
}

void ReadUpdateEntries(const ProfileReader& file, std::int32_t installMode,
                       UpdateManifest& manifest, UpdateListKeys* keys) {
  char key[kTextCapacity];
  char value[kTextCapacity];
  for (int index = 0; index < kMaxListKeys; ++index) {
    FormatUpdateFileKey(key, sizeof key, index);
    if (!file.ReadString(kSection, key, value, sizeof value)) return;
    manifest.updateKeySeen = 1;
    if (ParseUpdateEntry(value, installMode, &manifest.updateEntries[manifest.updateCount])) {
      if (keys != nullptr) keys->update[manifest.updateCount] = index;
      ++manifest.updateCount;
    }
  }
}

void ReadCopyEntries(const ProfileReader& file, std::int32_t installMode, UpdateManifest& manifest,
                     UpdateListKeys* keys) {
  char key[kTextCapacity];
  char value[kPathCapacity];
  for (int index = 0; index < kMaxListKeys; ++index) {
    FormatCopyFileKey(key, sizeof key, index);
    if (!file.ReadString(kSection, key, value, sizeof value)) return;
    manifest.copyKeySeen = 1;
    if (ParseCopyEntry(value, installMode, &manifest.copyEntries[manifest.copyCount])) {
      if (keys != nullptr) keys->copy[manifest.copyCount] = index;
      ++manifest.copyCount;
    }
  }
}

}  // namespace

void FormatUpdateFileKey(char* key, std::size_t capacity, int index) {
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
  if (ReadManifestNumber(manifestFile, "RequiredDiskSpace", &number) && number > 0) {
    manifest->requiredDiskSpace = number;
  }
  if (ReadManifestNumber(manifestFile, "OverwriteOnly", &number) && number != 0) {
    manifest->overwriteOnly = 1;
  }
  ReadUpdateEntries(manifestFile, installMode, *manifest, keys);
  ReadCopyEntries(manifestFile, installMode, *manifest, keys);
}
