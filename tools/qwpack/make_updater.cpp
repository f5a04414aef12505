// qwpack make-updater: a copy of a built updater that carries another package.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pe/updater_stub.h"
#include "tools/qwpack/file_io.h"
#include "tools/qwpack/loaded_package.h"
#include "tools/qwpack/packaged_manifest.h"
#include "tools/qwpack/progress.h"
#include "tools/qwpack/studio_commands.h"
#include "tools/qwpack/terminal_text.h"

namespace {

// Every member decodes to its size: a package the updater would stumble over is refused now.
bool CheckMembers(const LoadedPackage& package, std::string* error) {
  std::uint64_t total = 0;
  for (const PackageEntry& entry : package.entries) total += entry.storedSize;
  ProgressBar progress("checking", total);
  std::uint64_t position = kPackageHeaderSize;
  std::uint64_t done = 0;
  std::vector<std::uint8_t> contents;
  for (const PackageEntry& entry : package.entries) {
    if (!ReadMember(package, MemberLocation{&entry, position}, &contents, error)) return false;
    position += SlotSize(entry.storedSize);
    done += entry.storedSize;
    progress.Update(done);
  }
  progress.Finish();
  return true;
}

int MakeUpdater(const ParsedCommand& command) {
  const std::string& stubPath = command.operands()[0];
  const std::string& packagePath = command.operands()[1];
  const std::string& outPath = command.operands()[2];
  std::string error;
  std::vector<std::uint8_t> stub;
  if (!ReadWholeFile(stubPath, &stub, &error)) return Report(command, kBadInput, error);
  LoadedPackage package;
  if (!LoadPackageOrUpdater(packagePath, &package, &error)) {
    return Report(command, kBadInput, error);
  }
  if (!CheckMembers(package, &error)) {
    return Report(command, kBadInput, packagePath + ": " + Cp932ForTerminal(error));
  }
  // The update the package describes, read as the updater will read it.
  const int stopping = ReportStoppingFindings(
      "make-updater", command.Has("--force") ? "warning: " : "", CheckPackagedManifest(package));
  if (stopping > 0 && !command.Has("--force")) {
    return Report(command, kProblemsFound,
                  packagePath + ": " + std::to_string(stopping) +
                      (stopping == 1 ? " problem stops" : " problems stop") +
                      " the update: nothing written (--force makes the updater anyway)");
  }

  std::vector<std::uint8_t> updater;
  const StubStatus status =
      ReplaceUpdaterPackage(stub, package.bytes.data(), package.bytes.size(), &updater);
  if (status != StubStatus::ok) {
    return Report(command, kBadInput, stubPath + ": " + DescribeStubStatus(status));
  }
  ProgressBar progress("writing", updater.size());
  if (!ReplaceWholeFile(outPath, updater, &error)) return Report(command, kBadInput, error);
  progress.Finish();
  return kDone;
}

}  // namespace

const CommandSpec kMakeUpdaterCommand = {
    "make-updater",
    "STUB.exe PKG OUT.exe",
    "    writes a copy of the built UPDATE.exe that carries the package PKG\n",
    "Writes OUT.exe: a copy of STUB.exe (a built UPDATE.exe, or an updater made before) whose\n"
    "UPDATE/102 resource holds the package PKG (a package, or the package of a made updater).\n"
    "Every other resource (the application manifest, the dialogs) stays as it is. Refused with\n"
    "status 2 and no output: a STUB that is no 32-bit Windows executable, has no resources or no\n"
    "UPDATE/102 resource, and a PKG that does not parse or has a member that does not decode.\n"
    "Refused with status 1 and no output: a package whose own UPDATE.INI, read against its\n"
    "members as check --package reads it, stops the update (no UPDATE.INI, a member it names\n"
    "missing, a required key missing, text that is not code page 932); each problem is printed.\n"
    "--force writes the updater anyway, with the problems as warnings.\n",
    {{"--force", nullptr}},
    3,
    3,
    MakeUpdater,
};
