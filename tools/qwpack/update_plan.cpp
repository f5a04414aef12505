/*
 * Foresees, without writing anything, what the updater would do with a manifest's section UPDATE
 * against the current file system. Planner reads the section through the updater's own readers,
 * loads the installed SETUP.INI and applies the RequiredDiskSpace test. It then walks the update
 * entries in order and the copy entries after them, stopping at the first failure. effects_
 * carries what each planned write or time renewal leaves at a target, so a later entry naming the
 * same path sees that instead of the disk. FormatPlan renders the result as one tab-separated line
 * per entry.
 */
#include "tools/qwpack/update_plan.h"

#include <cinttypes>
#include <cstdio>
#include <map>
#include <memory>

#include "base/append_path.h"
#include "base/ascii_case.h"
#include "base/decimal.h"
#include "base/path_drive.h"
#include "base/text_limits.h"
#include "config/manifest_setup.h"
#include "config/update_entry.h"
#include "config/update_manifest.h"
#include "config/update_rules.h"
#include "config/update_section_reader.h"
#include "tools/qwpack/target_probe.h"

namespace {

const char* ModeName(std::int32_t mode) {
  switch (mode) {
    case modePlain:
      return "plain";
    case modeNewer:
      return "newer";
    case modeData:
      return "data";
    case modeExisting:
      return "existing";
  }
  return "?";
}

class Planner {
 public:
  explicit Planner(const PlanInputs& inputs)
      : in_(inputs), manifest_(std::make_unique<UpdateManifest>()) {}

  UpdatePlan Run() {
    ReadSection();
    // The installed SETUP.INI is looked at only when the manifest's required keys were all
    // present, so at most one setup stop is recorded.
    if (plan_.setupStop.empty()) LoadInstalledSetup();
    CheckSpace();
    const UpdateListsVerdict verdict = JudgeUpdateLists(*manifest_);
    plan_.listKeysSeen = verdict != UpdateListsVerdict::noListKeys;
    // Any of the three early stops marks every entry not reached. stopped is set for a setup stop
    // or missing list keys, but not for a space stop; with no list keys and too little space, for
    // example, stopped stays false and PlanCompletes fails through spaceShort.
    if (!plan_.setupStop.empty() || plan_.spaceShort || !plan_.listKeysSeen) {
      MarkAll(PlanOutcome::notReached);
      plan_.stopped = !plan_.setupStop.empty() || (!plan_.listKeysSeen && !plan_.spaceShort);
      return std::move(plan_);
    }
    // plan_.updates and manifest_->updateEntries share their indexes because ReadSection pushes
    // one planned entry per manifest entry in order. After the first failure, the rest of the
    // updates and all copies are not reached.
    for (std::size_t i = 0; i < plan_.updates.size(); ++i) {
      PlannedUpdate& update = plan_.updates[i];
      if (plan_.stopped) {
        update.outcome = PlanOutcome::notReached;
        continue;
      }
      Decide(manifest_->updateEntries[i], update);
      if (update.outcome == PlanOutcome::fails) plan_.stopped = true;
    }
    // The disk search itself is not foreseen: an entry that names a disk is taken to find it.
    bool driveFound = false;
    for (std::size_t i = 0; i < plan_.copies.size(); ++i) {
      PlannedCopy& copy = plan_.copies[i];
      if (plan_.stopped) {
        copy.outcome = PlanOutcome::notReached;
        continue;
      }
      // driveFound carries across copies: a searchForDisk answer sets it for later entries, and a
      // none answer fails the entry and stops everything after it.
      switch (DecideCopyDrive(manifest_->copyEntries[i], driveFound)) {
        case CopyDrive::searchForDisk:
          driveFound = true;
          copy.outcome = PlanOutcome::written;
          break;
        case CopyDrive::previousDrive:
          copy.outcome = PlanOutcome::written;
          break;
        case CopyDrive::none:
          copy.outcome = PlanOutcome::fails;
          plan_.stopped = true;
          break;
      }
    }
    return std::move(plan_);
  }

 private:
  void MarkAll(PlanOutcome outcome) {
    for (PlannedUpdate& update : plan_.updates) update.outcome = outcome;
    for (PlannedCopy& copy : plan_.copies) copy.outcome = outcome;
  }

