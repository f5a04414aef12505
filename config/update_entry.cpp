/*
 * Parses the two list entry forms of section UPDATE into UpdateEntry and CopyEntry. An UpdateFile
 * value is split by NextListField into at most three fields, read left to right: an optional
 * one-digit filter, an optional mode letter, then the path. A CopyFile value is not split at all:
 * SplitCopyEntryPrefixes reads its prefixes by byte position, and the rest is the source path.
 * Both parsers reject a value only when its filter differs from installMode, and they clear the
 * entry before filling it.
 */
#include "config/update_entry.h"

#include <cstring>

#include "base/cp932.h"
#include "base/whole_characters.h"
#include "config/list_field.h"

namespace {

constexpr int kEntryFields = 3;  // digit, letter, path: a fourth field is never looked at

bool IsDigit(char c) { return c >= '0' && c <= '9'; }

// Steps by whole CP932 characters, so a trail byte equal to a backslash is never taken as a
// separator. The offset is overwritten at each backslash, so the last one wins. For "A\B\C.DAT" it
// returns 4.
std::int32_t BaseNameOffset(const char* path) {
  std::int32_t offset = 0;
  for (const char* at = path; *at != '\0'; at = NextCp932Char(at)) {
    if (*at == '\\') offset = static_cast<std::int32_t>(at - path) + 1;
  }
  return offset;
}

}  // namespace

bool IsInstallModeFilter(const char* field) { return IsDigit(field[0]) && field[1] == '\0'; }

bool UpdateModeOfLetter(const char* field, UpdateMode* mode) {
  if (field[0] == '\0' || field[1] != '\0') return false;
  switch (field[0]) {
    case 'd':
    case 'D':
      *mode = modeData;
      return true;
    case 'u':
    case 'U':
      *mode = modeNewer;
      return true;
    case 'o':
    case 'O':
      *mode = modeExisting;
      return true;
    default:
      return false;
  }
}

CopyEntryPrefixes SplitCopyEntryPrefixes(const char* value) {
  CopyEntryPrefixes prefixes{};
  const char* rest = value;
  // For "2,1:DISK\F" the filter is '2', the disk is 1 and pathOffset is 4. For "X:F" diskMark
  // becomes 'X', but rest does not move, so pathOffset stays 0 and the path is "X:F".
  if (rest[0] != '\0' && rest[1] == ',') {
    prefixes.filter = rest[0];
    rest += 2;
  }
  if (rest[0] != '\0' && rest[1] == ':') {
    prefixes.diskMark = rest[0];
    if (IsDigit(rest[0])) {
      prefixes.diskNumber = rest[0] - '0';
      rest += 2;
    }
  }
  prefixes.pathOffset = static_cast<std::size_t>(rest - value);
  return prefixes;
}

bool ParseUpdateEntry(const char* value, std::int32_t installMode, UpdateEntry* entry) {
  // Split until the first call that finds no field; that field and the later ones stay empty.
  char fields[kEntryFields][kPathCapacity] = {};
  std::int32_t diskNumber = 0;  // a prefix only strips its two bytes here
  const char* cursor = value;
  for (int i = 0; i < kEntryFields; ++i) {
    // After the first failed call, the remaining fields stay zeroed. They then read as empty
    // strings.
    if (!NextListField(fields[i], kPathCapacity, &cursor, &diskNumber)) break;
  }

  int next = 0;
  if (IsInstallModeFilter(fields[0])) {
    // For "3,u,SAVE\A.DAT" with installMode 3, next becomes 1. The 'u' then moves it to 2, and the
    // path is "SAVE\A.DAT".
    if (installMode != fields[0][0] - '0') return false;
    next = 1;
  }
  UpdateMode mode = modePlain;
  if (UpdateModeOfLetter(fields[next], &mode)) ++next;
  const char* path = fields[next];  // next is at most 2

  // Zeroing first also clears every byte of relativePath after the copied NUL.
  std::memset(entry, 0, sizeof *entry);
  entry->mode = mode;
  std::memcpy(entry->relativePath, path, std::strlen(path) + 1);
  entry->baseNameOffset = BaseNameOffset(entry->relativePath);
  return true;
}

bool ParseCopyEntry(const char* value, std::int32_t installMode, CopyEntry* entry) {
  const CopyEntryPrefixes prefixes = SplitCopyEntryPrefixes(value);
  // A filter of NUL means the value had no comma prefix, so it is accepted for any mode.
  if (prefixes.filter != '\0' && installMode != prefixes.filter - '0') return false;

  std::memset(entry, 0, sizeof *entry);
  entry->diskNumber = prefixes.diskNumber;
  CopyWholeCharacters(entry->sourcePath, sizeof entry->sourcePath, value + prefixes.pathOffset);
  return true;
}
