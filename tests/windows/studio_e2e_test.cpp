// The studio commands of the real qwpack.exe (QW_QWPACK_EXE) against the real built UPDATE.exe:
// an updater made by make-updater loads, keeps every resource but its package, and runs a full
// update under Wine; plan predicts what that updater then does to each file.
#include <gtest/gtest.h>
#include <windows.h>

#include <cstdint>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "res/resource.h"
#include "tests/support/installed_game.h"
#include "tests/support/plan_output.h"
#include "tests/support/profile_files.h"
#include "tests/support/program_run.h"
#include "tests/support/test_files.h"
#include "tests/support/test_updater.h"
#include "tests/support/updater_process.h"
#include "tests/support/updater_texts.h"
#include "tools/packer/package_writer.h"
#include "win32/handles.h"

namespace {

// Every package member is stamped with this FILETIME value, so a target whose last-write time
// equals it afterwards was written from the package.
constexpr std::uint64_t kMemberTime = 134405892000000000;         // 2026-12-01 09:00 UTC
constexpr std::uint64_t kOlderTime = kMemberTime - 864000000000;  // one day earlier
// Same step as kOlderTime: 864000000000 ticks of 100 ns is 86400 s times 10,000,000, so a file
// stamped with this value is newer than every member.
constexpr std::uint64_t kNewerTime = kMemberTime + 864000000000;

// Every qwpack run starts the tool through this path, placed in quotes at the head of the command
// line.
std::string QwpackPath() { return ToWindowsPath(QW_QWPACK_EXE); }

// ---- Running qwpack.exe

using ToolRun = ProgramRun;

// Arguments go in as given, so callers quote each path with Quote; the tool's output is collected
// through qwpack-output.txt in the work folder and comes back in the ToolRun.
ToolRun RunQwpack(const ScratchFolder& work, const std::string& arguments) {
  return RunProgram("\"" + QwpackPath() + "\" " + arguments, work.Join("qwpack-output.txt"));
}

// Keeps a path with spaces as one argument; quotes inside the path are not escaped.
std::string Quote(const std::string& path) { return "\"" + path + "\""; }

// Makes scratch\run\UPDATE.exe from the built updater and scratch\update.qw with make-updater,
// and starts it with scratch\temp as its temp folder.
::testing::AssertionResult StartMadeUpdater(const ScratchFolder& scratch, UpdaterProcess* run) {
  // Both folders must exist before the run: run receives the made executable, and temp is handed
  // to the updater below as its temp folder.
  if (!MakeFolder(scratch.Join("run")) || !MakeFolder(scratch.Join("temp"))) {
    return ::testing::AssertionFailure() << "cannot make the run and temp folders";
  }
  const std::string exe = scratch.Join("run\\UPDATE.exe");
  const ToolRun made =
      RunQwpack(scratch, "make-updater " + Quote(BuiltUpdaterPath()) + " " +
                             Quote(scratch.Join("update.qw")) + " " + Quote(exe));
  // On a nonzero exit there is no updater to start, so the tool's own output becomes the failure
  // message.
  if (made.exitCode != 0) {
    return ::testing::AssertionFailure() << "make-updater exited " << made.exitCode << ": "
                                         << made.output;
  }
  // Pointing tempFolder at scratch\temp keeps what the updater writes to its temp folder inside
  // the scratch folder.
  RunOptions options;
  options.tempFolder = scratch.Join("temp");
  if (!run->Start(exe, options)) return ::testing::AssertionFailure() << "cannot start " << exe;
  return ::testing::AssertionSuccess();
}

// ---- Resources of an image

using ResourceMap = std::map<std::string, std::vector<std::uint8_t>>;  // "type/name/language"

// Types and names are integer IDs or strings: ID 16 becomes "#16", while a string type such as
// UPDATE stays as its text, which gives keys like "UPDATE/#102/" followed by the language number.
std::string KeyPart(LPCSTR key) {
  return IS_INTRESOURCE(key) ? "#" + std::to_string(reinterpret_cast<ULONG_PTR>(key)) : key;
}

// The three callbacks share this through their LONG_PTR context: OnType sets type, OnName sets
// name, and OnLanguage joins both into the key. The key is right only because the enumeration
// visits types, then names, then languages in nested order.
struct ResourceWalk {
  ResourceMap* resources;
  std::string type;
  std::string name;
};

// Stores each language's copy under "type/name/language".
BOOL CALLBACK OnLanguage(HMODULE module, LPCSTR type, LPCSTR name, WORD language,
                         LONG_PTR context) {
  ResourceWalk* walk = reinterpret_cast<ResourceWalk*>(context);
  HRSRC found = FindResourceExA(module, type, name, language);
  HGLOBAL loaded = found ? LoadResource(module, found) : nullptr;
  const auto* data = loaded ? static_cast<const std::uint8_t*>(LockResource(loaded)) : nullptr;
  // operator[] creates the entry before data is checked, so a copy that fails to load still counts
  // in size comparisons, with empty bytes.
  std::vector<std::uint8_t>& bytes =
      (*walk->resources)[walk->type + "/" + walk->name + "/" + std::to_string(language)];
  // The bytes are copied out because the module is freed when ReadResources returns.
  if (data != nullptr) bytes.assign(data, data + SizeofResource(module, found));
  // Returning TRUE keeps the walk going over every language.
  return TRUE;
}

BOOL CALLBACK OnName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR context) {
  reinterpret_cast<ResourceWalk*>(context)->name = KeyPart(name);
  // Because of "|| TRUE", a failed language walk for one name does not stop the walk over the
  // remaining names.
  return EnumResourceLanguagesA(module, type, name, &OnLanguage, context) || TRUE;
}

