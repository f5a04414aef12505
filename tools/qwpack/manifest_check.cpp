/*
 * Checks an update manifest against the updater's own rules for reading it. Checker holds the
 * inputs and gathers findings in order. Run checks sections, the SETUP keys, the packed copy, the
 * numbers and the list keys, then checks each list entry the updater will actually read.
 * ReadChecked is the common path for values: it reports a cut buffer or bad code page 932 text,
 * then returns the value as the updater's buffer would hold it. Findings marked kStops are ones
 * the updater cannot get past. CheckInstalledSetupIni must run before the copy entries, which look
 * up disk check files in setup_.
 */
#include "tools/qwpack/manifest_check.h"

#include <cstdio>
#include <cstring>
#include <set>

#include "base/ascii_case.h"
#include "base/decimal.h"
#include "base/text_limits.h"
#include "base/whole_characters.h"
#include "config/list_field.h"
#include "config/manifest_setup.h"
#include "config/update_entry.h"
#include "config/update_rules.h"
#include "config/update_section_reader.h"
#include "tools/qwpack/cp932_text.h"
#include "tools/qwpack/setup_check.h"

namespace {

// capacity is the buffer size each value of the list is read into; formatKey builds the key for an
// index.
struct ListKind {
  const char* word;  // "UpdateFile" or "CopyFile"
  std::size_t capacity;
  void (*formatKey)(char* key, std::size_t capacity, int index);
};
// UpdateFile values are read into kTextCapacity bytes and CopyFile values into kPathCapacity
// bytes.
const ListKind kUpdateList{"UpdateFile", kTextCapacity, &FormatUpdateFileKey};
const ListKind kCopyList{"CopyFile", kPathCapacity, &FormatCopyFileKey};

class Checker {
 public:
  explicit Checker(const CheckInputs& inputs) : in_(inputs) {}

  std::vector<CheckFinding> Run() {
    if (in_.manifestText.compare(0, 3, "\xEF\xBB\xBF") == 0) {
      // Only a warning; the byte order mark does not stop the update.
      Add("file", "starts with a UTF-8 byte order mark: the updater reads code page 932");
    }
    CheckSections();
    CheckSetupSection();
    CheckPackageManifest();
    CheckNumber("RequiredDiskSpace");
    CheckNumber("OverwriteOnly");
    // The counts of readable keys bound the entry loops below, so only entries the updater reads
    // are checked.
    const int updates = CheckListKeys(kUpdateList);
    const int copies = CheckListKeys(kCopyList);
    if (updates == 0 && copies == 0) {
      Add("[UPDATE]",
          "no UpdateFile00 and no CopyFile00: the updater stops with "
          "\"No 'UpdateFileXX' and 'CopyFileXX'\"",
          kStops);
    }
    CheckInstalledSetupIni();
    for (int i = 0; i < updates; ++i) CheckUpdateEntry(ListKey(kUpdateList, i));
    bool diskLocated = false;
    // diskLocated carries over from entry to entry: it tells DecideCopyDrive whether an earlier
    // copy entry has already located a disk.
    for (int i = 0; i < copies; ++i) CheckCopyEntry(ListKey(kCopyList, i), &diskLocated);
    // The findings are moved out, so a Checker gives its findings once; CheckManifest builds a
    // fresh one per call.
    return std::move(findings_);
  }

 private:
  static constexpr bool kStops = true;  // the finding stops the update

  void Add(const std::string& key, const std::string& reason, bool stopsUpdate = false) {
    findings_.push_back({key, reason, stopsUpdate});
  }

  // The installed SETUP.INI under the updater's own loading.
  void CheckInstalledSetupIni() {
    if (in_.setup == nullptr) return;
    // Without a SETUP.INI, setup_ keeps its default, and CheckCopyEntry tests setup_.config before
    // it uses it.
    setup_ = CheckInstalledSetup(*in_.setup);
    for (const SetupProblem& problem : setup_.problems) {
      Add("SETUP.INI [SETUP] " + problem.key, problem.reason);
    }
  }

