#pragma once
// The keys of the manifest's section SETUP, in the order the updater reads them, and the reading
// of its texts. No Win32: the updater's installation check and qwpack check both use them.
#include <cstddef>

#include "config/profile_reader.h"
#include "config/update_manifest.h"

struct ManifestSetupKey {
  const char* name;
  std::size_t fieldOffset;  // of the UpdateManifest field that receives the value
  std::size_t capacity;     // bytes, the NUL included: the field's size
  bool required;            // missing or empty: the reader's message, and the updater ends
  bool namesMember;         // the value names a package member whose contents are loaded
};

constexpr int kManifestSetupKeyCount = 11;
extern const ManifestSetupKey kManifestSetupKeys[kManifestSetupKeyCount];

// The field of manifest that key fills.
char* ManifestField(UpdateManifest& manifest, const ManifestSetupKey& key);

// Reads the required keys in order and stops at the first one missing (false, after the
// reader's message); then sets the reader silent and reads every optional key that names no
// member, each into its cleared field.
bool ReadManifestSetupTexts(const ProfileReader& manifestFile, UpdateManifest* manifest);
