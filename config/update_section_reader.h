#pragma once
// Section UPDATE of an update manifest: the one reading of it, for the updater's update page and
// for qwpack's plan and check. No Win32.
#include <cstddef>
#include <cstdint>

#include "config/profile_reader.h"
#include "config/update_manifest.h"

// The index (00 to 15) of the key each accepted entry came from, in the order of the lists.
struct UpdateListKeys {
  std::int32_t update[kMaxListKeys];
  std::int32_t copy[kMaxListKeys];
};

// Rebuilds the UPDATE fields of *manifest from the manifest file, filtering the entries by
// installMode: RequiredDiskSpace (a negative number counts as 0: no check), OverwriteOnly, then
// the lists UpdateFile00.. (read with 1024 bytes) and CopyFile00.. (260 bytes), each up to its
// first missing or empty key and at most 16 keys. An entry dropped by the filter takes no slot
// but sets updateKeySeen or copyKeySeen. keys, when given, receives each entry's key index.
void ReadUpdateSection(const ProfileReader& manifestFile, std::int32_t installMode,
                       UpdateManifest* manifest, UpdateListKeys* keys = nullptr);

// "UpdateFile%02i" or "CopyFile%02i" with index, into key (at least 16 bytes).
void FormatUpdateFileKey(char* key, std::size_t capacity, int index);
void FormatCopyFileKey(char* key, std::size_t capacity, int index);