  static std::string ListKey(const ListKind& kind, int index) {
    char key[32];
    kind.formatKey(key, sizeof key, index);
    return key;
  }

  // The value as the updater reads it, with a finding when the buffer cuts it or its text is
  // not code page 932. Empty when the key is missing or empty.
  std::string ReadChecked(const char* section, const std::string& key, std::size_t capacity) {
    const ProfileKey* found = in_.manifest->Find(section, key.c_str());
    // A missing key and an empty one are treated alike and give no finding here; the caller
    // decides whether the key is required.
    if (found == nullptr || found->value.empty()) return {};
    const std::string label = "[" + std::string(section) + "] " + key;
    // capacity includes the terminating zero, so it holds capacity - 1 bytes. A 300-byte value in
    // a 256-byte buffer is reported as cut to 255.
    if (found->value.size() > capacity - 1) {
      Add(label, "value of " + std::to_string(found->value.size()) + " bytes is cut to " +
                     std::to_string(capacity - 1) + " by its " + std::to_string(capacity) +
                     "-byte buffer");
    }
    // Text is judged on the whole value, before any cut.
    const std::string problem = DescribeCp932Problem(found->value);
    if (!problem.empty()) Add(label, problem, kStops);
    std::vector<char> value(capacity);
    // Reading through the profile's own Read makes the returned string what the updater sees, cut
    // included.
    in_.manifest->Read(section, key.c_str(), value.data(), capacity);
    return value.data();
  }

  // Sections and keys the updater never looks at: a second section of a name, and keys that
  // are no key of their section (a misspelt name).
  void CheckSections() {
    std::set<std::string> seen;
    for (const ProfileSection& section : in_.manifest->sections()) {
      if (section.line == 0) continue;
      // Section names are compared in upper case, so "Setup" after "SETUP" counts as a second
      // section; its keys are not checked.
      const std::string upper = AsciiUppercase(section.name);
      if (!seen.insert(upper).second) {
        Add("[" + section.name + "]",
            "second section of this name (line " + std::to_string(section.line) + "): never read");
        continue;
      }
      const bool setup = upper == "SETUP";
      // Only the keys of SETUP and UPDATE are judged; keys of other sections pass unremarked.
      if (!setup && upper != "UPDATE") continue;
      for (const ProfileKey& key : section.keys) {
        if (!IsKnownKey(key.name, setup)) {
          Add("[" + section.name + "] " + key.name,
              "not a key the updater reads (line " + std::to_string(key.line) + ")");
        }
      }
    }
  }

  static bool IsKnownKey(const std::string& name, bool setup) {
    if (setup) {
      for (const ManifestSetupKey& key : kManifestSetupKeys) {
        if (ProfileNameEquals(name, key.name)) return true;
      }
      return false;
    }
    if (ProfileNameEquals(name, "RequiredDiskSpace") || ProfileNameEquals(name, "OverwriteOnly"))
      return true;
    // List keys are judged by CheckListKeys.
    for (const ListKind* kind : {&kUpdateList, &kCopyList}) {
      const std::size_t length = std::strlen(kind->word);
      // Any key that starts with UpdateFile or CopyFile, in any letter case, counts as known here.
      // CheckListKeys judges the suffix, so a bad list key is reported once.
      if (name.size() >= length && ProfileNameEquals(name.substr(0, length), kind->word))
        return true;
    }
    return false;
  }

  void CheckSetupSection() {
    for (const ManifestSetupKey& key : kManifestSetupKeys) {
      // Each SETUP key is read with its own capacity.
      const std::string value = ReadChecked("SETUP", key.name, key.capacity);
      const std::string label = std::string("[SETUP] ") + key.name;
      if (value.empty()) {
        if (key.required) {
          Add(label,
              "required key is missing or empty: the updater stops with its missing-key "
              "message",
              kStops);
        }
        continue;
      }
      // Keys marked namesMember name a package member, which is then looked up and its text
      // checked.
      if (key.namesMember) CheckAgreementMember(label, value);
    }
  }

