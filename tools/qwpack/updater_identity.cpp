/*
 * Builds the version strings, version numbers and optional icon that a made updater carries, and
 * writes them into an executable's resource tree. BuildUpdaterIdentity reads the package's
 * UPDATE.INI member and takes four SETUP keys converted from code page 932. Each given
 * command-line option then replaces its field, and an .ico file is loaded when one is named.
 * ApplyUpdaterIdentity afterwards sets the version resource and, only when icons were loaded, the
 * program icon.
 */
#include "tools/qwpack/updater_identity.h"

#include "base/text_limits.h"
#include "tools/qwpack/file_io.h"
#include "tools/qwpack/profile_file.h"
#include "tools/qwpack/utf16_text.h"

namespace {

constexpr std::uint16_t kJapanese = 1041;

// A key of section SETUP as the updater reads it into a 260-byte field, as UTF-16.
bool ReadSetupKey(const ProfileFile& manifest, const char* key, std::u16string* value,
                  std::string* error) {
  // The field has the updater's own capacity, so the text converted here is what the updater
  // itself would hold for this key.
  char field[kPathCapacity];
  manifest.Read("SETUP", key, field, sizeof field);
  if (!Cp932ToUtf16(field, value)) {
    *error = std::string("UPDATE.INI: SETUP ") + key + " is no code page 932 text";
    return false;
  }
  return true;
}

bool OptionText(const std::string& option, const char* name, std::u16string* value,
                std::string* error) {
  if (ArgumentToUtf16(option, value)) return true;
  *error = std::string("--") + name + ": the text does not convert to Unicode";
  return false;
}

}  // namespace

bool BuildUpdaterIdentity(const LoadedPackage& package, const IdentityOptions& options,
                          UpdaterIdentity* identity, std::string* error) {
  MemberLocation location;
  std::vector<std::uint8_t> bytes;
  if (FindMember(package, "UPDATE.INI", &location) == nullptr ||
      !ReadMember(package, location, &bytes, error)) {
    // A reason ReadMember already gave is kept; the default text fills in only an error that is
    // still empty.
    if (error->empty()) *error = "the package has no member UPDATE.INI";
    return false;
  }
  ProfileFile manifest;
  manifest.Parse(std::string(bytes.begin(), bytes.end()));
  std::u16string company, title, version, updaterTitle;
  if (!ReadSetupKey(manifest, "CompanyName", &company, error) ||
      !ReadSetupKey(manifest, "GameTitle", &title, error) ||
      !ReadSetupKey(manifest, "UpdaterVersion", &version, error) ||
      !ReadSetupKey(manifest, "UpdaterTitle", &updaterTitle, error)) {
    return false;
  }
  // Example: with no UpdaterTitle, GameTitle X and UpdaterVersion 1.2 give the description "X
  // アップデータ 1.2".
  std::u16string description =
      !updaterTitle.empty() ? updaterTitle : title + u" アップデータ " + version;
  char versionText[kPathCapacity];
  // The numbers are parsed from the raw SETUP bytes rather than the converted text, unless
  // --version replaces them below.
  manifest.Read("SETUP", "UpdaterVersion", versionText, sizeof versionText);
  std::string numbersFrom = versionText;

  if (options.hasCompany && !OptionText(options.company, "company", &company, error)) {
    return false;
  }
  if (options.hasProduct && !OptionText(options.product, "product", &title, error)) return false;
  if (options.hasDescription &&
      !OptionText(options.description, "description", &description, error)) {
    return false;
  }
  if (options.hasVersion) {
    // The check runs before conversion, so the numbers later parsed from options.version always
    // come from a valid A.B.C.D.
    if (!IsDottedVersion(options.version)) {
      *error = "--version " + options.version + ": not a version A.B.C.D (numbers up to 65535)";
      return false;
    }
    if (!OptionText(options.version, "version", &version, error)) return false;
    numbersFrom = options.version;
  }

  VersionValues& values = identity->version;
  // ProductName takes GameTitle (or --product), and FileVersion and ProductVersion share one text.
  values.strings = {{u"CompanyName", company},
                    {u"FileDescription", description},
                    {u"FileVersion", version},
                    {u"ProductName", title},
                    {u"ProductVersion", version}};
  values.setNumbers = true;
  values.numbers = ParseVersionNumbers(numbersFrom);

  // Cleared first, so an identity reused without --icon keeps the stub's icon rather than a former
  // one.
  identity->icon.clear();
  if (!options.icon.empty()) {
    std::vector<std::uint8_t> file;
    std::string reason;
    if (!ReadWholeFile(options.icon, &file, error)) return false;
    if (!ParseIconFile(file, &identity->icon, &reason)) {
      *error = options.icon + ": " + reason;
      return false;
    }
  }
  return true;
}

bool ApplyUpdaterIdentity(const UpdaterIdentity& identity, ResourceNode* root) {
  // When the version resource fails, no icon is set; an empty icon list leaves the stub's icon in
  // place.
  if (!SetVersionResource(root, identity.version, kJapanese)) return false;
  if (!identity.icon.empty()) SetProgramIcon(root, identity.icon, kJapanese);
  return true;
}
