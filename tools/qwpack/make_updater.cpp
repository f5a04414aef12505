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
#include "tools/qwpack/updater_identity.h"

namespace {

// Every member decodes to its size: a package the updater would stumble over is refused now.
bool CheckMembers(const LoadedPackage& package, std::string* error) {
  // The total of stored sizes sets the scale of the progress bar, which advances member by member.
  std::uint64_t total = 0;
  for (const PackageEntry& entry : package.entries) total += entry.storedSize;
  ProgressBar progress("checking", total);
  // Members lie one after another past the header, each taking SlotSize of its stored size, so the
  // running sum gives each member's offset.
  std::uint64_t position = kPackageHeaderSize;
  std::uint64_t done = 0;
  std::vector<std::uint8_t> contents;
  for (const PackageEntry& entry : package.entries) {
    // ReadMember decodes the member; the first member that fails ends the check with its error.
    if (!ReadMember(package, MemberLocation{&entry, position}, &contents, error)) return false;
    position += SlotSize(entry.storedSize);
    done += entry.storedSize;
    progress.Update(done);
  }
  progress.Finish();
  return true;
}

// The identity options as given (UTF-8 on Linux, the console's code page on Windows).
IdentityOptions IdentityOptionsOf(const ParsedCommand& command) {
  IdentityOptions options;
  options.icon = command.Value("--icon");
  // Has and Value are kept apart so an option given as empty text can be told from one not given
  // at all.
  options.hasCompany = command.Has("--company");
  options.company = command.Value("--company");
  options.hasProduct = command.Has("--product");
  options.product = command.Value("--product");
  options.hasDescription = command.Has("--description");
  options.description = command.Value("--description");
  options.hasVersion = command.Has("--version");
  options.version = command.Value("--version");
  return options;
}

int MakeUpdater(const ParsedCommand& command) {
  // The command definition fixes the count at three operands, so these three indexes are in range.
  const std::string& stubPath = command.operands()[0];
  const std::string& packagePath = command.operands()[1];
  const std::string& outPath = command.operands()[2];
  std::string error;
  std::vector<std::uint8_t> stub;
  // The order of work is: read the stub, load the package, decode every member, check the
  // manifest, then build the image. Any refusal stops before OUT.exe is touched.
  if (!ReadWholeFile(stubPath, &stub, &error)) return Report(command, kBadInput, error);
  LoadedPackage package;
  // The path may be a plain package or an updater that already carries one.
  if (!LoadPackageOrUpdater(packagePath, &package, &error)) {
    return Report(command, kBadInput, error);
  }
  if (!CheckMembers(package, &error)) {
    // ReadMember's message can hold member names in code page 932, so it is converted for the
    // terminal.
    return Report(command, kBadInput, packagePath + ": " + Cp932ForTerminal(error));
  }
  // The update the package describes, read as the updater will read it.
  const int stopping = ReportStoppingFindings(
      "make-updater", command.Has("--force") ? "warning: " : "", CheckPackagedManifest(package));
  // With --force, findings print with a "warning: " prefix and the build goes on. Without it
  // nothing is written and the status is 1. For example, two findings give "2 problems stop the
  // update".
  if (stopping > 0 && !command.Has("--force")) {
    return Report(command, kProblemsFound,
                  packagePath + ": " + std::to_string(stopping) +
                      (stopping == 1 ? " problem stops" : " problems stop") +
                      " the update: nothing written (--force makes the updater anyway)");
  }

  // The identity is built once the stub has been read as an updater, so that a stub that is
  // none is reported as such whatever the options say.
  std::string identityError;
  // MakeUpdaterImage calls this with the root of the stub's resource tree. identityError is
  // captured by reference, so a refusal reason from BuildUpdaterIdentity reaches the check below.
  const auto applyIdentity = [&](ResourceNode* root) {
    UpdaterIdentity identity;
    if (!BuildUpdaterIdentity(package, IdentityOptionsOf(command), &identity, &identityError)) {
      return false;
    }
    return ApplyUpdaterIdentity(identity, root);
  };
  std::vector<std::uint8_t> updater;
  bool wasSigned = false;
  const StubStatus status = MakeUpdaterImage(stub, package.bytes.data(), package.bytes.size(),
                                             applyIdentity, &updater, &wasSigned);
  // editRefused together with a message means the identity options failed. Any other non-ok status
  // is reported as a problem with the stub.
  if (status == StubStatus::editRefused && !identityError.empty()) {
    return Report(command, kBadInput, identityError);
  }
  if (status != StubStatus::ok) {
    return Report(command, kBadInput, stubPath + ": " + DescribeStubStatus(status));
  }
  ProgressBar progress("writing", updater.size());
  // The output is replaced through a temporary file, so a failed write leaves an existing OUT.exe
  // as it was.
  if (!ReplaceWholeFile(outPath, updater, &error)) return Report(command, kBadInput, error);
  progress.Finish();
  // A lost signature is only a notice on stderr; the status stays kDone.
  if (wasSigned) {
    std::fprintf(stderr,
                 "qwpack make-updater: %s was signed; %s carries no signature and must be "
                 "signed again\n",
                 stubPath.c_str(), outPath.c_str());
  }
  return kDone;
}

}  // namespace

// The two counts, 3 and 3, match the three operands MakeUpdater indexes.
const CommandDefinition kMakeUpdaterCommand = {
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
    "--force writes the updater anyway, with the problems as warnings.\n"
    "The version information comes from section SETUP of the package's UPDATE.INI:\n"
    "CompanyName, ProductName (GameTitle), FileDescription (the updater's caption:\n"
    "UpdaterTitle, or GameTitle アップデータ UpdaterVersion), FileVersion and\n"
    "ProductVersion (UpdaterVersion). --company, --product, --description and --version\n"
    "replace them (UTF-8 on Linux, the console's code page on Windows). --icon makes the .ico\n"
    "file (one or more images) the program's icon. A signed STUB gives an unsigned OUT.exe:\n"
    "sign it again.\n",
    {{"--force", nullptr},
     {"--icon", "FILE.ico"},
     {"--company", "TEXT"},
     {"--product", "TEXT"},
     {"--description", "TEXT"},
     {"--version", "A.B.C.D"}},
    3,
    3,
    MakeUpdater,
};