  void CheckAgreementMember(const std::string& label, const std::string& member) {
    // Without a package, member lookups are skipped.
    if (in_.package == nullptr) return;
    MemberLocation location;
    if (FindMember(*in_.package, member.c_str(), &location) == nullptr) {
      Add(label, "names member " + member +
                     ", which the package lacks: the updater stops "
                     "with \"'" +
                     member + "' not found at UPDATE.QW3\"",
          kStops);
      return;
    }
    std::vector<std::uint8_t> contents;
    std::string error;
    if (!ReadMember(*in_.package, location, &contents, &error)) {
      Add(label, error, kStops);
      return;
    }
    const std::string problem = DescribeCp932Problem(std::string(contents.begin(), contents.end()));
    // The member's own contents must also be code page 932; this finding is keyed by the member's
    // name, not by the INI key.
    if (!problem.empty()) Add(member, "member text " + problem, kStops);
  }

  void CheckPackageManifest() {
    if (in_.package == nullptr) return;
    MemberLocation location;
    if (FindMember(*in_.package, "UPDATE.INI", &location) == nullptr) {
      Add("package", "has no member UPDATE.INI: the updater cannot start", kStops);
      return;
    }
    std::vector<std::uint8_t> contents;
    std::string error;
    if (!ReadMember(*in_.package, location, &contents, &error)) {
      Add("package", error, kStops);
    } else if (std::string(contents.begin(), contents.end()) != in_.manifestText) {
      Add("package", "its member UPDATE.INI differs from the manifest being checked");
    }
  }

  void CheckNumber(const char* key) {
    const std::string value = ReadChecked("UPDATE", key, kPathCapacity);
    if (value.empty()) return;
    const std::string label = std::string("[UPDATE] ") + key;
    const char* text = value.c_str();
    while (*text == ' ' || (*text >= '\t' && *text <= '\r')) ++text;
    const char* digits = text + ((*text == '-' || *text == '+') ? 1 : 0);
    const char* end = digits;
    while (*end >= '0' && *end <= '9') ++end;
    // This is the value the updater gets from ParseDecimalInt32, quoted in the finding.
    const std::int32_t number = ParseDecimalInt32(value.c_str());
    if (end == digits || *end != '\0') {
      Add(label,
          "\"" + value + "\" is not a decimal number: the updater reads " + std::to_string(number));
    } else if (number < 0 && std::strcmp(key, "RequiredDiskSpace") == 0) {
      Add(label, "negative: the updater checks no free space");
    }
  }

