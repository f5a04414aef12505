// qwpack check: the mistakes in an update manifest, found with the updater's own rules.
#include <cstdio>
#include <string>

#include "tools/qwpack/file_io.h"
#include "tools/qwpack/loaded_package.h"
#include "tools/qwpack/manifest_check.h"
#include "tools/qwpack/profile_file.h"
#include "tools/qwpack/studio_commands.h"
#include "tools/qwpack/terminal_text.h"

namespace {

// Reads the manifest, plus the package and SETUP.INI when they are given, then prints each finding
// from CheckManifest on stdout and the count on stderr. Returns kBadInput when an input cannot be
// read, kDone with no findings, and kProblemsFound otherwise.
int Check(const ParsedCommand& command) {
  // The definition below takes exactly one operand, so index 0 exists whenever ParseCommand lets
  // Check run.
  const std::string& manifestPath = command.operands()[0];
  const std::string packagePath = command.Value("--package");
  const std::string setupPath = command.Value("--setup");

  std::string error;
  std::vector<std::uint8_t> manifestBytes;
  if (!ReadWholeFile(manifestPath, &manifestBytes, &error)) {
    return Report(command, kBadInput, error);
  }
  ProfileFile manifest;
  // Parsed from the bytes already read, so the same bytes reach the checks both parsed and as raw
  // text.
  manifest.Parse(std::string(manifestBytes.begin(), manifestBytes.end()));
  LoadedPackage package;
  if (!packagePath.empty() && !LoadPackageOrUpdater(packagePath, &package, &error)) {
    return Report(command, kBadInput, error);
  }
  ProfileFile setup;
  if (!setupPath.empty() && !setup.Load(setupPath, &error)) {
    return Report(command, kBadInput, error);
  }

  CheckInputs inputs;
  inputs.manifest = &manifest;
  inputs.manifestText.assign(manifestBytes.begin(), manifestBytes.end());
  // Null tells CheckManifest that the option was not given; the empty objects are then never
  // passed.
  inputs.package = packagePath.empty() ? nullptr : &package;
  inputs.setup = setupPath.empty() ? nullptr : &setup;
  const std::vector<CheckFinding> findings = CheckManifest(inputs);
  for (const CheckFinding& finding : findings) {
    // Each finding is one line, key then reason.
    PrintText(stdout, Cp932ForTerminal(finding.key + ": " + finding.reason) + "\n");
  }
  if (findings.empty()) {
    PrintText(stdout, manifestPath + ": no problems found\n");
    return kDone;
  }
  std::fflush(stdout);  // the count follows the findings on a shared terminal or log
  PrintText(stderr, manifestPath + ": " + std::to_string(findings.size()) +
                        (findings.size() == 1 ? " problem\n" : " problems\n"));
  return kProblemsFound;
}

}  // namespace

// One operand (minimum and maximum both 1), two optional options that each take a value, and Check
// as the function that runs.
const CommandDefinition kCheckCommand = {
    "check",
    "UPDATE.INI",
    "    reads the manifest with the updater's rules and prints one line per problem\n",
    "Reads UPDATE.INI as the updater reads it and prints one line per problem,\n"
    "\"[SECTION] Key: reason\": required SETUP keys missing or empty; values cut by\n"
    "their buffers; UpdateFileXX/CopyFileXX keys the updater never reads (past the\n"
    "sixteenth, after a gap, misnumbered, duplicated), misspelt keys and second\n"
    "sections of a name; entries outside the accepted forms; numbers that are no\n"
    "numbers; text that is not code page 932. With --package (a package or a made\n"
    "updater): members named by entries, AgreementText or AgreementTitle that it\n"
    "lacks, and whether its UPDATE.INI is this file. With --setup (the installed\n"
    "game's SETUP.INI): every rule the updater applies to it (required keys, value\n"
    "checks, list limits, values cut by their buffers), each with what the player\n"
    "would see, and disks without a DiskCheckFileN.\n",
    {{"--package", "PKG"}, {"--setup", "SETUP.INI"}},
    1,
    1,
    Check,
};
