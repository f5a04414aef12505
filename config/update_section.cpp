/*
 * Fills the updater's global manifest from the temporary manifest, filtered by the recorded
 * install mode.
 */
#include "config/update_section.h"

#include "app/updater_state.h"
#include "config/profile.h"
#include "config/update_section_reader.h"

void ReadUpdateSection() {
  ReadUpdateSection(TempManifest(), g_updater.installRecord.instMode, &g_updater.manifest);
}