BOOL CALLBACK OnType(HMODULE module, LPSTR type, LONG_PTR context) {
  reinterpret_cast<ResourceWalk*>(context)->type = KeyPart(type);
  // The same reasoning applies one level up: the walk over types continues whatever happens inside
  // one type.
  return EnumResourceNamesA(module, type, &OnName, context) || TRUE;
}

// Every resource of the image file, loaded as a data file; false when it does not load.
bool ReadResources(const std::string& path, ResourceMap* resources) {
  // LOAD_LIBRARY_AS_DATAFILE maps the file for resource access without running it; UniqueLibrary
  // frees it on return.
  UniqueLibrary module(LoadLibraryExA(path.c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE));
  if (!module) return false;
  ResourceWalk walk{resources, {}, {}};
  // The enumeration's result is ignored, so an image that has no resources gives an empty map and
  // still returns true.
  EnumResourceTypesA(module.get(), &OnType, reinterpret_cast<LONG_PTR>(&walk));
  return true;
}

// Matches the package resource, type UPDATE with ID 102, in every language.
bool IsPackageKey(const std::string& key) { return key.compare(0, 11, "UPDATE/#102") == 0; }

// ---- Packages

struct Member {
  std::string name;
  std::string text;
};

// UPDATE.INI goes first, followed by the members in the order given, all stamped with kMemberTime.
std::vector<std::uint8_t> Package(const std::string& manifest, const std::vector<Member>& members) {
  std::vector<PackageMemberInput> inputs = {{"UPDATE.INI", ToBytes(manifest), kMemberTime, true}};
  for (const Member& member : members)
    inputs.push_back({member.name, ToBytes(member.text), kMemberTime});
  return BuildTestPackage(inputs, true);
}

// ---- make-updater

