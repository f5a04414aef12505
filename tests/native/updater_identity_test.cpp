// make-updater's identity of a made updater: the built qwpack run on the Windows build's real
// UPDATE.exe (QW_WINDOWS_BUILD, else build/windows), the result read back with the PE reader:
// version strings and numbers from the package's UPDATE.INI or from the options (UTF-8 here),
// an icon from an .ico file made here, every other resource byte for byte as the stub's, and
// the refusals of a file that is no icon and of a version that is none.
#include <gtest/gtest.h>

#include <iconv.h>
#include <sys/stat.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "tests/support/native_files.h"
#include "tests/support/native_run.h"
#include "tools/packer/package_writer.h"
#include "tools/pe/icon_resource.h"
#include "tools/pe/pe_image.h"
#include "tools/pe/resource_tree.h"
#include "tools/pe/version_resource.h"

namespace {

// Every member gets this same time, so member times play no part in the resources checked.
constexpr std::uint64_t kMemberTime = 134405892000000000;  // 2026-12-01 09:00 UTC

// When QW_WINDOWS_BUILD is set, it names the folder that holds the Windows build; otherwise the
// source tree's build/windows is used, and each test skips when this file cannot be read.
std::string StubPath() {
  const char* build = std::getenv("QW_WINDOWS_BUILD");
  return std::string(build ? build : QW_SOURCE_DIR "/build/windows") + "/UPDATE.exe";
}

// Runs the host-built qwpack; the caller must already have quoted any paths in the arguments.
ToolRun RunQwpack(const std::string& arguments) {
  return RunCommandLine(Quote(QWPACK_PATH) + " " + arguments);
}

// UTF-8 text as code page 932 bytes, the encoding of a manifest.
std::string ToCp932(const std::string& utf8) {
  iconv_t converter = iconv_open("CP932", "UTF-8");
  // The output buffer of twice the input plus four bytes must hold the conversion; a failed
  // conversion fails the test but still returns whatever was converted.
  std::string input = utf8, output(utf8.size() * 2 + 4, '\0');
  char* in = &input[0];
  char* out = &output[0];
  std::size_t inLeft = input.size(), outLeft = output.size();
  EXPECT_NE(static_cast<std::size_t>(-1), iconv(converter, &in, &inLeft, &out, &outLeft));
  iconv_close(converter);
  output.resize(output.size() - outLeft);
  return output;
}

// Converts to UTF-16LE and joins each byte pair, low byte first, into a char16_t, so the result
// compares directly with strings read from a version block.
std::u16string ToUtf16(const std::string& utf8) {
  iconv_t converter = iconv_open("UTF-16LE", "UTF-8");
  std::string input = utf8, output(utf8.size() * 4 + 4, '\0');
  char* in = &input[0];
  char* out = &output[0];
  std::size_t inLeft = input.size(), outLeft = output.size();
  iconv(converter, &in, &inLeft, &out, &outLeft);
  iconv_close(converter);
  std::u16string text;
  // Requiring i + 1 below the bytes written drops any odd trailing byte.
  for (std::size_t i = 0; i + 1 < output.size() - outLeft; i += 2) {
    text.push_back(static_cast<char16_t>(static_cast<unsigned char>(output[i]) |
                                         static_cast<unsigned char>(output[i + 1]) << 8));
  }
  return text;
}

// The resource tree of an image file; false when it does not parse.
bool ReadTree(const Bytes& image, ResourceNode* root) {
  // Each step must succeed in turn: the image parses, has a resource directory entry, and that
  // directory decodes into root.
  PeImage pe;
  std::uint32_t rva = 0, size = 0;
  return ParsePeImage(image, &pe) == PeParseStatus::ok &&
         ReadDirectory(image, pe, kResourceDirectory, &rva, &size) &&
         DecodeResourceTree(image, pe, rva, root);
}

// Walks from the type id to the name id and returns the first child below, the language leaf; null
// when either level is missing or the name has no children.
ResourceNode* Leaf(ResourceNode& root, std::uint16_t type, std::uint16_t id) {
  ResourceNode* typeNode = FindResourceChild(root, type);
  ResourceNode* name = typeNode ? FindResourceChild(*typeNode, id) : nullptr;
  return name && !name->children.empty() ? &name->children.front() : nullptr;
}

// Every leaf of the tree, keyed by its path of ids and names, except the package (UPDATE/102)
// and the types listed.
void CollectLeaves(const ResourceNode& node, const std::string& path,
                   const std::vector<std::uint16_t>& skippedTypes,
                   std::vector<std::pair<std::string, Bytes>>* leaves, int depth = 0) {
  for (const ResourceNode& child : node.children) {
    // Named entries and skipped types are filtered only at depth 0, so deeper levels are collected
    // whatever their ids.
    if (depth == 0 && child.named) continue;  // UPDATE: the package
    bool skipped = false;
    for (std::uint16_t type : skippedTypes) skipped = skipped || (depth == 0 && child.id == type);
    if (skipped) continue;
    // Every named child keys as name, and leaves are pushed in tree order, so the comparison also
    // checks the order of the resources.
    const std::string key = path + "/" + (child.named ? "name" : std::to_string(child.id));
    if (child.isDirectory) {
      CollectLeaves(child, key, skippedTypes, leaves, depth + 1);
    } else {
      leaves->push_back({key, child.data});
    }
  }
}

// An icon file: a 16 x 16 bitmap image with 32 bits a pixel, and a PNG image.
Bytes MakeIconFile() {
  // A 40-byte bitmap header, then 16 by 16 pixels of 4 bytes, then a mask of 16 rows of 4 bytes:
  // 40 + 1024 + 64 = 1128 bytes.
  Bytes bitmap(40 + 16 * 16 * 4 + 16 * 4, 0);
  Write32(bitmap, 0, 40);
  Write32(bitmap, 4, 16);
  Write32(bitmap, 8, 32);  // the colour image and its mask, one above the other
  Write16(bitmap, 12, 1);
  Write16(bitmap, 14, 32);
  // Bytes 2 and 3 of each blue, green, red, alpha pixel are set, so every pixel is opaque red.
  for (std::size_t i = 40; i < 40 + 16 * 16 * 4; i += 4) bitmap[i + 2] = bitmap[i + 3] = 0xFF;
  // Only the PNG signature and the start of an IHDR chunk; the icon directory records only its
  // size and offset.
  Bytes png = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n', 0, 0, 0, 13, 'I', 'H', 'D', 'R'};
  // A 6-byte header (reserved 0, type 1, count 2) and two 16-byte directory entries.
  Bytes file(6 + 2 * 16, 0);
  Write16(file, 2, 1);
  Write16(file, 4, 2);
  const Bytes* images[] = {&bitmap, &png};
  const std::uint8_t sizes[] = {16, 0};  // 0: 256 pixels
  for (int i = 0; i < 2; ++i) {
    const std::size_t entry = 6 + 16 * i;
    file[entry] = file[entry + 1] = sizes[i];
    Write16(file, entry + 4, 1);
    Write16(file, entry + 6, 32);
    Write32(file, entry + 8, static_cast<std::uint32_t>(images[i]->size()));
    // Each image's offset is the file size before that image is appended, so the bitmap lands at
    // 38 and the PNG at 38 + 1128 = 1166.
    Write32(file, entry + 12, static_cast<std::uint32_t>(file.size()));
    file.insert(file.end(), images[i]->begin(), images[i]->end());
  }
  return file;
}

struct IdentityCase {
  const char* name;
  std::vector<std::string> setup;  // UTF-8 lines of section SETUP after its header
  std::string options;             // UTF-8
  // Expected, UTF-8.
  const char* company;
  const char* product;
  const char* description;
  const char* version;
  std::array<std::uint16_t, 4> numbers;
};

TEST(UpdaterIdentity, VersionFromTheManifestOrTheOptionsAndEverythingElseAsTheStub) {
  const Bytes stub = ReadFileBytes(StubPath());
  if (stub.empty()) GTEST_SKIP() << "no Windows build at " << StubPath();
  ResourceNode stubTree;
  ASSERT_TRUE(ReadTree(stub, &stubTree));
  // These lines follow each case's own SETUP lines: they complete SETUP and add an UPDATE section
  // whose one entry names the A.DAT member.
  const std::vector<std::string> identityCommon = {"GameClass=SohyouWindow", "GameDir=SOHYOU",
                                                   "[UPDATE]", "UpdateFile00=A.DAT"};
  // Without UpdaterTitle, the description is the title, a fixed suffix and the version, so an
  // empty version leaves a trailing blank; the numbers take up to four leading numeric parts, so
  // 2.10b gives 2, 10, 0, 0 and 1.2.3.4.5 gives 1, 2, 3, 4.
  const IdentityCase cases[] = {
      {"the manifest's values",
       {"CompanyName=ソ表工房", "GameTitle=ソ表クエスト", "UpdaterVersion=2.10b"},
       "",
       "ソ表工房", "ソ表クエスト", "ソ表クエスト アップデータ 2.10b", "2.10b", {2, 10, 0, 0}},
      {"UpdaterTitle is the caption",
       {"CompanyName=N", "GameTitle=G", "UpdaterVersion=1.2.3.4.5", "UpdaterTitle=更新 100%"},
       "",
       "N", "G", "更新 100%", "1.2.3.4.5", {1, 2, 3, 4}},
      {"no version: the caption keeps its blank",
       {"CompanyName=N", "GameTitle=表"}, "", "N", "表", "表 アップデータ ", "", {0, 0, 0, 0}},
      {"options replace each field",
       {"CompanyName=N", "GameTitle=G", "UpdaterVersion=1.01"},
       "--company 'ノルヴァーレ' --product '星の丘' --description '星の丘 更新' --version 3.4.5.65535",
       "ノルヴァーレ", "星の丘", "星の丘 更新", "3.4.5.65535", {3, 4, 5, 65535}},
  };
  for (const IdentityCase& c : cases) {
    SCOPED_TRACE(c.name);
    ScratchDir scratch("qwidentity-test");
    // The manifest is CRLF text; only the case's own lines go through code page 932, since the
    // common lines are ASCII.
    std::string manifest = "[SETUP]\r\n";
    for (const std::string& line : c.setup) manifest += ToCp932(line) + "\r\n";
    for (const std::string& line : identityCommon) manifest += line + "\r\n";
    Bytes package;
    std::string error;
    ASSERT_TRUE(BuildPackage({{"UPDATE.INI", Bytes(manifest.begin(), manifest.end()), kMemberTime},
                              {"A.DAT", Bytes{'a'}, kMemberTime}},
                             false, &package, &error))
        << error;
    WriteFileBytes(scratch / "update.qw", package);
    const ToolRun run = RunQwpack("make-updater " + Quote(StubPath()) + " " +
                                  Quote(scratch / "update.qw") + " " + Quote(scratch / "OUT.exe") +
                                  " " + c.options);
    // Status 0 is success; the refusals below expect 2.
    ASSERT_EQ(0, run.status) << run.output;
    ResourceNode made;
    ASSERT_TRUE(ReadTree(ReadFileBytes(scratch / "OUT.exe"), &made));
    // Type 16, name 1 holds the version resource, and its single language leaf is expected to have
    // id 1041.
    ResourceNode* version = Leaf(made, 16, 1);
    ASSERT_NE(nullptr, version);
    EXPECT_EQ(1041, version->id);
    VersionBlock block;
    ASSERT_TRUE(DecodeVersionBlock(version->data, &block));
    EXPECT_TRUE(ToUtf16(c.company) == FindVersionString(block, u"CompanyName"));
    EXPECT_TRUE(ToUtf16(c.product) == FindVersionString(block, u"ProductName"));
    EXPECT_TRUE(ToUtf16(c.description) == FindVersionString(block, u"FileDescription"));
    EXPECT_TRUE(ToUtf16(c.version) == FindVersionString(block, u"FileVersion"));
    EXPECT_TRUE(ToUtf16(c.version) == FindVersionString(block, u"ProductVersion"));
    EXPECT_TRUE(u"UPDATE.exe" == FindVersionString(block, u"OriginalFilename"));
    EXPECT_TRUE(u"UPDATE" == FindVersionString(block, u"InternalName"));
    // The fixed part of the block is 52 bytes: the file version's high and low words are at
    // offsets 8 and 12, and the product version's are at 16 and 20, each holding two 16-bit parts
    // with the first in the upper half.
    ASSERT_EQ(52u, block.value.size());
    std::uint32_t fileMs = 0, fileLs = 0, productMs = 0, productLs = 0;
    Read32(block.value, 8, &fileMs);
    Read32(block.value, 12, &fileLs);
    Read32(block.value, 16, &productMs);
    Read32(block.value, 20, &productLs);
    // For 3.4.5.65535, fileMs is 3 << 16 | 4 = 0x00030004 and fileLs is 0x0005FFFF.
    EXPECT_EQ(std::uint32_t{c.numbers[0]} << 16 | c.numbers[1], fileMs);
    EXPECT_EQ(std::uint32_t{c.numbers[2]} << 16 | c.numbers[3], fileLs);
    EXPECT_EQ(fileMs, productMs);
    EXPECT_EQ(fileLs, productLs);

    std::vector<std::pair<std::string, Bytes>> stubLeaves, madeLeaves;
    // Leaving out type 16 and the named package type means every resource make-updater must not
    // touch has to match the stub in key, order and bytes.
    CollectLeaves(stubTree, "", {16}, &stubLeaves);
    CollectLeaves(made, "", {16}, &madeLeaves);
    EXPECT_TRUE(stubLeaves == madeLeaves) << "dialogs and manifest byte for byte";
    EXPECT_EQ(nullptr, FindResourceChild(made, 14)) << "no icon without --icon";
  }
}

// The built stub describes the demo: an updater made from it for the demo's UPDATE.INI without
// options carries the stub's version resource byte for byte.
TEST(UpdaterIdentity, TheStubDescribesTheDemoUpdate) {
  // The demo's other files go into the package as members too; only UPDATE.INI feeds the version
  // resource.
  const Bytes stub = ReadFileBytes(StubPath());
  if (stub.empty()) GTEST_SKIP() << "no Windows build at " << StubPath();
  ScratchDir scratch("qwidentity-test");
  const Bytes manifest = ReadFileBytes(QW_SOURCE_DIR "/res/demo-update/UPDATE.INI");
  ASSERT_FALSE(manifest.empty());
  Bytes package;
  std::string error;
  std::vector<PackageMemberInput> members = {{"UPDATE.INI", manifest, kMemberTime}};
  for (const char* name : {"AGREE.TXT", "README.TXT", "SCENARIO.DAT"}) {
    members.push_back({name, ReadFileBytes(std::string(QW_SOURCE_DIR "/res/demo-update/") + name),
                       kMemberTime});
  }
  ASSERT_TRUE(BuildPackage(members, false, &package, &error));
  WriteFileBytes(scratch / "demo.qw", package);
  const ToolRun run = RunQwpack("make-updater " + Quote(StubPath()) + " " +
                                Quote(scratch / "demo.qw") + " " + Quote(scratch / "OUT.exe"));
  ASSERT_EQ(0, run.status) << run.output;
  ResourceNode stubTree, made;
  ASSERT_TRUE(ReadTree(stub, &stubTree));
  ASSERT_TRUE(ReadTree(ReadFileBytes(scratch / "OUT.exe"), &made));
  ResourceNode* stubVersion = Leaf(stubTree, 16, 1);
  ResourceNode* madeVersion = Leaf(made, 16, 1);
  ASSERT_NE(nullptr, stubVersion) << "the built UPDATE.exe has no version resource";
  ASSERT_NE(nullptr, madeVersion);
  EXPECT_EQ(1041, stubVersion->id);
  // Equal bytes show that, without options, the version made from the demo's UPDATE.INI is exactly
  // what the stub already carries.
  EXPECT_TRUE(stubVersion->data == madeVersion->data);
  VersionBlock block;
  ASSERT_TRUE(DecodeVersionBlock(stubVersion->data, &block));
  EXPECT_TRUE(u"UPDATE.exe" == FindVersionString(block, u"OriginalFilename"));
}

TEST(UpdaterIdentity, IconFromAnIcoFileAndRefusalsWithoutOutput) {
  const std::string stubPath = StubPath();
  if (ReadFileBytes(stubPath).empty()) GTEST_SKIP() << "no Windows build at " << stubPath;
  ScratchDir scratch("qwidentity-test");
  // Every line is ASCII, so this manifest needs no code page conversion.
  const std::string manifest =
      "[SETUP]\r\nCompanyName=N\r\nGameTitle=G\r\nGameClass=C\r\nGameDir=D\r\n"
      "[UPDATE]\r\nUpdateFile00=A.DAT\r\n";
  Bytes package;
  std::string error;
  ASSERT_TRUE(BuildPackage({{"UPDATE.INI", Bytes(manifest.begin(), manifest.end()), kMemberTime},
                            {"A.DAT", Bytes{'a'}, kMemberTime}},
                           false, &package, &error));
  WriteFileBytes(scratch / "update.qw", package);
  const Bytes icon = MakeIconFile();
  WriteFileBytes(scratch / "game.ico", icon);
  // Each run appends its options to this shared command, which always writes OUT.exe.
  const std::string common = "make-updater " + Quote(stubPath) + " " +
                             Quote(scratch / "update.qw") + " " + Quote(scratch / "OUT.exe");

  const ToolRun made = RunQwpack(common + " --icon " + Quote(scratch / "game.ico"));
  ASSERT_EQ(0, made.status) << made.output;
  ResourceNode tree;
  ASSERT_TRUE(ReadTree(ReadFileBytes(scratch / "OUT.exe"), &tree));
  ResourceNode* group = Leaf(tree, 14, 1);
  ASSERT_NE(nullptr, group);
  EXPECT_EQ(1041, group->id);
  // A group icon is the .ico file's 6-byte header and then a 14-byte entry per image: the first 12
  // bytes of the 16-byte file entry, with a 16-bit resource id in place of the file offset.
  ASSERT_EQ(6u + 2 * 14, group->data.size());
  EXPECT_TRUE(Bytes(icon.begin(), icon.begin() + 6) ==
              Bytes(group->data.begin(), group->data.begin() + 6));
  for (std::uint16_t i = 0; i < 2; ++i) {
    SCOPED_TRACE(i);
    const std::size_t fileEntry = 6 + 16 * i, groupEntry = 6 + 14 * i;
    EXPECT_TRUE(Bytes(icon.begin() + fileEntry, icon.begin() + fileEntry + 12) ==
                Bytes(group->data.begin() + groupEntry, group->data.begin() + groupEntry + 12));
    std::uint16_t id = 0;
    Read16(group->data, groupEntry + 12, &id);
    // The id in the group entry must lead to a type 3 resource whose bytes are exactly the image's
    // bytes at its offset in the file.
    ResourceNode* image = Leaf(tree, 3, id);
    ASSERT_NE(nullptr, image);
    std::uint32_t size = 0, offset = 0;
    Read32(icon, fileEntry + 8, &size);
    Read32(icon, fileEntry + 12, &offset);
    EXPECT_TRUE(Bytes(icon.begin() + offset, icon.begin() + offset + size) == image->data);
  }

  // Cut to 40 bytes, the header and directory survive but point at images past the end.
  Bytes cut = icon;
  cut.resize(40);
  WriteFileBytes(scratch / "cut.ico", cut);
  WriteFileBytes(scratch / "text.ico", Bytes{'n', 'o', 't', ' ', 'a', 'n', ' ', 'i', 'c', 'o', 'n'});
  // 1.2.3.4.5 is refused as an option, although the same text in a manifest was accepted above;
  // 65536 does not fit a 16-bit part.
  const struct {
    std::string options;
    const char* message;
  } refusals[] = {
      {"--icon " + Quote(scratch / "text.ico"), "not an icon file"},
      {"--icon " + Quote(scratch / "cut.ico"), "not an icon file"},
      {"--icon " + Quote(scratch / "absent.ico"), "absent.ico"},
      {"--version 1.x", "not a version"},
      {"--version 1.2.3.4.5", "not a version"},
      {"--version 65536", "not a version"},
  };
  for (const auto& refusal : refusals) {
    SCOPED_TRACE(refusal.options);
    // OUT.exe is removed before each run, so the stat check below sees only what this run wrote.
    std::remove((scratch / "OUT.exe").c_str());
    const ToolRun run = RunQwpack(common + " " + refusal.options);
    EXPECT_EQ(2, run.status) << run.output;
    EXPECT_NE(std::string::npos, run.output.find(refusal.message)) << run.output;
    // A refusal prints exactly one line, and that line must name the problem.
    EXPECT_EQ(1, std::count(run.output.begin(), run.output.end(), '\n')) << run.output;
    struct stat status;
    EXPECT_NE(0, stat((scratch / "OUT.exe").c_str(), &status)) << "no output";
  }
}

}  // namespace
