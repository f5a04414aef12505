#pragma once
// The installed game's SETUP.INI under the updater's own loading (ReadSetupConfig), with what
// the player would see for each problem.
#include <memory>
#include <string>
#include <vector>

#include "config/setup_config.h"
#include "tools/qwpack/profile_file.h"

struct SetupProblem {
  std::string key;     // the key of SETUP.INI
  std::string reason;  // one line, ending in what the player sees
  bool stops = false;  // the updater ends there, before its wizard
};

struct SetupCheck {
  std::vector<SetupProblem> problems;   // the first that stops is the one the updater meets
  std::unique_ptr<SetupConfig> config;  // as the updater loads it; null when it stops
};

// Loads setup the way the updater does (every missing key silent, as in the updater). After a
// stop it loads again with the key that stopped it given a value that passes ("0" for an absent
// key, "0,0" for a value that failed its check), so that every stop is listed, each as if the
// ones before were mended. Also lists values cut by their buffers and list fields the updater
// never takes (past a list's limit, or after an empty field), which do not stop it.
SetupCheck CheckInstalledSetup(const ProfileFile& setup);

// The first problem that stops the updater, or null.
const SetupProblem* FirstStop(const SetupCheck& check);