TEST(StudioMakeUpdater, MadeUpdaterLoadsAndKeepsEveryResourceButThePackageAndVersion) {
  ScratchFolder work("qwstudio");
  ManifestFile manifest;
  manifest.update.Set("UpdateFile00", "A.DAT");
  // The second package's member is 300000 bytes against 5, so swapping one package for the other
  // makes the resource grow in one step and shrink in the next.
  const std::vector<std::uint8_t> first = Package(manifest.Text(), {{"A.DAT", "first"}});
  const std::vector<std::uint8_t> second =
      Package(manifest.Text(), {{"A.DAT", std::string(300000, 's')}});
  ASSERT_TRUE(WriteBytes(work.Join("first.qw"), first));
  ASSERT_TRUE(WriteBytes(work.Join("second.qw"), second));

  // The plain stub's resources are the reference: every made updater must have exactly this set of
  // keys.
  ResourceMap stubResources;
  ASSERT_TRUE(ReadResources(BuiltUpdaterPath(), &stubResources));
  // The second run makes an updater from a made one: its resources are the last section then.
  struct Step {
    std::string stub;
    const char* package;
    const std::vector<std::uint8_t>* bytes;
    const char* out;
  };
  // Each step after the first uses the previous output as its stub: FIRST to SECOND swaps a small
  // package for a large one, and SECOND to THIRD shrinks it back.
  const Step steps[] = {{BuiltUpdaterPath(), "first.qw", &first, "FIRST.exe"},
                        {work.Join("FIRST.exe"), "second.qw", &second, "SECOND.exe"},
                        {work.Join("SECOND.exe"), "first.qw", &first, "THIRD.exe"}};
  for (std::size_t i = 0; i < sizeof steps / sizeof steps[0]; ++i) {
    const Step& step = steps[i];
    const std::string out = work.Join(step.out);
    const ToolRun run = RunQwpack(work, "make-updater " + Quote(step.stub) + " " +
                                            Quote(work.Join(step.package)) + " " + Quote(out));
    ASSERT_EQ(0u, run.exitCode) << "step " << i << ": " << run.output;

    ResourceMap made;
    ASSERT_TRUE(ReadResources(out, &made)) << "step " << i;
    // An equal count, together with the find below, means the same keys: nothing was dropped and
    // nothing was added.
    ASSERT_EQ(stubResources.size(), made.size()) << "step " << i;
    for (const auto& resource : stubResources) {
      const auto found = made.find(resource.first);
      ASSERT_NE(made.end(), found) << "step " << i << ": " << resource.first;
      if (IsPackageKey(resource.first)) {
        // The package resource must hold the step's package bytes exactly.
        EXPECT_TRUE(found->second == *step.bytes) << "step " << i << ": the new package";
      } else if (resource.first.compare(0, 4, "#16/") == 0) {
        // The version information describes the package's own manifest (release_e2e_test).
        EXPECT_FALSE(found->second.empty()) << "step " << i << ": " << resource.first;
      } else {
        // Every other resource must match the stub's bytes exactly.
        EXPECT_TRUE(found->second == resource.second) << "step " << i << ": " << resource.first;
      }
    }
    // The loader maps it as an image, and a process starts from it.
    UniqueLibrary image(LoadLibraryExA(out.c_str(), nullptr, DONT_RESOLVE_DLL_REFERENCES));
    // DONT_RESOLVE_DLL_REFERENCES maps the file as an image, so headers and section layout are
    // checked without loading imports.
    EXPECT_TRUE(image) << "step " << i << ": error " << GetLastError();
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // CREATE_SUSPENDED makes the loader accept the image, yet none of the updater's code runs
    // before it is terminated.
    ASSERT_TRUE(CreateProcessA(out.c_str(), nullptr, nullptr, nullptr, FALSE, CREATE_SUSPENDED,
                               nullptr, work.path().c_str(), &startup, &process))
        << "step " << i << ": error " << GetLastError();
    TerminateProcess(process.hProcess, 0);
    // Waits up to 10 seconds for the process to end before its handles are closed.
    WaitForSingleObject(process.hProcess, 10000);
    CloseHandle(process.hThread);
    CloseHandle(process.hProcess);
  }
  // Rewriting a made updater in place does not grow it by the old package, and the same stub
  // and package give the same bytes every time.
  const ToolRun again =
      RunQwpack(work, "make-updater " + Quote(BuiltUpdaterPath()) + " " +
                          Quote(work.Join("first.qw")) + " " + Quote(work.Join("AGAIN.exe")));
  ASSERT_EQ(0u, again.exitCode) << again.output;
  std::vector<std::uint8_t> firstImage, thirdImage, againImage;
  ASSERT_TRUE(ReadBytes(work.Join("FIRST.exe"), &firstImage));
  ASSERT_TRUE(ReadBytes(work.Join("THIRD.exe"), &thirdImage));
  ASSERT_TRUE(ReadBytes(work.Join("AGAIN.exe"), &againImage));
  // FIRST and THIRD carry the same package, but THIRD went through a larger one, so equal sizes
  // show that no bytes of the old package are left behind.
  EXPECT_EQ(firstImage.size(), thirdImage.size());
  // AGAIN is made like FIRST, from the same stub and package, and must be identical, so the output
  // is deterministic.
  EXPECT_TRUE(firstImage == againImage);

  // Every command reads the package out of a made updater.
  ASSERT_TRUE(WriteText(work.Join("UPDATE.INI"), manifest.Text()));
  const ToolRun listed = RunQwpack(work, "list " + Quote(work.Join("SECOND.exe")));
  EXPECT_EQ(0u, listed.exitCode) << listed.output;
  // The leading "\n" anchors the row at the start of a line: name, flags and the size of SECOND's
  // 300000-byte member, separated by tabs.
  EXPECT_NE(std::string::npos, listed.output.find("\nA.DAT\tflags=0x00000001\tsize=300000\t"))
      << listed.output;
  // The lower-case "a.dat" still finds A.DAT, so extract matches member names without regard to
  // case.
  const ToolRun extracted = RunQwpack(work, "extract " + Quote(work.Join("SECOND.exe")) +
                                                " a.dat " + Quote(work.Join("A.OUT")));
  EXPECT_EQ(0u, extracted.exitCode) << extracted.output;
  std::vector<std::uint8_t> member;
  ASSERT_TRUE(ReadBytes(work.Join("A.OUT"), &member));
  EXPECT_TRUE(member == ToBytes(std::string(300000, 's')));
  // check reads the package from inside the made THIRD.exe and finds it consistent with the
  // manifest.
  const ToolRun checked = RunQwpack(work, "check " + Quote(work.Join("UPDATE.INI")) +
                                              " --package " + Quote(work.Join("THIRD.exe")));
  EXPECT_EQ(0u, checked.exitCode) << checked.output;
}

