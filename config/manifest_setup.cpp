/*
 * Describes each SETUP key of the manifest by the offset and size of the UpdateManifest field it
 * fills, so one table drives the reading into the struct. ReadManifestSetupTexts walks the table
 * twice. It reads the required keys first, while missing keys are still reported, and then the
 * optional ones after the reader is set silent.
 */
#include "config/manifest_setup.h"

#define MANIFEST_KEY(name, field, required, namesMember) \
  { name, offsetof(UpdateManifest, field), sizeof(UpdateManifest::field), required, namesMember }

const ManifestSetupKey kManifestSetupKeys[kManifestSetupKeyCount] = {
    MANIFEST_KEY("CompanyName", companyName, true, false),
    MANIFEST_KEY("GameTitle", gameTitle, true, false),
    MANIFEST_KEY("GameClass", gameClass, true, false),
    MANIFEST_KEY("GameDir", gameDir, true, false),
    MANIFEST_KEY("GameTitleA", gameTitleA, false, false),
    MANIFEST_KEY("UpdaterVersion", updaterVersion, false, false),
    MANIFEST_KEY("UpdaterTitle", updaterTitle, false, false),
    MANIFEST_KEY("DataFolder", dataFolder, false, false),
    MANIFEST_KEY("UpdateMessage", updateMessage, false, false),
    MANIFEST_KEY("AgreementText", agreementTextMember, false, true),
    MANIFEST_KEY("AgreementTitle", agreementTitleMember, false, true),
};

char* ManifestField(UpdateManifest& manifest, const ManifestSetupKey& key) {
  return reinterpret_cast<char*>(&manifest) + key.fieldOffset;
}

bool ReadManifestSetupTexts(const ProfileReader& manifestFile, UpdateManifest* manifest) {
  for (const ManifestSetupKey& key : kManifestSetupKeys) {
    if (!key.required) continue;
    if (!manifestFile.ReadString("SETUP", key.name, ManifestField(*manifest, key), key.capacity)) {
      return false;
    }
  }
  // The flag is held by reference, so every reader built on the same flag also stops reporting
  // missing keys from here on.
  manifestFile.SetSilent();
  for (const ManifestSetupKey& key : kManifestSetupKeys) {
    // AgreementText and AgreementTitle are skipped by this loop.
    if (key.required || key.namesMember) continue;
    manifestFile.ReadString("SETUP", key.name, ManifestField(*manifest, key), key.capacity);
  }
  return true;
}
