// Runs the built qwpack (QWPACK_PATH) on real files in a scratch folder.
#include <gtest/gtest.h>

#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>
#include <vector>

#include "base/file_time.h"
#include "package/package_format.h"
#include "tests/support/native_files.h"

namespace {

using Bytes = std::vector<std::uint8_t>;

// In each 64 bytes, the first 40 come from a 20-character phrase and the other 24 from the top
// byte of a linear congruential generator seeded by seed. The result is partly repetitive and
// repeatable for a given seed.
Bytes Sample(std::size_t size, unsigned seed) {
  Bytes bytes(size);
  unsigned state = seed;
  for (std::size_t i = 0; i < size; ++i) {
    state = state * 1103515245u + 12345u;
    bytes[i] = (i % 64 < 40) ? static_cast<std::uint8_t>("the quick brown fox "[i % 20])
                             : static_cast<std::uint8_t>(state >> 24);
  }
  return bytes;
}

struct ToolRun {
  int status;
  std::string out;
  std::string err;
};

// Runs qwpack with the arguments (each quoted) from the scratch folder.
ToolRun Qwpack(const ScratchDir& scratch, const std::vector<std::string>& args,
           const std::string& environment = "") {
  // environment is a shell prefix such as VAR=value, so it applies to qwpack alone. Each argument
  // is wrapped in single quotes with no escaping, so no argument may contain a single quote.
  std::string command = "cd '" + scratch.path() + "' && " + environment + " '" QWPACK_PATH "'";
  for (const std::string& arg : args) command += " '" + arg + "'";
  // Output files are named by the process id so parallel test processes do not share them; both
  // are removed after reading.
  const std::string outPath = "/tmp/qwpack-test-out-" + std::to_string(getpid());
  const std::string errPath = outPath + ".err";
  const int raw = std::system((command + " >'" + outPath + "' 2>'" + errPath + "'").c_str());
  // A run ended by a signal yields status -1 instead of an exit code.
  ToolRun run{WIFEXITED(raw) ? WEXITSTATUS(raw) : -1, ReadFileText(outPath), ReadFileText(errPath)};
  std::remove(outPath.c_str());
  std::remove(errPath.c_str());
  return run;
}

std::vector<std::string> Lines(const std::string& text) {
  std::vector<std::string> lines;
  std::istringstream in(text);
  // Splits on newlines; a final newline adds no empty line.
  for (std::string line; std::getline(in, line);) lines.push_back(line);
  return lines;
}

void SetFileTime(const std::string& path, time_t seconds, long nanoseconds) {
  // Sets access and modification time to the same value; flags 0 follows a symbolic link.
  const timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  ASSERT_EQ(0, utimensat(AT_FDCWD, path.c_str(), times, 0));
}

TEST(Qwpack, CreatesListsAndExtractsPackages) {
  ScratchDir scratch("qwpack-test");
  const Bytes manifest = Sample(700, 1), data = Sample(5000, 2), empty;
  WriteFileBytes(scratch / "manifest.ini", manifest);
  WriteFileBytes(scratch / "data.bin", data);
  WriteFileBytes(scratch / "empty.txt", empty);
  SetFileTime(scratch / "data.bin", 1700000000, 123456789);

  for (bool compressIndex : {false, true}) {
    std::vector<std::string> args = {"create", "out.qw"};
    if (compressIndex) args.push_back("--compress-index");
    // --compress update.ini marks the member given as UPDATE.INI, so that flag matches names
    // without regard to case. A bare path makes a member named by its last component (data.bin),
    // and NAME=FILE names the member explicitly.
    args.insert(args.end(), {"--compress", "update.ini", "UPDATE.INI=manifest.ini",
                             scratch / "data.bin", "Empty.txt=empty.txt"});
    const ToolRun created = Qwpack(scratch, args);
    ASSERT_EQ(0, created.status) << "compressIndex " << compressIndex << ": " << created.err;

    const Bytes package = ReadFileBytes(scratch / "out.qw");
    ASSERT_GE(package.size(), 16u);
    PackageHeader header;
    std::memcpy(&header, package.data(), sizeof header);
    EXPECT_EQ(compressIndex ? kIndexCompressed : 0u, header.flags);
    EXPECT_EQ(3u, header.entryCount);

    const ToolRun listed = Qwpack(scratch, {"list", "out.qw"});
    ASSERT_EQ(0, listed.status) << listed.err;
    const std::vector<std::string> lines = Lines(listed.out);
    // One first line plus one line per member.
    ASSERT_EQ(4u, lines.size()) << listed.out;
    // The time is counted in 100-nanosecond ticks: 1700000000 s times 10^7, plus
    // kUnixEpochFileTime, plus 123456789 ns / 100 = 1234567, with the last two digits dropped.
    const std::uint64_t dataTime = 1700000000ull * 10000000ull + kUnixEpochFileTime + 1234567;
    // flags 0x2 marks the packed member and 0x1 the stored ones; the packed member's stored size
    // is not checked.
    EXPECT_EQ(0u, lines[1].find("UPDATE.INI\tflags=0x00000002\tsize=700\tstored=")) << lines[1];
    EXPECT_EQ("data.bin\tflags=0x00000001\tsize=5000\tstored=5000\ttime=" + std::to_string(dataTime),
              lines[2]);
    EXPECT_EQ(0u, lines[3].find("Empty.txt\tflags=0x00000001\tsize=0\tstored=0\ttime=")) << lines[3];

    struct Extraction {
      const char* name;
      const char* out;  // empty: the default, the member's own name
      const Bytes* contents;
      const char* written;
    };
    // Each lookup uses another letter case than the member has; DATA.BIN with no output name is
    // written as data.bin, the member's own spelling.
    const Extraction extractions[] = {
        {"update.ini", "m.out", &manifest, "m.out"},
        {"DATA.BIN", "", &data, "data.bin"},
        {"empty.TXT", "e.out", &empty, "e.out"},
    };
    for (const Extraction& e : extractions) {
      std::vector<std::string> extractArgs = {"extract", "out.qw", e.name};
      if (*e.out) extractArgs.push_back(e.out);
      // Removed first so the comparison reads a file this extraction wrote.
      std::remove((scratch / e.written).c_str());
      const ToolRun extracted = Qwpack(scratch, extractArgs);
      EXPECT_EQ(0, extracted.status) << e.name << ": " << extracted.err;
      EXPECT_EQ(*e.contents, ReadFileBytes(scratch / e.written)) << e.name;
    }
    // Extracting DATA.BIN by its default name overwrote the source data.bin in the scratch folder,
    // so its bytes and time are restored for the next round.
    WriteFileBytes(scratch / "data.bin", data);
    SetFileTime(scratch / "data.bin", 1700000000, 123456789);
  }
}

TEST(Qwpack, FixedTimesMakeReproduciblePackages) {
  ScratchDir scratch("qwpack-test");
  WriteFileBytes(scratch / "a.txt", Sample(3000, 3));
  struct Case {
    std::vector<std::string> timeArgs;
    std::string environment;
    std::uint64_t expected;
  };
  // --time takes ticks as stored, SOURCE_DATE_EPOCH takes Unix seconds and is converted, and
  // --time wins when both are given.
  const Case cases[] = {
      {{"--time", "134405892000000000"}, "", 134405892000000000ull},
      {{}, "SOURCE_DATE_EPOCH=1764579600", 1764579600ull * 10000000ull + kUnixEpochFileTime},
      {{"--time", "7"}, "SOURCE_DATE_EPOCH=1764579600", 7},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    Bytes first;
    // The second round moves the source file's time by 1000 s; with a fixed time the package bytes
    // must not change.
    for (int round = 0; round < 2; ++round) {
      SetFileTime(scratch / "a.txt", 1600000000 + round * 1000, 0);
      std::vector<std::string> args = {"create", "p.qw", "--compress-all", "--compress-index"};
      args.insert(args.end(), cases[i].timeArgs.begin(), cases[i].timeArgs.end());
      args.push_back("a.txt");
      const ToolRun run = Qwpack(scratch, args, cases[i].environment);
      ASSERT_EQ(0, run.status) << "case " << i << ": " << run.err;
      if (round == 0) first = ReadFileBytes(scratch / "p.qw");
    }
    EXPECT_EQ(first, ReadFileBytes(scratch / "p.qw")) << "case " << i;
    const ToolRun listed = Qwpack(scratch, {"list", "p.qw"});
    // The listed time must equal the expected value exactly, which the closing newline enforces.
    EXPECT_NE(std::string::npos, listed.out.find("\ttime=" + std::to_string(cases[i].expected) + "\n"))
        << "case " << i << ": " << listed.out;
  }
}

TEST(Qwpack, EncodesAndDecodesRawStreams) {
  ScratchDir scratch("qwpack-test");
  const std::string example = "abcabcabcabc, ababab; aaaaaaaa! abcabc";
  WriteFileBytes(scratch / "example.txt", Bytes(example.begin(), example.end()));
  ASSERT_EQ(0, Qwpack(scratch, {"encode", "example.txt", "example.qz"}).status);
  // The encoder's output for this 38-byte text is pinned byte for byte.
  EXPECT_EQ((Bytes{0xA2, 0x8D, 0x36, 0xE4, 0x61, 0x62, 0x63, 0x01, 0x2C, 0x20, 0x04, 0x00,
                   0x3B, 0x07, 0x00, 0x80, 0x5F, 0x73, 0x12, 0x21, 0x08, 0x0C, 0xFF}),
            ReadFileBytes(scratch / "example.qz"));

  // Sizes 0, 1 and 70000 must round-trip; decode needs the original size on its command line.
  for (std::size_t size : {0u, 1u, 70000u}) {
    const Bytes data = Sample(size, static_cast<unsigned>(size));
    WriteFileBytes(scratch / "in.bin", data);
    ASSERT_EQ(0, Qwpack(scratch, {"encode", "in.bin", "in.qz"}).status) << size;
    const ToolRun decoded = Qwpack(scratch, {"decode", "in.qz", "back.bin", std::to_string(size)});
    ASSERT_EQ(0, decoded.status) << size << ": " << decoded.err;
    EXPECT_EQ(data, ReadFileBytes(scratch / "back.bin")) << size;
  }
}

TEST(Qwpack, RefusesBadInputWithOneLineAndLeavesNothingBehind) {
  ScratchDir scratch("qwpack-test");
  WriteFileBytes(scratch / "a.txt", Sample(100, 4));
  WriteFileBytes(scratch / "b.txt", Sample(100, 5));
  WriteFileBytes(scratch / "junk.qw", Sample(64, 6));
  WriteFileBytes(scratch / "example.qz",
                 {0xA2, 0x8D, 0x36, 0xE4, 0x61, 0x62, 0x63, 0x01, 0x2C, 0x20, 0x04, 0x00, 0x3B,
                  0x07, 0x00, 0x80, 0x5F, 0x73, 0x12, 0x21, 0x08, 0x0C, 0xFF});
  WriteFileBytes(scratch / "zeros.qz", Bytes(16, 0));
  const Bytes existing = {'k', 'e', 'e', 'p'};
  WriteFileBytes(scratch / "old.out", existing);
  // good.qw is made before the snapshot, so every failing case is compared with a folder that
  // already holds it.
  ASSERT_EQ(0, Qwpack(scratch, {"create", "good.qw", "a.txt", "B.TXT=b.txt"}).status);
  const std::vector<std::string> before = scratch.Names();
  const std::string longName(260, 'N');

  struct Case {
    std::vector<std::string> args;
    int status;
    const char* message;  // part of the first line on stderr
    bool usage = false;   // a bad command line: the usage line may follow
  };
  // example.qz decodes to the 38-byte text, so asking decode for 39 reports the true size and
  // asking for 37 is refused as corrupt. A.TXT and a.txt collide as one name. An unreadable
  // --time, an unknown option or a missing member list count as bad command lines.
  const Case cases[] = {
      {{"create", "new.qw", "missing.txt"}, 2, "missing.txt"},
      {{"create", "old.out", "a.txt", "missing.txt"}, 2, "missing.txt"},
      {{"create", "new.qw", longName + "=a.txt"}, 2, "260 bytes"},
      {{"create", "old.out", "A.TXT=a.txt", "a.txt=b.txt"}, 2, "two members of one name"},
      {{"create", "new.qw", "--compress", "c.txt", "a.txt"}, 2, "c.txt"},
      {{"create", "new.qw", "=a.txt"}, 2, "empty member name"},
      {{"create", "new.qw", "--time", "soon", "a.txt"}, 2, "--time", true},
      {{"create", "new.qw", "--bogus", "a.txt"}, 2, "--bogus", true},
      {{"create", "new.qw"}, 2, "MEMBER", true},
      {{"list", "junk.qw"}, 2, "not a readable package"},
      {{"list", "missing.qw"}, 2, "missing.qw"},
      {{"list", "a.txt"}, 2, "not a readable package"},
      {{"extract", "junk.qw", "A.TXT", "new.out"}, 2, "not a readable package"},
      {{"extract", "good.qw", "C.TXT", "old.out"}, 2, "no member named C.TXT"},
      {{"decode", "zeros.qz", "new.out", "16"}, 2, "corrupt"},
      {{"decode", "example.qz", "old.out", "39"}, 2, "decodes to 38 bytes"},
      {{"decode", "example.qz", "old.out", "37"}, 2, "corrupt"},
      {{"decode", "example.qz", "new.out", "many"}, 2, "SIZE", true},
      {{"encode", "missing.bin", "new.out"}, 2, "missing.bin"},
      {{"frobnicate"}, 2, "unknown command", true},
      {{"list"}, 2, "usage: qwpack list", true},
      {{"list", "good.qw", "extra"}, 2, "unexpected argument extra", true},
      {{"create", "new.qw", "--time=5", "--time", "6", "a.txt"}, 2, "--time is given twice", true},
      // Member names are code page 932: a character it lacks is named, nothing is written.
      {{"create", "new.qw", "caf\xC3\xA9.txt=a.txt"},
       2,
       "\"\xC3\xA9\" (U+00E9) has no code page 932"},
      {{"create", "new.qw", "\xF0\x9F\x98\x80=a.txt"}, 2, "(U+1F600) has no code page 932"},
      {{"create", "new.qw", "--compress", "\xC3\xA9", "a.txt"}, 2, "(U+00E9) has no code page 932"},
      {{"extract", "good.qw", "\xC3\xA9"}, 2, "(U+00E9) has no code page 932"},
      // Names in messages are shown in the terminal's encoding.
      {{"create", "new.qw", "\xE8\x83\x8C.DAT=a.txt", "\xE8\x83\x8C.dat=b.txt"}, 2,
       "two members of one name: \xE8\x83\x8C.DAT and \xE8\x83\x8C.dat"},
  };
  // Every refusal must exit 2, say why on the first stderr line, create no file and leave old.out
  // unchanged even when it is the target.
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const ToolRun run = Qwpack(scratch, cases[i].args);
    EXPECT_EQ(cases[i].status, run.status) << "case " << i << ": " << run.err;
    const std::vector<std::string> lines = Lines(run.err);
    ASSERT_FALSE(lines.empty()) << "case " << i;
    EXPECT_NE(std::string::npos, lines[0].find(cases[i].message)) << "case " << i << ": " << run.err;
    // Only bad command lines may add a second, usage line.
    EXPECT_LE(lines.size(), cases[i].usage ? 2u : 1u) << "case " << i << ": " << run.err;
    EXPECT_EQ(before, scratch.Names()) << "case " << i;
    EXPECT_EQ(existing, ReadFileBytes(scratch / "old.out")) << "case " << i;
  }
}

