// qwpack create, list, extract, encode and decode: packages and raw packed streams.
#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "base/decimal.h"
#include "package/package_format.h"
#include "package/package_view.h"
#include "package/packed_decoder.h"
#include "tools/packer/package_writer.h"
#include "tools/packer/packed_encoder.h"
#include "tools/qwpack/file_io.h"
#include "tools/qwpack/loaded_package.h"
#include "tools/qwpack/packaged_manifest.h"
#include "tools/qwpack/progress.h"
#include "tools/qwpack/studio_commands.h"
#include "tools/qwpack/terminal_text.h"

namespace {

// FILETIME of the Unix epoch, for SOURCE_DATE_EPOCH: seconds from 1601 to 1970 in 100 ns ticks.
constexpr std::uint64_t kUnixEpochFileTime = 11644473600ull * 10000000ull;
// One FILETIME tick is 100 ns, so a second is 10^7 ticks.
constexpr std::uint64_t kTicksPerSecond = 10000000ull;

// A name compared as the updater compares it, from a zero-filled name field.
bool SameName(const std::string& entryName, const std::string& name) {
  // The zero-filled field copies the index's fixed name field. A name of kMemberNameCapacity bytes
  // or more leaves no room for the zero: nothing is copied, and the result is false.
  char field[kMemberNameCapacity] = {};
  std::memcpy(field, entryName.data(), entryName.size() < sizeof field ? entryName.size() : 0);
  return entryName.size() < sizeof field && MemberNameEquals(field, name.c_str());
}

// The last component of a path typed in UTF-8.
std::string LastComponent(const std::string& path) {
#ifdef _WIN32
  // On Windows a backslash and a drive colon also end a directory part: "C:data.bin" gives
  // "data.bin".
  const std::size_t separator = path.find_last_of("\\/:");
#else
  const std::size_t separator = path.find_last_of('/');
#endif
  return separator == std::string::npos ? path : path.substr(separator + 1);
}

// A member name typed on the command line, in code page 932; false after reporting.
bool MemberName(const ParsedCommand& command, const std::string& typed, std::string* name,
                int* status) {
  std::string problem;
  // On failure the message goes out through Report and *status becomes 2, so the caller can return
  // it directly.
  if (Utf8ToCp932(typed, name, &problem)) return true;
  *status = Report(command, kBadInput,
                   Utf8ForTerminal("member name \"" + typed + "\": " + problem +
                                   " (the updater finds members by code page 932 names)"));
  return false;
}

// The member time of every member: --time, else SOURCE_DATE_EPOCH; false when neither is set.
bool FixedMemberTime(const ParsedCommand& command, std::uint64_t* time, int* status) {
  if (command.Has("--time")) {
    const std::string value = command.Value("--time");
    // --time takes precedence over SOURCE_DATE_EPOCH and accepts any whole decimal number up to
    // UINT64_MAX.
    if (ParseWholeDecimal(value.c_str(), UINT64_MAX, time)) return true;
    *status = command.Usage("--time needs a FILETIME number: " + value);
    return false;
  }
  const char* epoch = std::getenv("SOURCE_DATE_EPOCH");
  // Unset means false with *status unchanged, so the members take their files' own times.
  if (epoch == nullptr) return false;
  std::uint64_t seconds;
  // The limit is the largest number of seconds for which seconds * 10^7 plus the epoch offset
  // still fits in 64 bits. SOURCE_DATE_EPOCH=1 gives 10000000 + 116444736000000000.
  if (!ParseWholeDecimal(epoch, (UINT64_MAX - kUnixEpochFileTime) / kTicksPerSecond, &seconds)) {
    *status = command.Usage(std::string("SOURCE_DATE_EPOCH is no number of seconds: ") + epoch);
    return false;
  }
  *time = seconds * kTicksPerSecond + kUnixEpochFileTime;
  return true;
}

// --best: each stream as small as the format allows; else the greedy packer.
Packer PackerOf(const ParsedCommand& command) {
  return command.Has("--best") ? Packer::best : Packer::greedy;
}

int Create(const ParsedCommand& command) {
  const std::vector<std::string>& operands = command.operands();
  int status = kDone;
  std::uint64_t fixedTime = 0;
  // false with status still kDone means no fixed time was asked for; a changed status is a usage
  // error.
  const bool haveTime = FixedMemberTime(command, &fixedTime, &status);
  if (status != kDone) return status;

  std::vector<PackageMemberInput> members;
  std::string error;
  for (std::size_t i = 1; i < operands.size(); ++i) {
    const std::string& member = operands[i];
    // member is the operand as the platform gave it and is used for the file path; typed is its
    // UTF-8 form and is used for the name. Both are split at the first '='.
    // "A.INI=build/update.ini" names A.INI, and "build/update.ini" alone names update.ini.
    const std::string typed = command.OperandUtf8(i);
    const std::size_t equals = member.find('=');
    const std::string file = equals == std::string::npos ? member : member.substr(equals + 1);
    const std::size_t typedEquals = typed.find('=');
    const std::string typedName =
        typedEquals == std::string::npos ? LastComponent(typed) : typed.substr(0, typedEquals);
    PackageMemberInput input;
    // An operand like "=file" leaves an empty name, which is refused.
    if (typedName.empty()) return Report(command, kBadInput, "empty member name in " + member);
    if (!MemberName(command, typedName, &input.name, &status)) return status;
    if (!ReadWholeFile(file, &input.bytes, &error)) return Report(command, kBadInput, error);
    if (haveTime) {
      input.lastWriteTime = fixedTime;
    } else if (!ReadLastWriteTime(file, &input.lastWriteTime, &error)) {
      return Report(command, kBadInput, error);
    }
    // --compress-all marks every member; the --compress loop below can only add marks.
    input.compress = command.Has("--compress-all");
    members.push_back(std::move(input));
  }
  for (const std::string& typed : command.ValuesUtf8("--compress")) {
    std::string name;
    if (!MemberName(command, typed, &name, &status)) return status;
    bool found = false;
    for (PackageMemberInput& member : members) {
      // Every member whose name matches is marked, not just the first, and a name that matches
      // none is refused.
      if (SameName(member.name, name)) member.compress = found = true;
    }
    if (!found)
      return Report(command, kBadInput, Utf8ForTerminal("--compress names no member: " + typed));
  }

  // The progress total is the sum of member sizes; BuildPackage reports the bytes done through the
  // callback.
  std::uint64_t total = 0;
  for (const PackageMemberInput& member : members) total += member.bytes.size();
  ProgressBar progress("packing", total);
  std::vector<std::uint8_t> package;
  if (!BuildPackage(members, command.Has("--compress-index"), &package, &error,
                    [&](std::size_t done) { progress.Update(done); }, PackerOf(command))) {
    // A BuildPackage error can name members, whose names are in code page 932.
    return Report(command, kBadInput, Cp932ForTerminal(error));  // it names members
  }
  // The package is written before its manifest is checked, so findings here are only warnings and
  // the status stays kDone.
  if (!ReplaceWholeFile(operands[0], package, &error)) return Report(command, kBadInput, error);
  progress.Finish();

  // The package's own manifest, read as the updater will read it.
  bool carriesManifest = false;
  for (const PackageMemberInput& member : members) {
    carriesManifest = carriesManifest || SameName(member.name, "UPDATE.INI");
  }
  LoadedPackage written;
  // The bytes just built are parsed again as a loaded package for the same manifest check
  // make-updater runs. If that parse fails, the check is skipped without a message.
  if (carriesManifest && ParsePackage(std::move(package), operands[0], &written, &error)) {
    ReportStoppingFindings("create", "warning: ", CheckPackagedManifest(written));
  }
  return kDone;
}

int List(const ParsedCommand& command) {
  const std::string& path = command.operands()[0];
  LoadedPackage package;
  std::string error;
  if (!LoadPackageOrUpdater(path, &package, &error)) return Report(command, kBadInput, error);
  // Every member's extent is checked before anything is printed, so a broken index gives an error
  // instead of a partial listing.
  std::uint64_t position = kPackageHeaderSize;
  for (const PackageEntry& entry : package.entries) {
    if (!MemberFitsPackage(MemberLocation{&entry, position}, package.bytes.size())) {
      return Report(command, kBadInput,
                    "member " + Cp932ForTerminal(entry.name) + " lies outside the package");
    }
    position += SlotSize(entry.storedSize);
  }
  std::printf("index: %" PRIu32 " members, %s, at offset %" PRIu32 "\n", package.header.entryCount,
              (package.header.flags & kIndexCompressed) ? "packed" : "stored",
              package.header.indexOffset);
  for (const PackageEntry& entry : package.entries) {
    // 128 bytes hold the labels, tabs and the widest values: three 10-digit 32-bit numbers, a
    // 20-digit time and 8 hex digits.
    char fields[128];
    std::snprintf(fields, sizeof fields,
                  "\tflags=0x%08" PRIX32 "\tsize=%" PRIu32 "\tstored=%" PRIu32 "\ttime=%" PRIu64
                  "\n",
                  entry.flags, entry.memberSize, entry.storedSize, entry.lastWriteTime);
    PrintText(stdout, Cp932ForTerminal(entry.name) + fields);
  }
  return kDone;
}

int Extract(const ParsedCommand& command) {
  const std::vector<std::string>& operands = command.operands();
  LoadedPackage package;
  std::string error;
  if (!LoadPackageOrUpdater(operands[0], &package, &error)) {
    return Report(command, kBadInput, error);
  }
  std::string name;
  int status = kBadInput;
  if (!MemberName(command, command.OperandUtf8(1), &name, &status)) return status;
  MemberLocation location;
  // FindMember yields the first match in index order.
  if (FindMember(package, name.c_str(), &location) == nullptr) {
    return Report(command, kBadInput,
                  "no member named " + Cp932ForTerminal(name) + " in " + operands[0]);
  }
  std::vector<std::uint8_t> contents;
  if (!ReadMember(package, location, &contents, &error)) {
    return Report(command, kBadInput, Cp932ForTerminal(error));
  }
#ifdef _WIN32
  // On Windows the code page 932 name is used as the file name as it stands; elsewhere it is
  // converted to UTF-8 first.
  const std::string ownName = location.entry->name;
#else
  const std::string ownName = Cp932ToUtf8(location.entry->name);
#endif
  // Without a third operand the output goes to the member's own name, relative to the current
  // directory.
  const std::string out = operands.size() == 3 ? operands[2] : ownName;
  if (!ReplaceWholeFile(out, contents, &error)) return Report(command, kBadInput, error);
  return kDone;
}

int Encode(const ParsedCommand& command) {
  const std::vector<std::string>& operands = command.operands();
  std::vector<std::uint8_t> input;
  std::string error;
  if (!ReadWholeFile(operands[0], &input, &error)) return Report(command, kBadInput, error);
  ProgressBar progress("packing", input.size());
  const std::vector<std::uint8_t> stream =
      EncodePackedWith(PackerOf(command), input.data(), input.size(),
                       [&](std::size_t done) { progress.Update(done); });
  if (!ReplaceWholeFile(operands[1], stream, &error)) return Report(command, kBadInput, error);
  progress.Finish();
  return kDone;
}

int Decode(const ParsedCommand& command) {
  const std::vector<std::string>& operands = command.operands();
  std::uint64_t size;
  // SIZE is capped at 0xFFFFFFFF, and that many bytes are allocated before the stream is read.
  if (!ParseWholeDecimal(operands[2].c_str(), 0xFFFFFFFFu, &size)) {
    return command.Usage("SIZE must be a number of bytes below 4 GiB: " + operands[2]);
  }
  std::vector<std::uint8_t> stream;
  std::string error;
  if (!ReadWholeFile(operands[0], &stream, &error)) return Report(command, kBadInput, error);
  std::vector<std::uint8_t> output(static_cast<std::size_t>(size));
  // The output buffer is exactly SIZE bytes, so decoding cannot write past it.
  const DecodeResult result =
      DecodePacked(output.data(), output.size(), stream.data(), stream.size());
  if (result.status != DecodeStatus::ok) {
    // A corrupt stream is reported with the number of bytes decoded before the error.
    return Report(command, kBadInput,
                  "corrupt stream in " + operands[0] + " after " + std::to_string(result.produced) +
                      " bytes");
  }
  // A stream that ends early is refused: SIZE 1000 with 600 bytes decoded reads "decodes to 600
  // bytes, not 1000".
  if (result.produced != output.size()) {
    return Report(command, kBadInput,
                  "stream in " + operands[0] + " decodes to " + std::to_string(result.produced) +
                      " bytes, not " + operands[2]);
  }
  if (!ReplaceWholeFile(operands[1], output, &error)) return Report(command, kBadInput, error);
  return kDone;
}

}  // namespace

