#pragma once
// What a made updater tells Explorer and the elevation prompt about itself: its version
// strings and numbers, taken from the package's own UPDATE.INI unless an option names them,
// and its icon.
#include <string>
#include <vector>

#include "tools/pe/icon_resource.h"
#include "tools/pe/version_resource.h"
#include "tools/qwpack/loaded_package.h"

// make-updater's identity options, as given on the command line; an empty field was not given.
struct IdentityOptions {
  std::string icon;  // path of an .ico file
  std::string company;
  std::string product;
  std::string description;
  std::string version;  // A.B.C.D
  bool hasCompany = false, hasProduct = false, hasDescription = false, hasVersion = false;
};

struct UpdaterIdentity {
  VersionValues version;
  std::vector<IconImage> icon;  // empty: the stub's icon stays
};

// Version strings from section SETUP of the package's UPDATE.INI (read as the updater reads
// it, then converted from code page 932): CompanyName; ProductName = GameTitle; FileDescription
// = the updater's caption for that title (UpdaterTitle, or "GameTitle アップデータ
// UpdaterVersion"); FileVersion and ProductVersion = UpdaterVersion, its numbers parsed from the
// text. Each given option replaces its field. False with a one-line reason.
bool BuildUpdaterIdentity(const LoadedPackage& package, const IdentityOptions& options,
                          UpdaterIdentity* identity, std::string* error);

// Applies the identity to a resource tree (language 1041 for anything new).
bool ApplyUpdaterIdentity(const UpdaterIdentity& identity, ResourceNode* root);