  // The updater loads the installed SETUP.INI before its wizard; the copy list's disks are
  // recognised by its DiskCheckFileN.
  void LoadInstalledSetup() {
    if (in_.setup == nullptr) {
      plan_.setupStop =
          "no SETUP.INI in the install folder: the updater shows "
          "\"インストール先に \"SETUP.INI\" ファイルが見つかりません\" and ends";
      return;
    }
    setup_ = CheckInstalledSetup(*in_.setup);
    if (const SetupProblem* stop = FirstStop(setup_)) {
      plan_.setupStop = "installed SETUP.INI, " + stop->key + ": " + stop->reason;
    }
  }

  // Reads the manifest's texts, then section UPDATE, and turns each entry into a PlannedUpdate or
  // PlannedCopy in manifest order.
  void ReadSection() {
    CollectedMessages messages;
    std::int32_t silentMissingKeys = 0;  // set by the reading of section SETUP
    const ProfileReader manifest(*in_.manifest, nullptr, silentMissingKeys, messages);
    // After a missing required key the reader goes silent, so the section is still read for the
    // listing without further messages; the first shown message is the one quoted.
    if (!ReadManifestSetupTexts(manifest, manifest_.get())) {
      plan_.setupStop = "the manifest lacks a required key: the updater shows \"" +
                        messages.shown.front() + "\" (caption INSTCMMN) and ends";
      manifest.SetSilent();
    }
    const char* dataFolder = manifest_->dataFolder;
    UpdateListKeys keys;
    ReadUpdateSection(manifest, in_.installMode, manifest_.get(), &keys);
    plan_.requiredDiskSpace = manifest_->requiredDiskSpace;
    char key[kNumberCapacity];
    for (std::int32_t i = 0; i < manifest_->updateCount; ++i) {
      const UpdateEntry& entry = manifest_->updateEntries[i];
      // The key name is rebuilt from the number the reader recorded for entry i.
      FormatUpdateFileKey(key, sizeof key, keys.update[i]);
      PlannedUpdate update{
          key, entry.mode, {}, {}, MemberNameOf(entry), PlanOutcome::notReached, {}};
      char target[kTextCapacity];
      // The target stays empty when either the folder or the full name does not fit its buffer,
      // and Decide reports that as a failure.
      if (FormTargetFolder(entry, in_.instPath.c_str(), in_.dataPath.c_str(), dataFolder,
                           target)) {
        update.createdFolder = target;
        if (AppendTargetName(entry, target)) update.target = target;
      }
      plan_.updates.push_back(update);
    }
    for (std::int32_t i = 0; i < manifest_->copyCount; ++i) {
      const CopyEntry& entry = manifest_->copyEntries[i];
      FormatCopyFileKey(key, sizeof key, keys.copy[i]);
      PlannedCopy copy{key, entry.diskNumber, entry.sourcePath, {}, PlanOutcome::notReached};
      if (setup_.config != nullptr && entry.diskNumber > 0) {
        copy.diskCheckFile = setup_.config->diskCheckFiles[entry.diskNumber];
      }
      plan_.copies.push_back(copy);
    }
  }

  void CheckSpace() {
    char drive[kSpaceDriveCapacity];
    // An empty install path is measured at the current directory. The space test counts only when
    // RequiredDiskSpace is set and free space could be read, so unknown free space never stops the
    // plan.
    SpaceCheckDrive(in_.instPath.c_str(), drive);
    plan_.drive = drive;
    plan_.instPath = in_.instPath;
    plan_.freeKnown = FreeBytesAt(in_.instPath.empty() ? "." : in_.instPath, &plan_.freeBytes);
    std::int32_t shortfall = 0;
    plan_.spaceShort = plan_.requiredDiskSpace != 0 && plan_.freeKnown &&
                       RequiredSpaceIsShort(plan_.requiredDiskSpace, plan_.freeBytes, &shortfall);
  }

  // The target as it will be when this entry runs: the file system now, or what an earlier
  // entry of this plan left there.
  TargetFacts StateOf(const std::string& target) {
    // Keys are uppercased paths, so targets that differ only in ASCII case share one effect, as
    // they would share one file.
    const auto known = effects_.find(AsciiUppercase(target));
    return known != effects_.end() ? known->second : ProbeTarget(target);
  }