// --compress alone carries true, and Create reads it through ValuesUtf8, so it may be given more
// than once.
const CommandDefinition kCreateCommand = {
    "create",
    "OUT MEMBER...",
    "    packs the MEMBERs (FILE or NAME=FILE) into the package OUT; member times from the\n"
    "    files, --time or SOURCE_DATE_EPOCH\n",
    "Writes the package OUT with the MEMBERs in their order. MEMBER is FILE (named by the last\n"
    "component of its path) or NAME=FILE (split at the first '='). Names are typed in UTF-8\n"
    "(Windows: as the console shows them) and stored in code page 932, as the updater looks them\n"
    "up; a name with a character that code page 932 lacks is refused. --compress NAME packs that\n"
    "member, --compress-all packs all, --compress-index packs the index; --best packs each\n"
    "stream as small as the format allows (slower). Each member gets its file's last-write\n"
    "time, or the FILETIME of --time, or else of SOURCE_DATE_EPOCH (Unix seconds) when it is\n"
    "set. When the package carries UPDATE.INI, every problem that would stop the update (as\n"
    "check --package finds them) is printed as a warning; the package is written.\n",
    {{"--compress-index", nullptr},
     {"--compress", "NAME", true},
     {"--compress-all", nullptr},
     {"--best", nullptr},
     {"--time", "FILETIME"}},
    2,
    -1,
    Create,
};

