/*
 * Loads SETUP.INI into the manifest, the setup config and the list disk number of g_updater.
 */
#include "config/setup_config_loader.h"

#include "app/updater_state.h"
#include "config/profile.h"
#include "config/setup_config_reader.h"

bool LoadSetupConfig() {
  return ReadSetupConfig(InstalledSetupIni(), &g_updater.listDiskNumber, &g_updater.manifest,
                         &g_updater.setupConfig);
}