// Names typed in UTF-8 are stored in code page 932, found by their UTF-8 spelling, and shown
// in UTF-8; bytes that are no code page 932 character are shown escaped, never raw.
TEST(Qwpack, MemberNamesAreCodePage932AndShownInTheTerminalsEncoding) {
  ScratchDir scratch("qwpack-test");
  const std::string haikei = "\xE8\x83\x8C\xE6\x99\xAF.DAT";           // 背景.DAT
  const std::string setsumei = "\xE8\xAA\xAC\xE6\x98\x8E.TXT";         // 説明.TXT
  // The same two names in code page 932 bytes, which the index must hold.
  const std::string haikeiCp932 = "\x94\x77\x8C\x69.DAT", setsumeiCp932 = "\x90\xE0\x96\xBE.TXT";
  const Bytes background = Sample(3000, 7), notes = Sample(40, 8);
  WriteFileBytes(scratch / "bg.bin", background);
  WriteFileBytes(scratch / setsumei, notes);
  const ToolRun created = Qwpack(
      scratch, {"create", "p.qw", "--compress", haikei, haikei + "=bg.bin", scratch / setsumei});
  ASSERT_EQ(0, created.status) << created.err;

  // The index is stored: the names' bytes are read from the package itself.
  const Bytes package = ReadFileBytes(scratch / "p.qw");
  PackageHeader header;
  ASSERT_GE(package.size(), sizeof header);
  std::memcpy(&header, package.data(), sizeof header);
  ASSERT_EQ(2u, header.entryCount);
  // Guards the raw read of both entries from the plain index.
  ASSERT_GE(package.size(), header.indexOffset + 2 * sizeof(PackageEntry));
  PackageEntry entries[2];
  std::memcpy(entries, package.data() + header.indexOffset, sizeof entries);
  EXPECT_EQ(haikeiCp932, entries[0].name);
  EXPECT_EQ(kMemberCompressed, entries[0].flags & kMemberCompressed);
  EXPECT_EQ(setsumeiCp932, entries[1].name);

  const ToolRun listed = Qwpack(scratch, {"list", "p.qw"});
  ASSERT_EQ(0, listed.status) << listed.err;
  const std::vector<std::string> lines = Lines(listed.out);
  ASSERT_EQ(3u, lines.size()) << listed.out;
  EXPECT_EQ(0u, lines[1].find(haikei + "\t")) << lines[1];
  EXPECT_EQ(0u, lines[2].find(setsumei + "\t")) << lines[2];

  // Found in any letter case by the typed name; written under the member's own name in UTF-8.
  const ToolRun extracted = Qwpack(scratch, {"extract", "p.qw", "\xE8\x83\x8C\xE6\x99\xAF.dat"});
  ASSERT_EQ(0, extracted.status) << extracted.err;
  // Written under haikei, the stored name converted back to UTF-8, not under the lowercase
  // spelling typed.
  EXPECT_EQ(background, ReadFileBytes(scratch / haikei));

  // A package made elsewhere with bytes that are no code page 932 text in a name.
  Bytes odd = package;
  // Overwrites the first two bytes of entry 0's name, the code page 932 pair for its first
  // character, leaving the rest of the name.
  std::memcpy(odd.data() + header.indexOffset, "\xFF\xFF", 2);
  WriteFileBytes(scratch / "odd.qw", odd);
  const ToolRun oddList = Qwpack(scratch, {"list", "odd.qw"});
  ASSERT_EQ(0, oddList.status) << oddList.err;
  // Each bad byte appears as escaped text, the rest of the name still appears in UTF-8, and no raw
  // 0xFF byte reaches stdout.
  EXPECT_NE(std::string::npos, oddList.out.find("\\xFF\\xFF\xE6\x99\xAF.DAT\t")) << oddList.out;
  EXPECT_EQ(std::string::npos, oddList.out.find('\xFF')) << oddList.out;
}

