#pragma once
// The two list entries of the manifest's section UPDATE. No Win32.
#include <cstddef>
#include <cstdint>

#include "config/update_manifest.h"

// A field of exactly one digit "0" to "9": an UpdateFileXX install-mode filter.
bool IsInstallModeFilter(const char* field);
// A field of exactly one mode letter d, u or o (either case): *mode receives its mode.
bool UpdateModeOfLetter(const char* field, UpdateMode* mode);

// The prefixes of a CopyFileXX value, taken by position.
struct CopyEntryPrefixes {
  char filter;              // the first byte when the second is a comma, else NUL
  char diskMark;            // then the first byte when the second is a colon, else NUL
  std::int32_t diskNumber;  // the diskMark's digit value; 0 when it is no digit "0" to "9"
  std::size_t pathOffset;   // where sourcePath starts: past the filter and a digit's colon
};
CopyEntryPrefixes SplitCopyEntryPrefixes(const char* value);

// One UpdateFileXX value: up to three comma-separated list fields (see NextListField), in one of
// the forms path; letter,path; digit,path; digit,letter,path.
//  - A first field of exactly one digit is an install-mode filter: the entry is accepted only
//    when installMode equals the digit.
//  - A mode letter d, u or o (either case) selects modeData, modeNewer or modeExisting and takes
//    the next field as the path (empty when there is none); any other field is the path of a
//    modePlain entry. Fields after the path are ignored.
//  - baseNameOffset follows the last backslash of the path, stepping over the trail byte of every
//    code page 932 double-byte character (0 without a backslash).
// Returns whether the entry is accepted; *entry is written only then.
bool ParseUpdateEntry(const char* value, std::int32_t installMode, UpdateEntry* entry);

// One CopyFileXX value, taken apart by position, in one of the forms path; N:path; D,path;
// D,N:path.
//  - A comma as the second byte makes the first an install-mode filter: accepted only when
//    installMode equals its code minus the code of "0".
//  - Then a colon as the second byte makes the first the disk number, when it is a digit "0" to
//    "9". Any other byte before the colon names no disk that diskCheckFiles can hold: it is no
//    prefix, and the colon stays part of the path.
//  - sourcePath is the rest, unchanged (blanks and commas included), cut to the whole code page
//    932 characters that fit in it.
// Returns whether the entry is accepted; *entry is written only then.
bool ParseCopyEntry(const char* value, std::int32_t installMode, CopyEntry* entry);
