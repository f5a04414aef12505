/*
 * Sets up an installed game for a test. Create makes the folders, writes SETUP.INI into the
 * install folder and stores InstPath, DataPath and InstMode under the game's registry key. The
 * destructor deletes the key and the folders again. The second constructor first makes a scratch
 * folder and takes both folder paths from it.
 */
#include "tests/support/installed_game.h"

#include <gtest/gtest.h>

#include "win32/handles.h"

std::string GameKeyPath(const std::string& company) {
  return "Software\\" + company + "\\" + kTestGameDir;
}

void DeleteGameKey(const std::string& company) {
  // RegDeleteKeyA only deletes a key without subkeys, so the game key must go first; the company
  // key stays while other subkeys remain, and neither result is checked.
  RegDeleteKeyA(HKEY_CURRENT_USER, GameKeyPath(company).c_str());
  RegDeleteKeyA(HKEY_CURRENT_USER, ("Software\\" + company).c_str());
}

void SetRegistryValue(HKEY key, const char* name, DWORD type, const std::string& bytes) {
  EXPECT_EQ(ERROR_SUCCESS,
            RegSetValueExA(key, name, 0, type, reinterpret_cast<const BYTE*>(bytes.data()),
                           static_cast<DWORD>(bytes.size())))
      << name;
}

InstalledGame::InstalledGame(const std::string& company, const std::string& installFolder,
                             const std::string& saveFolder, std::int32_t instMode)
    : company_(company), installFolder_(installFolder), saveFolder_(saveFolder) {
  Create(instMode);
}

InstalledGame::InstalledGame(const std::string& company, OwnFolders folders)
    : scratch_(std::make_unique<ScratchFolder>("qwgame")), company_(company) {
  installFolder_ = scratch_->Join("Game");
  if (folders == OwnFolders::kInstallAndSave) saveFolder_ = scratch_->Join("Save");
  Create(1);
}

InstalledGame::~InstalledGame() {
  DeleteGameKey(company_);
  RemoveTree(installFolder_);
  if (!saveFolder_.empty()) RemoveTree(saveFolder_);
}

ManifestFile InstalledGame::Manifest() const {
  ManifestFile manifest;
  manifest.setup.Set("CompanyName", company_);
  return manifest;
}

void InstalledGame::Create(std::int32_t instMode) {
  EXPECT_TRUE(MakeFolder(installFolder_)) << installFolder_;
  if (!saveFolder_.empty()) {
    EXPECT_TRUE(MakeFolder(saveFolder_)) << saveFolder_;
  }
  ProfileSection setup = InstalledSetupSection();
  setup.Set("CompanyName", company_)
      .Set("DiskCheckFile1", "DISK1.CHK")
      .Set("DiskCheckFile2", "DISK2.CHK");
  EXPECT_TRUE(WriteInstalledSetupIni(Install("SETUP.INI"), setup));

  UniqueRegKey key;
  // ASSERT ends Create here on failure, so no value is written without the key, while folder and
  // SETUP.INI failures only record and go on.
  ASSERT_EQ(ERROR_SUCCESS, RegCreateKeyExA(HKEY_CURRENT_USER, KeyPath().c_str(), 0, nullptr, 0,
                                           KEY_WRITE, nullptr, key.put(), nullptr))
      << KeyPath();
  // The '\0' is added because SetRegistryValue stores exactly the bytes it is given.
  SetRegistryValue(key.get(), "InstPath", REG_SZ, installFolder_ + '\0');
  if (!saveFolder_.empty()) SetRegistryValue(key.get(), "DataPath", REG_SZ, saveFolder_ + '\0');
  const DWORD mode = static_cast<DWORD>(instMode);
  // The DWORD's four bytes in memory order; an instMode of -1 is stored as 0xFFFFFFFF.
  SetRegistryValue(key.get(), "InstMode", REG_DWORD,
                   std::string(reinterpret_cast<const char*>(&mode), sizeof mode));
}