// A package whose manifest names a member it lacks: no updater, status 1, the reason; with
// --force the updater is made, and carries the package.
TEST(StudioMakeUpdater, RefusesABrokenUpdateUnlessForced) {
  ScratchFolder work("qwstudio");
  ManifestFile manifest;
  // The manifest names two members while the package holds only A.DAT, so UpdateFile01 cannot be
  // satisfied.
  manifest.update.Set("UpdateFile00", "A.DAT").Set("UpdateFile01", "DATA\\MISSING.DAT");
  ASSERT_TRUE(
      WriteBytes(work.Join("broken.qw"), Package(manifest.Text(), {{"A.DAT", "a"}})));
  const std::string out = work.Join("OUT.exe");
  const std::string make = "make-updater " + Quote(BuiltUpdaterPath()) + " " +
                           Quote(work.Join("broken.qw")) + " " + Quote(out);
  const ToolRun refused = RunQwpack(work, make);
  EXPECT_EQ(1u, refused.exitCode) << refused.output;
  EXPECT_NE(std::string::npos,
            refused.output.find("[UPDATE] UpdateFile01: names member MISSING.DAT, which the "
                                "package lacks"))
      << refused.output;
  // A refusal leaves no output file at all, not even a partial one.
  EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(out));
  // The same command with --force succeeds, but the problem is still reported, now as a warning.
  const ToolRun forced = RunQwpack(work, make + " --force");
  EXPECT_EQ(0u, forced.exitCode) << forced.output;
  EXPECT_NE(std::string::npos, forced.output.find("warning: [UPDATE] UpdateFile01"))
      << forced.output;
  ResourceMap made;
  ASSERT_TRUE(ReadResources(out, &made));
  std::vector<std::uint8_t> broken;
  ASSERT_TRUE(ReadBytes(work.Join("broken.qw"), &broken));
  std::size_t carried = 0;
  for (const auto& resource : made) {
    // Counts the language copies that carry broken.qw exactly; exactly one must do so.
    if (IsPackageKey(resource.first)) carried += resource.second == broken ? 1 : 0;
  }
  EXPECT_EQ(1u, carried);
}