  // Finds every key of the list word in section UPDATE that the updater never reads; returns the
  // number of keys it does read.
  int CheckListKeys(const ListKind& kind) {
    int read = 0;
    // Counts consecutive non-empty keys from index 0 until the first gap or kMaxListKeys, the
    // order the updater reads them in. With UpdateFile00, 01 and 03 present, read is 2.
    while (read < kMaxListKeys) {
      const ProfileKey* key = in_.manifest->Find("UPDATE", ListKey(kind, read).c_str());
      if (key == nullptr || key->value.empty()) break;
      ++read;
    }
    const ProfileSection* section = in_.manifest->FindSection("UPDATE");
    if (section == nullptr) return read;
    const std::size_t wordLength = std::strlen(kind.word);
    std::set<std::string> seen;
    // A second pass goes over every key in file order and classifies those that start with the
    // list word.
    for (const ProfileKey& key : section->keys) {
      if (key.name.size() < wordLength ||
          !ProfileNameEquals(key.name.substr(0, wordLength), kind.word)) {
        continue;
      }
      const std::string label = "[UPDATE] " + key.name;
      const std::string suffix = key.name.substr(wordLength);
      int index = -1;
      // A suffix of exactly two digits gives 0 to 99. A longer all-digit suffix without a leading
      // zero is 100 or more. Any other suffix, such as "5", "007" or "A1", leaves -1.
      if (suffix.size() == 2 && suffix[0] >= '0' && suffix[0] <= '9' && suffix[1] >= '0' &&
          suffix[1] <= '9') {
        index = (suffix[0] - '0') * 10 + (suffix[1] - '0');
      } else if (suffix.size() > 2 && suffix.find_first_not_of("0123456789") == std::string::npos &&
                 suffix[0] != '0') {
        // At most nine digits are parsed, which stays below 10^9 and so fits an int32; any such
        // index is past kMaxListKeys anyway.
        index = ParseDecimalInt32(suffix.substr(0, 9).c_str());
      }
      const std::string upper = AsciiUppercase(key.name);
      // Every matching key enters seen, whatever its suffix, so a later copy of it in another
      // letter case counts as a duplicate.
      const bool duplicate = !seen.insert(upper).second;
      // Each key gets at most one finding, tested in this order: bad form, duplicate, past the
      // sixteenth key, after the gap.
      if (index < 0) {
        Add(label, std::string("never read: the updater reads ") + kind.word + "00 to " +
                       kind.word + "15, with two-digit indices");
      } else if (duplicate) {
        Add(label, "duplicate key (line " + std::to_string(key.line) + "): only the first is read");
      } else if (index >= kMaxListKeys) {
        Add(label, std::string("never read: past the sixteenth key (the updater reads ") +
                       kind.word + "00 to " + kind.word + "15)");
      } else if (index > read) {
        Add(label, "never read: the list ends at the gap before it, " + ListKey(kind, read) +
                       " is missing or empty");
      }
    }
    return read;
  }

  void CheckUpdateEntry(const std::string& key) {
    const std::string label = "[UPDATE] " + key;
    const std::string value = ReadChecked("UPDATE", key, kUpdateList.capacity);
    // The fields as the updater splits them, and each one whole, to see what is cut or dropped.
    std::vector<std::string> fields;
    std::vector<bool> prefixed;
    const char* cursor = value.c_str();
    for (;;) {
      // Each field is taken whole into a kTextCapacity buffer, so its full length can be compared
      // with kPathCapacity - 1.
      char field[kTextCapacity];
      std::int32_t disk = -1;
      if (!NextListField(field, sizeof field, &cursor, &disk)) break;
      if (std::strlen(field) > kPathCapacity - 1) {
        Add(label, "field \"" + std::string(field).substr(0, 40) + "...\" of " +
                       std::to_string(std::strlen(field)) + " bytes is cut to " +
                       std::to_string(kPathCapacity - 1));
      }
      fields.push_back(field);
      prefixed.push_back(disk != -1);
    }
    // cursor is left where splitting stopped. Text after it other than spaces, CR and LF means an
    // empty field ended the split early.
    const std::string rest = cursor;
    if (rest.find_first_not_of(" \r\n") != std::string::npos && !rest.empty()) {
      Add(label, "never read: \"" + rest + "\" after an empty field");
    }
    std::size_t at = 0;
    std::int32_t installMode = 0;
    // The layout is an optional install-mode digit, an optional mode letter, then the path; fields
    // after the path are listed as unread. With a digit, a letter, a path and one field X, the
    // path is field 2 and X is reported.
    if (!fields.empty() && IsInstallModeFilter(fields[0].c_str())) {
      // The filter is a digit, so subtracting '0' gives its number.
      installMode = fields[0][0] - '0';
      at = 1;
    }
    UpdateMode mode;
    if (at < fields.size() && UpdateModeOfLetter(fields[at].c_str(), &mode)) ++at;
    const std::size_t pathField = at;
    if (pathField < fields.size() && prefixed[pathField]) {
      Add(label, "the path's first two characters are taken as a disk prefix and dropped");
    }
    if (pathField + 1 < fields.size()) {
      std::string ignored;
      for (std::size_t i = pathField + 1; i < fields.size(); ++i)
        ignored += (i > pathField + 1 ? "," : "") + fields[i];
      Add(label, "never read: \"" + ignored + "\" after the path");
    }
    UpdateEntry entry;
    // When the updater's parser refuses the value, no further finding is made here.
    if (!ParseUpdateEntry(value.c_str(), installMode, &entry)) return;
    // The member name is the path's last component, found at baseNameOffset: "DATA\A.BIN" names
    // A.BIN.
    const char* member = entry.relativePath + entry.baseNameOffset;
    if (entry.relativePath[0] == '\0') {
      Add(label, "no path: the entry names no member", kStops);
      return;
    }
    if (*member == '\0') {
      Add(label, "the path ends in a backslash: the entry names no member", kStops);
      return;
    }
    if (in_.package != nullptr) {
      MemberLocation location;
      // The package is searched by that last component alone, not by the whole path.
      if (FindMember(*in_.package, member, &location) == nullptr) {
        Add(label, std::string("names member ") + member +
                       ", which the package lacks: the "
                       "update stops there",
            kStops);
      }
    }
  }

