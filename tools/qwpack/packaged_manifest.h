#pragma once
// The package's own UPDATE.INI read against the package's members, as check --package reads a
// manifest: what create warns about and make-updater refuses.
#include <vector>

#include "tools/qwpack/loaded_package.h"
#include "tools/qwpack/manifest_check.h"

// Every finding about the packaged manifest; a package without UPDATE.INI gives that one
// finding.
std::vector<CheckFinding> CheckPackagedManifest(const LoadedPackage& package);

// Writes "qwpack COMMAND: PREFIXkey: reason" on stderr for each finding that stops the update,
// in the terminal's encoding, and returns how many there were.
int ReportStoppingFindings(const char* command, const char* prefix,
                           const std::vector<CheckFinding>& findings);
