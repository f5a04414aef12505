// qwpack make-updater: a copy of a built updater that carries another package.
#include <cstdio>
#include <string>
#include <vector>

#include "tools/pe/updater_stub.h"
#include "tools/qwpack/file_io.h"
#include "tools/qwpack/loaded_package.h"
#include "tools/qwpack/progress.h"
#include "tools/qwpack/studio_commands.h"
#include "tools/qwpack/updater_identity.h"

namespace {

constexpr char kUsage[] =
    "usage: qwpack make-updater STUB.exe PACKAGE OUT.exe [--icon FILE.ico] [--company TEXT]\n"
    "                           [--product TEXT] [--description TEXT] [--version A.B.C.D]";

int Fail(const std::string& message) {
  std::fprintf(stderr, "qwpack make-updater: %s\n", message.c_str());
  return 1;
}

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
  return true;
}

// Takes "--name VALUE" pairs of the identity options out of the arguments; the rest stay in
// order. False when an option lacks its value.
bool TakeIdentityOptions(std::vector<std::string>* arguments, IdentityOptions* options) {
  struct Option {
    const char* name;
    std::string* value;
    bool* given;
  };
  bool iconGiven = false;
  const Option known[] = {{"--icon", &options->icon, &iconGiven},
                          {"--company", &options->company, &options->hasCompany},
                          {"--product", &options->product, &options->hasProduct},
                          {"--description", &options->description, &options->hasDescription},
                          {"--version", &options->version, &options->hasVersion}};
  std::vector<std::string> rest;
  for (std::size_t i = 0; i < arguments->size(); ++i) {
    const Option* option = nullptr;
    for (const Option& candidate : known) {
      if ((*arguments)[i] == candidate.name) option = &candidate;
    }
    if (option == nullptr) {
      rest.push_back((*arguments)[i]);
      continue;
    }
    if (i + 1 == arguments->size()) return false;
    *option->value = (*arguments)[++i];
    *option->given = true;
  }
  *arguments = std::move(rest);
  return true;
}

}  // namespace

int MakeUpdaterCommand(int argc, char** argv) {
  if (argc == 1 && std::string(argv[0]) == "--help") {
    std::printf(
        "%s\n%s", kUsage,
        "Writes OUT.exe: a copy of STUB.exe (a built UPDATE.exe) whose UPDATE/102 resource\n"
        "holds PACKAGE. Every other resource (the application manifest, the dialogs) stays\n"
        "as it is. Refused, with no output: a STUB that is no 32-bit Windows executable,\n"
        "has no resources or no UPDATE/102 resource, and a PACKAGE that does not parse,\n"
        "has a member that does not decode, or lacks UPDATE.INI.\n"
        "The version information comes from section SETUP of the package's UPDATE.INI:\n"
        "CompanyName, ProductName (GameTitle), FileDescription (the updater's caption:\n"
        "UpdaterTitle, or GameTitle アップデータ UpdaterVersion), FileVersion and\n"
        "ProductVersion (UpdaterVersion). --company, --product, --description and --version\n"
        "replace them (UTF-8 on Linux, the console's code page on Windows). --icon makes\n"
        "the .ico file (one or more images) the program's icon. A signed STUB gives an\n"
        "unsigned OUT.exe: sign it again.\n");
    return 0;
  }
  std::vector<std::string> arguments(argv, argv + argc);
  IdentityOptions options;
  if (!TakeIdentityOptions(&arguments, &options) || arguments.size() != 3) {
    std::fprintf(stderr, "%s\n", kUsage);
    return 2;
  }
  const std::string stubPath = arguments[0], packagePath = arguments[1], outPath = arguments[2];
  std::string error;
  std::vector<std::uint8_t> stub;
  if (!ReadWholeFile(stubPath, &stub, &error)) return Fail(error);
  LoadedPackage package;
  if (!LoadPackage(packagePath, &package, &error)) return Fail(error);
  MemberLocation manifest;
  if (FindMember(package, "UPDATE.INI", &manifest) == nullptr) {
    return Fail(packagePath +
                ": the package has no member UPDATE.INI, which the updater reads first");
  }
  if (!CheckMembers(package, &error)) return Fail(packagePath + ": " + error);

  UpdaterIdentity identity;
  if (!BuildUpdaterIdentity(package, options, &identity, &error)) return Fail(error);

  std::vector<std::uint8_t> updater;
  bool wasSigned = false;
  const StubStatus status = MakeUpdaterImage(
      stub, package.bytes.data(), package.bytes.size(),
      [&](ResourceNode* root) { return ApplyUpdaterIdentity(identity, root); }, &updater,
      &wasSigned);
  if (status != StubStatus::ok) return Fail(stubPath + ": " + DescribeStubStatus(status));
  ProgressBar progress("writing", updater.size());
  if (!ReplaceWholeFile(outPath, updater, &error)) return Fail(error);
  progress.Finish();
  if (wasSigned) {
    std::fprintf(stderr,
                 "qwpack make-updater: %s was signed; %s carries no signature and must be "
                 "signed again\n",
                 stubPath.c_str(), outPath.c_str());
  }
  return 0;
}
