// qwpack: the studio tool that checks update manifests, previews updates, makes, lists and
// unpacks update packages and raw packed streams, and makes updaters that carry a package.
#include <cstdio>
#include <string>

#include "tools/qwpack/studio_commands.h"

namespace {

// The order here is the order of the help listing, and main matches the first argument against
// these names in turn.
const CommandDefinition* const kCommands[] = {
    &kCheckCommand, &kPlanCommand,    &kCreateCommand, &kMakeUpdaterCommand,
    &kListCommand,  &kExtractCommand, &kEncodeCommand, &kDecodeCommand,
};

void PrintHelp(std::FILE* out) {
  std::fputs("qwpack: makes and reads the update packages that UPDATE.exe carries.\n\n", out);
  for (const CommandDefinition* command : kCommands) {
    // The first seven characters of each usage line are skipped, and the command's summary follows
    // on its own lines.
    std::fprintf(out, "  %s\n%s", UsageLine(*command).c_str() + 7, command->summary);
  }
  std::fputs(
      "\nEvery command explains itself with --help (qwpack COMMAND --help). PKG may be a package\n"
      "or an updater made by make-updater. Outputs are written beside their target and renamed\n"
      "into place: a failure leaves nothing. Names and texts from packages and manifests (code\n"
      "page 932) are shown in the terminal's encoding.\n",
      out);
  std::fputs(kExitStatusHelp, out);
}

}  // namespace

int main(int argc, char** argv) {
  if (argc < 2) {
    PrintHelp(stderr);
    // With no command given, the help goes to stderr as a failure; when it is asked for, it goes
    // to stdout with kDone.
    return kBadInput;
  }
  const std::string name = argv[1];
  if (name == "--help" || name == "-h" || name == "help") {
    PrintHelp(stdout);
    return kDone;
  }
  for (const CommandDefinition* definition : kCommands) {
    if (name != definition->name) continue;
    ParsedCommand command;
    const int status = ParseCommand(*definition, argc, argv, 2, &command);
    // ParseCommand returns zero or more when it has already decided the outcome; only a negative
    // status runs the command.
    return status >= 0 ? status : definition->run(command);
  }
  // Reaching here means no table entry matched the name.
  std::fprintf(stderr, "qwpack: unknown command %s (qwpack --help lists them)\n", argv[1]);
  return kBadInput;
}