TEST(StudioMakeUpdater, RefusesExecutablesThatAreNoUpdaterAndLeavesNoOutput) {
  ScratchFolder work("qwstudio");
  ManifestFile manifest;
  manifest.update.Set("UpdateFile00", "A.DAT");
  ASSERT_TRUE(
      WriteBytes(work.Join("update.qw"), Package(manifest.Text(), {{"A.DAT", "a"}})));
  char self[MAX_PATH] = {};
  // The running test executable is a real Windows image without an UPDATE/102 resource.
  GetModuleFileNameA(nullptr, self, sizeof self);
  // The real stub cut behind its section table: its sections' bytes lie outside the file.
  std::vector<std::uint8_t> stub;
  ASSERT_TRUE(ReadBytes(BuiltUpdaterPath(), &stub));
  stub.resize(1024);
  ASSERT_TRUE(WriteBytes(work.Join("cut.exe"), stub));
  struct RefusalCase {
    std::string stub;
    const char* message;
  };
  // Each stub pairs with the message that make-updater must print; the package itself is used as a
  // stub because it is no executable.
  const RefusalCase cases[] = {
      {QwpackPath(), "the executable has no resource section"},  // no resources at all
      {self, "not an updater: the executable has no UPDATE/102 resource"},
      {work.Join("update.qw"), "not a Windows executable"},
      {work.Join("cut.exe"), "the executable's headers are damaged"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const std::string out = work.Join("OUT.exe");
    const ToolRun run = RunQwpack(work, "make-updater " + Quote(cases[i].stub) + " " +
                                            Quote(work.Join("update.qw")) + " " + Quote(out));
    EXPECT_EQ(2u, run.exitCode) << "case " << i << ": " << run.output;  // unreadable input
    EXPECT_NE(std::string::npos, run.output.find(cases[i].message))
        << "case " << i << ": " << run.output;
    // Every case writes to the same OUT.exe, so a file left over by one case would also show up in
    // the next.
    EXPECT_EQ(INVALID_FILE_ATTRIBUTES, Attributes(out)) << "case " << i;
  }
}

// ---- A full update from a made updater, and the plan for it

// What a path holds: nothing, a folder, or a file with its text and time.
struct PathState {
  // For a missing path or a folder, text stays empty and time stays 0, so equality then rests on
  // the attributes alone.
  DWORD attributes;
  std::string text;
  std::uint64_t time;
  bool operator==(const PathState& other) const {
    return attributes == other.attributes && text == other.text && time == other.time;
  }
};

PathState StateOf(const std::string& path) {
  PathState state{Attributes(path), {}, 0};
  if (state.attributes != INVALID_FILE_ATTRIBUTES &&
      !(state.attributes & FILE_ATTRIBUTE_DIRECTORY)) {
    std::vector<std::uint8_t> bytes;
    // A failed read leaves text empty, which compares as an empty file.
    ReadBytes(path, &bytes);
    state.text.assign(bytes.begin(), bytes.end());
    state.time = LastWriteTime(path);
  }
  return state;
}

// How a target is prepared before the run: absent, stamped older or newer than kMemberTime, or a
// folder in its place.
enum class Before { missing, older, newer, folder };

struct EntryCase {
  const char* value;   // UpdateFileXX
  const char* target;  // below DATA in the install folder, or "save:" below DATA in the save folder
  Before before;
};

struct PlanScenario {
  const char* company;
  std::vector<EntryCase> entries;
  bool completes;  // the update reaches its completion page
  bool overwriteOnly = false;  // OverwriteOnly=1: every entry only over an existing file
};

// In the second scenario a folder stands where BLOCKED.DAT must go, so the update stops there and
// AFTER.DAT is never reached; the third turns on OverwriteOnly.
const PlanScenario kPlanScenarios[] = {
    {"QWS-PlanComplete",
     {{"PLAIN.DAT", "PLAIN.DAT", Before::newer},
      {"u,OLDER.DAT", "OLDER.DAT", Before::older},
      {"u,NEWER.DAT", "NEWER.DAT", Before::newer},
      {"u,FRESH.DAT", "FRESH.DAT", Before::missing},
      {"o,ABSENT.DAT", "ABSENT.DAT", Before::missing},
      {"o,THERE.DAT", "THERE.DAT", Before::older},
      {"o,FOLDER.DAT", "FOLDER.DAT", Before::folder},
      {"d,KEPT.SAV", "save:KEPT.SAV", Before::older},
      {"d,NEW.SAV", "save:NEW.SAV", Before::missing},
      {"2,OTHER.DAT", "OTHER.DAT", Before::older},
      {"1,u,MINE.DAT", "MINE.DAT", Before::older},
      {"u,OLDER.DAT", "OLDER.DAT", Before::older}},  // sees the file the second entry wrote
     true},
    {"QWS-PlanFails",
     {{"FIRST.DAT", "FIRST.DAT", Before::older},
      {"BLOCKED.DAT", "BLOCKED.DAT", Before::folder},
      {"AFTER.DAT", "AFTER.DAT", Before::older}},
     false},
    {"QWS-PlanOverwriteOnly",
     {{"MISSING.DAT", "MISSING.DAT", Before::missing},
      {"THERE.DAT", "THERE.DAT", Before::older},
      {"u,NEWER.DAT", "NEWER.DAT", Before::newer},
      {"d,NEW.SAV", "save:NEW.SAV", Before::missing},
      {"d,KEPT.SAV", "save:KEPT.SAV", Before::older},
      {"FOLDER.DAT", "FOLDER.DAT", Before::folder}},
     true,
     true},
};

// Takes the part after the last comma: for "1,u,MINE.DAT" the last comma is at index 3, so
// substr(4) gives "MINE.DAT", while "PLAIN.DAT" has no comma and stays whole.
std::string MemberName(const char* value) {
  const std::string text = value;
  return text.substr(text.find_last_of(',') == std::string::npos ? 0 : text.find_last_of(',') + 1);
}

TEST(StudioPlan, MatchesWhatTheMadeUpdaterThenDoes) {
  for (std::size_t s = 0; s < sizeof kPlanScenarios / sizeof kPlanScenarios[0]; ++s) {
    const PlanScenario& scenario = kPlanScenarios[s];
    // Each scenario gets its own scratch folder and company name, so registry values and files
    // from one scenario cannot affect another.
    ScratchFolder scratch("qwstudio");
    InstalledGame game(scenario.company, scratch.Join("Game"), scratch.Join("Save"));
    const std::string installData = JoinPath(game.installFolder(), "DATA");
    const std::string saveData = JoinPath(game.saveFolder(), "DATA");
    // Only the install DATA folder is made up front; the save DATA folder is made only when a save
    // target must already exist (see below).
    ASSERT_TRUE(MakeFolder(installData));
    ManifestFile manifest = game.Manifest();
    manifest.setup.Set("DataFolder", "DATA");
    if (scenario.overwriteOnly) manifest.update.Set("OverwriteOnly", "1");
    std::vector<Member> members;
    std::vector<std::string> targets;
    for (std::size_t i = 0; i < scenario.entries.size(); ++i) {
      const EntryCase& entry = scenario.entries[i];
      char key[16];
      // For example, i = 3 gives the key "UpdateFile03".
      wsprintfA(key, "UpdateFile%02u", static_cast<unsigned>(i));
      manifest.update.Set(key, entry.value);
      const std::string name = MemberName(entry.value);
      bool packed = false;
      // A member named by two entries, such as OLDER.DAT, is packed only once.
      for (const Member& member : members) packed = packed || member.name == name;
      if (!packed) members.push_back({name, "new " + name});
      const std::string target = entry.target;
      // "save:KEPT.SAV" becomes saveData\KEPT.SAV, and every other target falls under installData.
      targets.push_back(target.compare(0, 5, "save:") == 0 ? JoinPath(saveData, target.substr(5))
                                                           : JoinPath(installData, target));
      if (entry.before == Before::folder) {
        ASSERT_TRUE(MakeFolder(targets.back())) << "scenario " << s << " entry " << i;
      } else if (entry.before != Before::missing &&
                 StateOf(targets.back()).attributes == INVALID_FILE_ATTRIBUTES) {
        if (target.compare(0, 5, "save:") == 0) MakeFolder(saveData);
        ASSERT_TRUE(WriteStamped(targets.back(), "old " + name,
                                 entry.before == Before::older ? kOlderTime : kNewerTime))
            << "scenario " << s << " entry " << i;
      }
    }
    const std::string manifestText = manifest.Text();
    // The same manifest text goes into UPDATE.INI and into the package, so check, plan and the
    // updater all read the same manifest.
    ASSERT_TRUE(WriteText(scratch.Join("UPDATE.INI"), manifestText));
    ASSERT_TRUE(WriteBytes(scratch.Join("update.qw"), Package(manifestText, members)));

    const ToolRun check = RunQwpack(scratch, "check " + Quote(scratch.Join("UPDATE.INI")) +
                                                 " --package " + Quote(scratch.Join("update.qw")));
    // check must pass even in the failing scenario, because the obstacle is in the installation
    // and not in the package.
    EXPECT_EQ(0u, check.exitCode) << "scenario " << s << ": " << check.output;
    const ToolRun plan = RunQwpack(scratch, "plan " + Quote(scratch.Join("UPDATE.INI")) +
                                                " --package " + Quote(scratch.Join("update.qw")) +
                                                " --inst " + Quote(game.installFolder()) + " --data " +
                                                Quote(game.saveFolder()) + " --mode 1");
    // 0: the update completes; 1: an entry fails.
    ASSERT_EQ(scenario.completes ? 0u : 1u, plan.exitCode) << "scenario " << s << ": "
                                                           << plan.output;
    // Rows are keyed by their UpdateFile key; field 2 is the outcome and field 3 the target path.
    const auto planned = PlanRows(plan.output);
    std::vector<PathState> before;
    // These states are taken after plan has run, so each outcome below is judged against the files
    // as they were just before the updater ran.
    for (const std::string& target : targets) before.push_back(StateOf(target));

    // The updater made by make-updater, run through the wizard like a player.
    UpdaterProcess run;
    ASSERT_TRUE(StartMadeUpdater(scratch, &run)) << "scenario " << s;
    ASSERT_TRUE(run.WaitForWizard()) << run.Describe();
    // The first Next leaves the welcome page, and the second, on the ready page, starts the
    // update.
    run.Click(IDC_NEXT);
    ASSERT_TRUE(run.WaitUntil([&] { return run.ControlText(IDC_INFO) == kReadyText; }, kReadyText));
    run.Click(IDC_NEXT);
    if (scenario.completes) {
      // A completed update must be ended with the 完了 button, after which the updater exits with 1;
      // a failed update exits with 0 without showing that page.
      ASSERT_TRUE(run.WaitUntil([&] { return run.ControlText(IDC_NEXT) == "完了"; }, "完了"))
          << run.Describe();
      run.Click(IDC_NEXT);
      EXPECT_EQ(1, run.WaitForExit()) << run.Describe();
    } else {
      EXPECT_EQ(0, run.WaitForExit()) << run.Describe();
    }

    bool sawFailure = false;
    for (std::size_t i = 0; i < targets.size(); ++i) {
      char key[16];
      wsprintfA(key, "UpdateFile%02u", static_cast<unsigned>(i));
      const auto line = planned.find(key);
      const PathState after = StateOf(targets[i]);
      const std::string where = "scenario " + std::to_string(s) + " " + key + "\n" + plan.output;
      if (line == planned.end()) {  // filtered out by another install mode
        EXPECT_TRUE(after == before[i]) << where;
        continue;
      }
      // The path that plan reports must be the one derived here from the entry.
      EXPECT_EQ(targets[i], line->second[3]) << where;
      const std::string& outcome = line->second[2];
      if (outcome == "written") {
        EXPECT_EQ("new " + MemberName(scenario.entries[i].value), after.text) << where;
        // Only a file that was written carries kMemberTime.
        EXPECT_EQ(kMemberTime, after.time) << where;
      } else if (outcome == "kept") {
        // The last-write time is not compared for kept files; only their text and attributes must
        // stay as they were.
        EXPECT_EQ(before[i].text, after.text) << where;
        EXPECT_EQ(before[i].attributes, after.attributes) << where;
      } else if (outcome == "passed-over" || outcome == "not-reached" || outcome == "fails") {
        // None of these outcomes may change the target.
        EXPECT_TRUE(after == before[i]) << where;
        sawFailure = sawFailure || outcome == "fails";
      } else {
        ADD_FAILURE() << "unknown outcome " << outcome << " " << where;
      }
    }
    // A scenario is expected to fail exactly when plan marks some entry as failing.
    EXPECT_EQ(!scenario.completes, sawFailure) << "scenario " << s << "\n" << plan.output;
  }
}

// ---- What check --setup and plan say the player sees of a broken installed SETUP.INI, against
// what the made updater then shows on that installation

// The first line of output that starts with prefix, without its line end; empty when none.
std::string LineStarting(const std::string& output, const std::string& prefix) {
  std::istringstream in(output);
  std::string line;
  while (std::getline(in, line)) {
    // Output may end its lines with CRLF, so the '\r' is dropped before the line is compared and
    // returned.
    if (!line.empty() && line.back() == '\r') line.pop_back();
    // A line shorter than prefix compares unequal, so a line holding only part of the prefix never
    // matches.
    if (line.compare(0, prefix.size(), prefix) == 0) return line;
  }
  return {};
}

TEST(StudioCheck, SaysWhatThePlayerSeesOfABrokenSetupIni) {
  struct BrokenSetup {
    const char* company;
    const char* key;
    const char* value;  // null: the key is left out
  };
  // Each case breaks one key in a different way: it is left out, given an out-of-range value, or
  // given too few fields.
  const BrokenSetup cases[] = {
      {"QWS-SetupSilent", "GameExe", nullptr},
      {"QWS-SetupSelects", "InstallSelects", "4"},
      {"QWS-SetupShortcut", "Shortcut0", "OnlyOneField"},
  };
  for (std::size_t i = 0; i < sizeof cases / sizeof cases[0]; ++i) {
    const BrokenSetup& c = cases[i];
    ScratchFolder scratch("qwstudio");
    InstalledGame game(c.company, scratch.Join("Game"), scratch.Join("Save"));
    ProfileSection setup = InstalledSetupSection();
    // The installed SETUP.INI and the manifest carry the same CompanyName, so the updater picks
    // this installation.
    setup.Set("CompanyName", c.company);
    if (c.value == nullptr) {
      setup.Remove(c.key);
    } else {
      setup.Set(c.key, c.value);
    }
    const std::string setupPath = JoinPath(game.installFolder(), "SETUP.INI");
    ASSERT_TRUE(WriteInstalledSetupIni(setupPath, setup)) << "case " << i;
    ManifestFile manifest;
    manifest.setup.Set("CompanyName", c.company);
    manifest.update.Set("UpdateFile00", "A.DAT");
    const std::string manifestText = manifest.Text();
    ASSERT_TRUE(WriteText(scratch.Join("UPDATE.INI"), manifestText));
    ASSERT_TRUE(WriteBytes(scratch.Join("update.qw"), Package(manifestText, {{"A.DAT", "a"}})));

    const ToolRun check = RunQwpack(scratch, "check " + Quote(scratch.Join("UPDATE.INI")) +
                                                 " --setup " + Quote(setupPath));
    // check --setup reports each broken key and exits with 1.
    EXPECT_EQ(1u, check.exitCode) << "case " << i << ": " << check.output;
    const std::string said = LineStarting(check.output, std::string("SETUP.INI [SETUP] ") + c.key);
    const ToolRun plan = RunQwpack(
        scratch, "plan " + Quote(scratch.Join("UPDATE.INI")) + " --package " +
                     Quote(scratch.Join("update.qw")) + " --inst " + Quote(game.installFolder()) +
                     " --data " + Quote(game.saveFolder()) + " --mode 1");
    EXPECT_EQ(1u, plan.exitCode) << "case " << i << ": " << plan.output;
    // plan also exits with 1 and reports the reason on a line starting "stop: installed SETUP.INI,
    // ".
    const std::string stop = LineStarting(plan.output, "stop: installed SETUP.INI, ");

    UpdaterProcess run;
    ASSERT_TRUE(StartMadeUpdater(scratch, &run)) << "case " << i;
    // The updater is expected to stop before any wizard appears, so no page is driven here; it
    // exits with 0.
    EXPECT_EQ(0, run.WaitForExit()) << "case " << i << ": " << run.Describe();

    // seen describes what the updater actually did, either ending silently or showing one box, and
    // both tools' texts must predict it word for word.
    std::string seen = "the updater ends without a message";
    if (!run.boxes().empty()) {
      EXPECT_EQ(1u, run.boxes().size()) << "case " << i << ": " << run.Describe();
      EXPECT_EQ("INSTCMMN", run.boxes()[0].caption) << "case " << i;
      seen = "the updater shows \"" + run.boxes()[0].text + "\" (caption INSTCMMN) and ends";
    }
    // For the GameExe case with no box, tail reads "GameExe: required key is missing or empty: the
    // updater ends without a message".
    const std::string tail = std::string(c.key) + ": " +
                             (c.value == nullptr ? "required key is missing or empty: "
                                                 : "value fails the updater's check: ") +
                             seen;
    EXPECT_EQ("SETUP.INI [SETUP] " + tail, said) << "case " << i << ": " << check.output;
    // plan's stop line must end with the same tail as check's line.
    EXPECT_EQ("stop: installed SETUP.INI, " + tail, stop) << "case " << i << ": " << plan.output;
  }
}

}  // namespace
