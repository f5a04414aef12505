// qwpack plan: what the updater would do for one installation, without writing anything.
#include <cstdio>
#include <string>

#include "base/decimal.h"
#include "tools/qwpack/loaded_package.h"
#include "tools/qwpack/profile_file.h"
#include "tools/qwpack/studio_commands.h"
#include "tools/qwpack/target_probe.h"
#include "tools/qwpack/terminal_text.h"
#include "tools/qwpack/update_plan.h"

namespace {

// This bound on --mode keeps the int32 cast below from changing the value: 2147483647 is the
// largest number accepted.
constexpr std::uint64_t kLargestMode = 0x7FFFFFFF;  // InstMode is a 32-bit signed value

// A folder option in the updater's code page; false after reporting.
bool FolderOption(const ParsedCommand& command, const char* option, std::string* folder,
                  int* status) {
  std::string problem;
  // On failure the reason goes through Usage, and Usage's return becomes the caller's status.
  if (PathToUpdaterText(command.Value(option), folder, &problem)) return true;
  *status = command.Usage(Utf8ForTerminal(std::string(option) + ": " + problem +
                                          " (the updater's paths are code page 932)"));
  return false;
}

int Plan(const ParsedCommand& command) {
  PlanInputs inputs;
  // This is only a starting value; FolderOption replaces it with Usage's status whenever a
  // conversion fails.
  int status = kBadInput;
  if (!FolderOption(command, "--inst", &inputs.instPath, &status) ||
      !FolderOption(command, "--data", &inputs.dataPath, &status)) {
    return status;
  }
  // --inst must name an existing folder, but --data may be left empty, in which case it is not
  // probed.
  if (!ProbeTarget(inputs.instPath).isDirectory) {
    return command.Usage(Cp932ForTerminal("--inst names no folder: " + inputs.instPath));
  }
  if (!inputs.dataPath.empty() && !ProbeTarget(inputs.dataPath).isDirectory) {
    return command.Usage(Cp932ForTerminal("--data names no folder: " + inputs.dataPath));
  }
  const std::string mode = command.Value("--mode");
  std::uint64_t installMode;
  // A number above kLargestMode fails here just as text that is not a whole decimal number does.
  if (!ParseWholeDecimal(mode.c_str(), kLargestMode, &installMode)) {
    return command.Usage("--mode needs a number: " + mode);
  }
  inputs.installMode = static_cast<std::int32_t>(installMode);

  std::string error;
  ProfileFile manifest;
  // The single operand is the manifest that is read against the package, or against the package an
  // updater carries.
  if (!manifest.Load(command.operands()[0], &error)) return Report(command, kBadInput, error);
  LoadedPackage package;
  if (!LoadPackageOrUpdater(command.Value("--package"), &package, &error)) {
    return Report(command, kBadInput, error);
  }
  // The installed SETUP.INI names the disks' check files.
  ProfileFile setup;
  std::string setupPath = inputs.instPath;
  // A separator is added only when the folder does not already end in one, so "C:\Game" and
  // "C:\Game\" both give "C:\Game\SETUP.INI".
  setupPath +=
      (setupPath.empty() || setupPath.back() == '\\' || setupPath.back() == '/') ? "" : "\\";
  setupPath += "SETUP.INI";
  // Anything of that name passes the updater's look for it; what cannot be read as a file then
  // reads as a file without keys.
  const TargetFacts setupFacts = ProbeTarget(setupPath);
  const bool haveSetup = setupFacts.exists;
  // The result of Load is not checked, so on failure setup stays without keys; a folder of that
  // name is never loaded and also leaves it empty.
  if (haveSetup && !setupFacts.isDirectory) setup.Load(LocalPath(setupPath), &error);

  inputs.manifest = &manifest;
  inputs.package = &package;
  // The pointer is null only when nothing named SETUP.INI exists; otherwise the profile is passed
  // even if it is empty.
  inputs.setup = haveSetup ? &setup : nullptr;
  const UpdatePlan plan = PlanUpdate(inputs);
  PrintText(stdout, Cp932ForTerminal(FormatPlan(plan)));
  // The plan is printed the same way either way; only the status tells whether the update would
  // complete.
  return PlanCompletes(plan) ? kDone : kProblemsFound;
}

}  // namespace

// Plan is the run function that main calls once ParseCommand has accepted the arguments.
const CommandDefinition kPlanCommand = {
    "plan",
    "UPDATE.INI",
    "    prints what the updater would do for an installation in DIR with install mode N\n",
    "Prints, without writing anything, what the updater would do for an installation\n"
    "whose registry holds InstPath DIR (--inst), DataPath (--data) and InstMode N (--mode),\n"
    "given the files under DIR now. PKG is a package or a made updater. One line per entry,\n"
    "fields separated by tabs:\n"
    "  UpdateFileXX  mode  outcome  target  reason\n"
    "with mode plain, newer, data or existing, and outcome written, kept, passed-over,\n"
    "fails (the update stops there) or not-reached; then\n"
    "  CopyFileXX  disk N  copy (or fails, not-reached)  source  how the disk is found\n"
    "and the free space: RequiredDiskSpace against the drive's free bytes now, and the\n"
    "bytes of the members that would be written. Targets are shown as the updater\n"
    "forms them, joined with backslashes. Entries filtered out by another install\n"
    "mode are not listed.\n"
    "Status 1 when the update would not complete (an entry fails, the installed SETUP.INI\n"
    "stops the updater, too little space); 2 also when --inst or --data names no folder.\n",
    {{"--package", "PKG", false, true},
     {"--inst", "DIR", false, true},
     {"--data", "DIR"},
     {"--mode", "N", false, true}},
    1,
    1,
    Plan,
};
