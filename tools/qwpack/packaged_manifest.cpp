/*
 * Reads the UPDATE.INI member out of a loaded package, parses it as a profile and runs the
 * manifest checks with that package as the source of members the manifest may name. A caller can
 * then hand the findings to ReportStoppingFindings, which prints and counts only those that stop
 * the update.
 */
#include "tools/qwpack/packaged_manifest.h"

#include <cstdio>
#include <string>

#include "tools/qwpack/profile_file.h"
#include "tools/qwpack/terminal_text.h"

std::vector<CheckFinding> CheckPackagedManifest(const LoadedPackage& package) {
  MemberLocation location;
  if (FindMember(package, "UPDATE.INI", &location) == nullptr) {
    // A missing member, or one that cannot be read, gives a single stopping finding under the key
    // "package" and the manifest checks never run.
    return {{"package", "has no member UPDATE.INI, which the updater reads first", true}};
  }
  std::vector<std::uint8_t> contents;
  std::string error;
  if (!ReadMember(package, location, &contents, &error)) return {{"package", error, true}};
  ProfileFile manifest;
  CheckInputs inputs;
  inputs.manifestText.assign(contents.begin(), contents.end());
  manifest.Parse(inputs.manifestText);
  inputs.manifest = &manifest;
  inputs.package = &package;
  return CheckManifest(inputs);
}

int ReportStoppingFindings(const char* command, const char* prefix,
                           const std::vector<CheckFinding>& findings) {
  int count = 0;
  for (const CheckFinding& finding : findings) {
    // Findings that do not stop the update are neither printed nor counted.
    if (!finding.stopsUpdate) continue;
    ++count;
    PrintText(stderr, std::string("qwpack ") + command + ": " + prefix +
                          Cp932ForTerminal(finding.key + ": " + finding.reason) + "\n");
  }
  return count;
}
