#include "tools/qwpack/setup_check.h"

#include <cstring>
#include <map>
#include <utility>

#include "base/text_limits.h"
#include "config/list_field.h"
#include "config/setup_config_reader.h"
#include "config/update_manifest.h"

namespace {

constexpr int kMaxRounds = 200;  // each round mends one more key; SETUP.INI has fewer keys

// SETUP.INI with some keys mended, recording what the loading reads.
class MendedSetup final : public ProfileSource {
 public:
  explicit MendedSetup(const ProfileFile& file) : file_(file) {}

  bool Read(const char* section, const char* key, char* value,
            std::size_t capacity) const override {
    lastKey_ = key;
    if (const std::string* mended = Mended(key)) {
      std::memset(value, 0, capacity);
      std::strncpy(value, mended->c_str(), capacity - 1);
      return true;
    }
    const ProfileKey* found = file_.Find(section, key);
    if (found != nullptr && found->value.size() > capacity - 1) {
      cuts_[key] = "value of " + std::to_string(found->value.size()) + " bytes is cut to " +
                   std::to_string(capacity - 1) + " by its " + std::to_string(capacity) +
                   "-byte buffer";
    }
    return file_.Read(section, key, value, capacity);
  }

  // Gives the key that was read last a value that passes; false when it had one already.
  bool MendLastKey(std::string* key) {
    *key = lastKey_;
    if (Mended(lastKey_.c_str()) != nullptr) return false;
    char probe[2];
    const bool present = file_.Read("SETUP", lastKey_.c_str(), probe, sizeof probe);
    mended_.push_back({lastKey_, present ? "0,0" : "0"});
    return true;
  }

  const std::map<std::string, std::string>& cuts() const { return cuts_; }

 private:
  // The mended value of key (names compared as the platform compares them), or null.
  const std::string* Mended(const char* key) const {
    for (const auto& mended : mended_) {
      if (ProfileNameEquals(mended.first, key)) return &mended.second;
    }
    return nullptr;
  }

  const ProfileFile& file_;
  std::vector<std::pair<std::string, std::string>> mended_;  // key, value
  mutable std::string lastKey_;
  mutable std::map<std::string, std::string> cuts_;
};

// The fields of a list value as the updater splits them: how many there are up to the first
// empty one, and whether anything follows that.
struct ListShape {
  int fields = 0;
  bool textAfterEnd = false;
};

ListShape ShapeOf(const ProfileSource& file, const char* key, std::size_t capacity) {
  std::string value(capacity, '\0');
  ListShape shape;
  if (!file.Read("SETUP", key, &value[0], capacity)) return shape;
  const char* cursor = value.c_str();
  char field[kPathCapacity];
  std::int32_t disk = 0;
  while (NextListField(field, sizeof field, &cursor, &disk)) ++shape.fields;
  shape.textAfterEnd = std::strspn(cursor, " \r\n,") < std::strlen(cursor);
  return shape;
}

int FilledSlots(const char (*slots)[kPathCapacity], int count) {
  int filled = 0;
  while (filled < count && slots[filled][0] != '\0') ++filled;
  return filled;
}

// Fields the updater never takes from the list key: past its limit (kept fields are fewer than
// the value's), or after an empty field.
void CheckList(const ProfileSource& file, const char* key, std::size_t capacity, int kept,
               std::vector<SetupProblem>* problems) {
  const ListShape shape = ShapeOf(file, key, capacity);
  if (shape.fields > kept) {
    problems->push_back({key, std::to_string(shape.fields) +
                                  " fields: the updater takes the first " + std::to_string(kept) +
                                  " and ignores the rest"});
  }
  if (shape.textAfterEnd) {
    problems->push_back(
        {key, "an empty field ends the list: the updater never reads what follows"});
  }
}

void CheckLists(const ProfileSource& file, const SetupConfig& config,
                std::vector<SetupProblem>* problems) {
  CheckList(file, "SetupBmp", kTextCapacity, config.setupBmpLast + 1, problems);
  for (int n = 0; n < config.installSelects && n < kMaxInstallSelects; ++n) {
    const std::string key = "InstallFiles" + std::to_string(n);
    CheckList(file, key.c_str(), kTextCapacity,
              FilledSlots(config.installFiles[n], kMaxInstallFiles), problems);
  }
  for (int n = 0; n < config.shortcutCount && n < kMaxShortcuts; ++n) {
    const std::string key = "Shortcut" + std::to_string(n);
    CheckList(file, key.c_str(), kPathCapacity, FilledSlots(config.shortcuts[n], kShortcutFields),
              problems);
  }
  if (config.execApp[0][0] != '\0') CheckList(file, "ExecApp", kPathCapacity, 2, problems);
}

std::string WhatThePlayerSees(const CollectedMessages& messages) {
  if (messages.shown.empty()) return "the updater ends without a message";
  return "the updater shows \"" + messages.shown.front() + "\" (caption INSTCMMN) and ends";
}

}  // namespace

SetupCheck CheckInstalledSetup(const ProfileFile& setup) {
  SetupCheck check;
  MendedSetup file(setup);
  auto manifest = std::make_unique<UpdateManifest>();
  auto config = std::make_unique<SetupConfig>();
  for (int round = 0; round < kMaxRounds; ++round) {
    std::memset(manifest.get(), 0, sizeof *manifest);
    std::memset(config.get(), 0, sizeof *config);
    CollectedMessages messages;
    std::int32_t silentMissingKeys = 1;  // the updater has set it before it loads SETUP.INI
    std::int32_t listDiskNumber = 0;
    const ProfileReader reader(file, "SETUP.INI", silentMissingKeys, messages);
    if (ReadSetupConfig(reader, &listDiskNumber, manifest.get(), config.get())) {
      CheckLists(file, *config, &check.problems);
      if (FirstStop(check) == nullptr) check.config = std::move(config);
      break;
    }
    std::string key;
    if (!file.MendLastKey(&key)) break;
    const std::string what = messages.shown.empty() ? "required key is missing or empty"
                                                    : "value fails the updater's check";
    check.problems.push_back({key, what + ": " + WhatThePlayerSees(messages), true});
  }
  for (const auto& cut : file.cuts()) check.problems.push_back({cut.first, cut.second});
  return check;
}

const SetupProblem* FirstStop(const SetupCheck& check) {
  for (const SetupProblem& problem : check.problems) {
    if (problem.stops) return &problem;
  }
  return nullptr;
}
