#pragma once
// The one command-line front of qwpack: each command declares its usage, its help text, its
// options and how many operands it takes; ParseCommand reads the arguments after the command's
// name against that declaration. Options may stand anywhere among the operands, as "--name
// VALUE" or "--name=VALUE"; "--" ends the options; "--help" (or "-h") asks for the help.
#include <cstddef>
#include <string>
#include <vector>

#include "tools/qwpack/exit_status.h"

struct OptionDefinition {
  const char* name;         // "--compress"
  const char* valueName;    // "NAME", or null for a flag
  bool repeatable = false;  // may be given more than once (each value is kept)
  bool required = false;    // must be given
};

class ParsedCommand;

struct CommandDefinition {
  const char* name;      // "create"
  const char* operands;  // "OUT MEMBER...": the usage line is formed from these and the options
  const char* summary;   // one line (or a few) for qwpack --help; ends in a newline
  const char* help;      // what the command does and its options; ends in a newline
  std::vector<OptionDefinition> options;
  int minOperands;
  int maxOperands;  // -1: no limit
  int (*run)(const ParsedCommand& command);
};

class ParsedCommand {
 public:
  const CommandDefinition& definition() const { return *definition_; }
  // As the C runtime hands them over: file names in the form the platform opens them.
  const std::vector<std::string>& operands() const { return operands_; }
  // Operand i as typed, in UTF-8 (for member names; on Windows read from the wide command line).
  std::string OperandUtf8(std::size_t i) const;

  bool Has(const char* option) const;
  // The last value given for the option, or fallback.
  std::string Value(const char* option, const std::string& fallback = {}) const;
  // Every value of the option as typed, in UTF-8.
  std::vector<std::string> ValuesUtf8(const char* option) const;

  // "qwpack NAME: problem" and the usage line on stderr; returns kBadInput.
  int Usage(const std::string& problem) const;

 private:
  friend int ParseCommand(const CommandDefinition&, int, char**, int, ParsedCommand*);
  struct GivenOption {
    std::string name;
    std::string value;
    int argIndex;        // the argument that holds the value
    std::size_t offset;  // where the value starts in it: 0, or after "--name="
  };
  const CommandDefinition* definition_ = nullptr;
  char** argv_ = nullptr;
  std::vector<std::string> operands_;
  std::vector<int> operandArgIndices_;
  std::vector<GivenOption> options_;  // in command-line order
};

// Reads argv[first..argc) for the command. Returns -1 when the command is to run, else the exit
// status: kDone after printing the help (usage, help text, exit status) to stdout, kBadInput
// after a usage message on stderr (the usage line alone when operands are missing).
int ParseCommand(const CommandDefinition& definition, int argc, char** argv, int first,
                 ParsedCommand* command);

// "usage: qwpack NAME [--option VALUE]... OPERANDS"; a repeatable option is followed by "...".
std::string UsageLine(const CommandDefinition& definition);

// The command's failure: "qwpack NAME: message" on stderr; returns status.
int Report(const ParsedCommand& command, int status, const std::string& message);