const CommandDefinition kListCommand = {
    "list",
    "PKG",
    "    name, flags, size, stored size and time of every member of a package or made updater\n",
    "Prints the index of PKG (a package, or an updater made by make-updater) and one line per\n"
    "member: name (in the terminal's encoding), flags, size, stored size and time (FILETIME),\n"
    "separated by tabs.\n",
    {},
    1,
    1,
    List,
};

// Two or three operands: OUT may be left out.
const CommandDefinition kExtractCommand = {
    "extract",
    "PKG NAME [OUT]",
    "    writes member NAME to OUT, by default to the member's own name\n",
    "Writes member NAME of PKG (a package or a made updater), found as UPDATE.exe finds it (any\n"
    "letter case, first match in index order), to OUT, by default to the member's own name.\n",
    {},
    2,
    3,
    Extract,
};

const CommandDefinition kEncodeCommand = {
    "encode",
    "IN OUT",
    "    packs IN as one raw stream\n",
    "Packs the file IN as one raw stream; --best makes it as small as the format allows\n"
    "(slower).\n",
    {{"--best", nullptr}},
    2,
    2,
    Encode,
};

const CommandDefinition kDecodeCommand = {
    "decode",
    "IN OUT SIZE",
    "    unpacks a raw stream that must decode to exactly SIZE bytes\n",
    "Unpacks the raw stream IN into OUT; it must decode to exactly SIZE bytes.\n",
    {},
    3,
    3,
    Decode,
};