  void CheckCopyEntry(const std::string& key, bool* diskLocated) {
    const std::string label = "[UPDATE] " + key;
    const std::string value = ReadChecked("UPDATE", key, kCopyList.capacity);
    const CopyEntryPrefixes prefixes = SplitCopyEntryPrefixes(value.c_str());
    std::int32_t installMode = 0;
    if (prefixes.filter != '\0') {
      // A non-digit filter means no install mode copies the entry, so it gets no further checks.
      if (prefixes.filter < '0' || prefixes.filter > '9') {
        Add(label, std::string("install-mode filter '") + prefixes.filter +
                       "' is no digit: no install mode 0 to 9 copies the entry");
        return;
      }
      installMode = prefixes.filter - '0';
    }
    const bool diskZero = prefixes.diskMark == '0';
    // A disk mark that gave disk number 0 without being '0' itself is no digit from 1 to 9, for
    // example 'X:'.
    if (prefixes.diskMark != '\0' && prefixes.diskNumber == 0 && !diskZero) {
      Add(label, std::string("'") + prefixes.diskMark + ":' is no disk number 1 to 9");
    }
    CopyEntry entry;
    if (!ParseCopyEntry(value.c_str(), installMode, &entry)) return;
    if (entry.sourcePath[0] == '\0') {
      Add(label, "no source path");
      return;
    }
    // Disk 0 gives a finding, but the checks go on, since the entry still takes a drive.
    if (diskZero) Add(label, "disk 0 names no disk: the entry takes the drive of the entry before");
    // Only a disk search sets diskLocated and needs a DiskCheckFile. Taking the previous entry's
    // drive needs neither, and having no drive ends the entry's checks.
    switch (DecideCopyDrive(entry, *diskLocated)) {
      case CopyDrive::none:
        Add(label, "names no disk, and no earlier entry locates one: no drive to copy from");
        return;
      case CopyDrive::previousDrive:
        return;
      case CopyDrive::searchForDisk:
        break;
    }
    *diskLocated = true;
    // The DiskCheckFile lookup is made only when an installed SETUP.INI was given and loaded.
    if (setup_.config != nullptr && setup_.config->diskCheckFiles[entry.diskNumber][0] == '\0') {
      Add(label, "disk " + std::to_string(entry.diskNumber) + " has no DiskCheckFile" +
                     std::to_string(entry.diskNumber) +
                     " in SETUP.INI: the updater can never find the disk");
    }
  }

  // This is a reference to the caller's inputs, so a Checker must not outlive them.
  const CheckInputs& in_;
  std::vector<CheckFinding> findings_;
  SetupCheck setup_;  // the installed SETUP.INI as the updater loads it, when given
};

}  // namespace

// A temporary Checker runs once per call.
std::vector<CheckFinding> CheckManifest(const CheckInputs& inputs) { return Checker(inputs).Run(); }