// Every command answers --help (and -h) on stdout with its usage line, the usage that
// qwpack --help gives for it, and the exit statuses; status 0, nothing on stderr, nothing
// written.
TEST(Qwpack, EveryCommandAnswersHelp) {
  ScratchDir scratch("qwpack-test");
  const ToolRun overview = Qwpack(scratch, {"--help"});
  ASSERT_EQ(0, overview.status);
  // Also covers check, plan and make-updater, which no other test here runs.
  for (const char* command : {"check", "plan", "create", "make-updater", "list", "extract",
                              "encode", "decode"}) {
    for (const char* flag : {"--help", "-h"}) {
      const ToolRun help = Qwpack(scratch, {command, flag});
      EXPECT_EQ(0, help.status) << command << " " << flag;
      EXPECT_EQ("", help.err) << command << " " << flag;
      const std::vector<std::string> lines = Lines(help.out);
      ASSERT_GE(lines.size(), 3u) << command << " " << flag << ": " << help.out;
      const std::string usage = std::string("usage: qwpack ") + command + " ";
      EXPECT_EQ(usage, lines[0].substr(0, usage.size())) << help.out;
      // substr(7) drops the "usage: " prefix; the overview must show the same usage on its own
      // line, indented by two spaces.
      EXPECT_NE(std::string::npos, overview.out.find("\n  " + lines[0].substr(7) + "\n"))
          << command << ": the overview shows another usage\n" << overview.out;
      EXPECT_NE(std::string::npos, help.out.find("Exit status: 0 done")) << help.out;
    }
    // --help wins over whatever else is on the line.
    const ToolRun mixed = Qwpack(scratch, {command, "missing-input", "--help"});
    EXPECT_EQ(0, mixed.status) << command << ": " << mixed.err;
  }
  // No help run may leave a file in the scratch folder.
  EXPECT_TRUE(scratch.Names().empty());
}

TEST(Qwpack, HelpNamesEverySubcommand) {
  ScratchDir scratch("qwpack-test");
  const ToolRun help = Qwpack(scratch, {"--help"});
  EXPECT_EQ(0, help.status);
  // The options and the environment variable must be mentioned as well as the subcommands.
  for (const char* command : {"create", "list", "extract", "encode", "decode", "--compress-index",
                              "--compress-all", "--time", "SOURCE_DATE_EPOCH"}) {
    EXPECT_NE(std::string::npos, help.out.find(command)) << command;
  }
}

}  // namespace
