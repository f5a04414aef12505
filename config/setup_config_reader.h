#pragma once
// The installed game's SETUP.INI, section SETUP: every key in order, with the updater's checks.
// No Win32: the updater reads the file through the platform (LoadSetupConfig), qwpack check
// through its own copy, and both apply these same rules.
#include <cstdint>

#include "config/profile_reader.h"
#include "config/setup_config.h"
#include "config/update_manifest.h"

// Reads and checks every key in order into *config, and replaces companyName, gameTitle, gameDir
// and gameClass of *manifest with the file's values. Stops at the first absent required key
// (reported only while the reader is not silent) or invalid value (always reported through the
// reader's messages) and returns false; what was written stays. Sets the reader silent before
// the optional keys. *listDiskNumber is the disk number of the last list-field prefix.
bool ReadSetupConfig(const ProfileReader& setupIni, std::int32_t* listDiskNumber,
                     UpdateManifest* manifest, SetupConfig* config);