  // The folder the target goes into exists, or is the one level the page creates first.
  bool FolderReady(const PlannedUpdate& update) {
    // For example, with target C:\G\Data\a.sav and createdFolder C:\G\Data\, a missing C:\G\Data
    // matches the trimmed created folder and passes when C:\G exists.
    const std::string parent = ParentOf(update.target);
    if (parent.empty()) return true;
    if (ProbeTarget(parent).isDirectory) return true;
    const std::string& created = update.createdFolder;
    const std::string trimmed =
        !created.empty() && (created.back() == '\\' || created.back() == '/')
            ? created.substr(0, created.size() - 1)
            : created;
    if (parent != trimmed) return false;
    const std::string above = ParentOf(trimmed);
    return above.empty() || ProbeTarget(above).isDirectory;
  }

  void Decide(const UpdateEntry& entry, PlannedUpdate& update) {
    if (update.target.empty()) {
      update.outcome = PlanOutcome::fails;
      update.reason = "the target path does not fit the updater's 1024-byte buffer";
      return;
    }
    const TargetFacts state = StateOf(update.target);
    // A renewed time is stored as UINT64_MAX, so a later newer-only entry on the same target finds
    // a file newer than any member.
    switch (DecideEntryStep(entry, OverwriteOnly(), state)) {
      case EntryStep::passOver:
        update.outcome = PlanOutcome::passedOver;
        update.reason = state.isDirectory ? "the target is a folder" : "no file to overwrite";
        return;
      case EntryStep::renewTime: {
        update.outcome = PlanOutcome::kept;
        update.reason = "the save-data file stays as it is (its time is renewed)";
        TargetFacts after = state;
        after.timeKnown = true;
        after.lastWriteTime = UINT64_MAX;  // "now": later than any member
        effects_[AsciiUppercase(update.target)] = after;
        return;
      }
      case EntryStep::extract:
        break;
    }
    MemberLocation location;
    // Checks run in this order: the member exists, it fits the free space, it can be read, the
    // newer-or-folder decision, and then the target folder; the first that fails is the one
    // reported.
    if (in_.package == nullptr ||
        FindMember(*in_.package, update.member.c_str(), &location) == nullptr) {
      update.outcome = PlanOutcome::fails;
      update.reason = "the package has no member " + update.member;
      return;
    }
    const PackageEntry& member = *location.entry;
    const std::string& folder = entry.mode == modeData ? in_.dataPath : in_.instPath;
    std::uint64_t freeBytes = 0;
    // Free space is taken at the data or install folder according to the mode; when it cannot be
    // read, this check passes.
    if (FreeBytesAt(folder.empty() ? "." : folder, &freeBytes) && member.memberSize > freeBytes) {
      update.outcome = PlanOutcome::fails;
      update.reason = "the drive has less free space than the member's " +
                      std::to_string(member.memberSize) + " bytes";
      return;
    }
    std::vector<std::uint8_t> contents;
    std::string error;
    if (!ReadMember(*in_.package, location, &contents, &error)) {
      update.outcome = PlanOutcome::fails;
      update.reason = "the member cannot be read (" + error +
                      "): the updater shows \"RESOURCE READ ERROR\"";
      return;
    }
    switch (DecideExtraction(ExtractsNewerOnly(entry), state, member.lastWriteTime)) {
      case ExtractStep::refuseFolder:
        update.outcome = PlanOutcome::fails;
        update.reason = "the target is a folder";
        return;
      case ExtractStep::keepNewer:
        update.outcome = PlanOutcome::kept;
        update.reason = "the existing file is newer than the member";
        return;
      case ExtractStep::write:
        break;
    }
    if (!FolderReady(update)) {
      update.outcome = PlanOutcome::fails;
      update.reason = "the target's folder does not exist (only DataFolder is created)";
      return;
    }
    // Only a write adds to memberBytes. Its effect records the member's own time, so a later
    // newer-only entry on this target compares against that time.
    update.outcome = PlanOutcome::written;
    update.reason = std::to_string(member.memberSize) + " bytes";
    plan_.memberBytes += member.memberSize;
    TargetFacts after;
    after.exists = after.timeKnown = true;
    after.lastWriteTime = member.lastWriteTime;
    effects_[AsciiUppercase(update.target)] = after;
  }

