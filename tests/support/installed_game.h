#pragma once
// An installed game in the test prefix, as its installer leaves it: the registry values under
// HKEY_CURRENT_USER\Software\<company>\SOHYOU (InstPath, DataPath, InstMode), the install folder
// with its SETUP.INI, and a save folder. Each case names a company of its own, so that no two
// cases share a registry key.
#include <windows.h>

#include <cstdint>
#include <memory>
#include <string>

#include "tests/support/profile_files.h"
#include "tests/support/test_files.h"

// "Software\<company>\SOHYOU", below HKEY_CURRENT_USER.
std::string GameKeyPath(const std::string& company);
// Removes the game's key and then its company key (which the platform keeps while it has
// other subkeys).
void DeleteGameKey(const std::string& company);
// Sets a value to bytes exactly as given (a string's terminating NUL is the caller's).
void SetRegistryValue(HKEY key, const char* name, DWORD type, const std::string& bytes);

// Which folders InstalledGame makes in a scratch folder of its own.
enum class OwnFolders { kInstall, kInstallAndSave };

class InstalledGame {
 public:
  // Makes installFolder and, unless it is empty, saveFolder (their parents must exist); writes
  // SETUP.INI (InstalledSetupSection with CompanyName company, and DISK1.CHK and DISK2.CHK as
  // the check files of disks 1 and 2) and the registry values (DataPath only with a save
  // folder). A step that fails is a test failure.
  InstalledGame(const std::string& company, const std::string& installFolder,
                const std::string& saveFolder = {}, std::int32_t instMode = 1);
  // The same in a new scratch folder of its own: the install folder "Game", and "Save".
  InstalledGame(const std::string& company, OwnFolders folders);
  // Removes the registry key and both folders with everything in them.
  ~InstalledGame();
  InstalledGame(const InstalledGame&) = delete;
  InstalledGame& operator=(const InstalledGame&) = delete;

  const std::string& company() const { return company_; }
  const std::string& installFolder() const { return installFolder_; }
  const std::string& saveFolder() const { return saveFolder_; }
  std::string Install(const std::string& name) const { return JoinPath(installFolder_, name); }
  std::string Save(const std::string& name) const { return JoinPath(saveFolder_, name); }
  std::string KeyPath() const { return GameKeyPath(company_); }

  // A manifest that names this game: ManifestSetupSection with CompanyName company().
  ManifestFile Manifest() const;

 private:
  void Create(std::int32_t instMode);

  std::unique_ptr<ScratchFolder> scratch_;
  std::string company_;
  std::string installFolder_;
  std::string saveFolder_;
};