  bool OverwriteOnly() const { return manifest_->overwriteOnly != 0; }

  // Held by reference, so the inputs must outlive the Planner; PlanUpdate builds and runs it
  // within one expression.
  const PlanInputs& in_;
  UpdatePlan plan_;
  std::unique_ptr<UpdateManifest> manifest_;  // section UPDATE as the updater reads it
  SetupCheck setup_;
  // Maps uppercased targets to what this plan has left there; StateOf reads it before the disk.
  std::map<std::string, TargetFacts> effects_;
};

}  // namespace

const char* PlanOutcomeName(PlanOutcome outcome) {
  switch (outcome) {
    case PlanOutcome::written:
      return "written";
    case PlanOutcome::kept:
      return "kept";
    case PlanOutcome::passedOver:
      return "passed-over";
    case PlanOutcome::fails:
      return "fails";
    case PlanOutcome::notReached:
      return "not-reached";
  }
  return "?";
}

UpdatePlan PlanUpdate(const PlanInputs& inputs) { return Planner(inputs).Run(); }

bool PlanCompletes(const UpdatePlan& plan) {
  // All three are needed because a space stop alone leaves stopped false.
  return plan.setupStop.empty() && !plan.spaceShort && !plan.stopped;
}

std::string FormatPlan(const UpdatePlan& plan) {
  std::string text;
  // snprintf bounds every line by this buffer, cutting a long target or reason short.
  char line[2 * kTextCapacity];
  if (plan.requiredDiskSpace == 0) {
    text += "space: no RequiredDiskSpace check\n";
  } else {
    // A two-character drive such as C: is printed as it is; any other result is described through
    // the install path.
    const bool driveLetter = plan.drive.size() == 2 && plan.drive[1] == ':';
    std::snprintf(line, sizeof line, "space: RequiredDiskSpace %" PRId32 " bytes on %s%s",
                  plan.requiredDiskSpace, driveLetter ? "" : "the drive of ",
                  driveLetter ? plan.drive.c_str() : plan.instPath.c_str());
    text += line;
    if (plan.freeKnown) {
      std::snprintf(
          line, sizeof line, ", %" PRIu64 " free now: %s\n", plan.freeBytes,
          plan.spaceShort ? "too little, the update stops before writing anything" : "enough");
      text += line;
    } else {
      text += ", free space unknown\n";
    }
  }
  if (!plan.setupStop.empty()) text += "stop: " + plan.setupStop + "\n";
  if (!plan.listKeysSeen) text += "stop: no UpdateFileXX and no CopyFileXX key\n";
  if (plan.listKeysSeen && plan.updates.empty() && plan.copies.empty()) {
    text += "note: no entry for this install mode: nothing to update\n";
  }
  for (const PlannedUpdate& update : plan.updates) {
    std::snprintf(line, sizeof line, "%s\t%s\t%s\t%s\t%s\n", update.key.c_str(),
                  ModeName(update.mode), PlanOutcomeName(update.outcome), update.target.c_str(),
                  update.reason.c_str());
    text += line;
  }
  for (const PlannedCopy& copy : plan.copies) {
    // A failed copy explains the missing drive, disk 0 reuses the previous disk's drive, and
    // otherwise the disk check file tells how the disk is recognised. The temporary string from
    // the last branch lives until the snprintf call ends.
    std::snprintf(
        line, sizeof line, "%s\tdisk %" PRId32 "\t%s\t%s\t%s\n", copy.key.c_str(), copy.diskNumber,
        copy.outcome == PlanOutcome::written ? "copy" : PlanOutcomeName(copy.outcome),
        copy.sourcePath.c_str(),
        copy.outcome == PlanOutcome::fails
            ? "no earlier entry located a disk: no drive to copy from"
        : copy.diskNumber == 0       ? "from the drive of the disk before"
        : copy.diskCheckFile.empty() ? "the disk has no DiskCheckFile in the installed SETUP.INI"
                                     : ("recognised by " + copy.diskCheckFile).c_str());
    text += line;
  }
  std::snprintf(line, sizeof line, "members written: %" PRIu64 " bytes\n", plan.memberBytes);
  text += line;
  return text;
}
