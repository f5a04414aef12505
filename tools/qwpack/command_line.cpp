/*
 * Parses a command's arguments against its CommandDefinition into a ParsedCommand, which keeps
 * argv so that operands and option values can later be read again as UTF-8 by argument index.
 * ParseCommand must run first: it fills the private lists that Has, Value, ValuesUtf8 and
 * OperandUtf8 read. Usage and Report print the messages that go with its failure statuses.
 */
#include "tools/qwpack/command_line.h"

#include <cstdio>
#include <cstring>

#include "tools/qwpack/terminal_text.h"

namespace {

const OptionDefinition* FindOption(const CommandDefinition& definition, const std::string& name) {
  for (const OptionDefinition& option : definition.options) {
    if (name == option.name) return &option;
  }
  return nullptr;
}

}  // namespace

// i indexes the operands; operandArgIndices_ maps it to its argv position.
std::string ParsedCommand::OperandUtf8(std::size_t i) const {
  return ArgumentAsUtf8(argv_, operandArgIndices_[i]);
}

bool ParsedCommand::Has(const char* option) const {
  for (const GivenOption& given : options_) {
    if (given.name == option) return true;
  }
  return false;
}

// Scans every given value so the last one wins: "--x a --x b" gives "b".
std::string ParsedCommand::Value(const char* option, const std::string& fallback) const {
  std::string value = fallback;
  for (const GivenOption& given : options_) {
    if (given.name == option) value = given.value;
  }
  return value;
}

// A value given as "--name=VALUE" was cut from its argument, so the UTF-8 reading is cut at the
// same offset.
std::vector<std::string> ParsedCommand::ValuesUtf8(const char* option) const {
  std::vector<std::string> values;
  for (const GivenOption& given : options_) {
    if (given.name == option)
      values.push_back(ArgumentAsUtf8(argv_, given.argIndex).substr(given.offset));
  }
  return values;
}

int ParsedCommand::Usage(const std::string& problem) const {
  PrintText(stderr, std::string("qwpack ") + definition_->name + ": " + problem + "\n" +
                        UsageLine(*definition_) + "\n");
  return kBadInput;
}

// Options appear in declaration order, then the operands text: a required "--out" with value name
// "FILE" gives " --out FILE", and an optional repeatable one gives " [--out FILE]...".
std::string UsageLine(const CommandDefinition& definition) {
  std::string line = std::string("usage: qwpack ") + definition.name;
  for (const OptionDefinition& option : definition.options) {
    line += std::string(" ") + (option.required ? "" : "[") + option.name;
    if (option.valueName != nullptr) line += std::string(" ") + option.valueName;
    line += option.required ? "" : "]";
    if (option.repeatable) line += "...";
  }
  if (*definition.operands != '\0') line += std::string(" ") + definition.operands;
  return line;
}

int Report(const ParsedCommand& command, int status, const std::string& message) {
  PrintText(stderr, std::string("qwpack ") + command.definition().name + ": " + message + "\n");
  return status;
}

int ParseCommand(const CommandDefinition& definition, int argc, char** argv, int first,
                 ParsedCommand* command) {
  command->definition_ = &definition;
  command->argv_ = argv;
  bool optionsEnded = false;
  for (int i = first; i < argc; ++i) {
    const std::string arg = argv[i];
    // Only arguments starting with "--", and "-h" itself, are options; "-", "-x" and everything
    // after "--" are operands.
    if (optionsEnded || arg.size() < 2 || arg[0] != '-' || (arg[1] != '-' && arg != "-h")) {
      command->operands_.push_back(arg);
      command->operandArgIndices_.push_back(i);
      continue;
    }
    if (arg == "--") {
      optionsEnded = true;
      continue;
    }
    if (arg == "--help" || arg == "-h") {
      std::printf("%s\n%s%s", UsageLine(definition).c_str(), definition.help, kExitStatusHelp);
      return kDone;
    }
    // A name without "=" gets npos, so substr keeps the whole argument.
    const std::size_t equals = arg.find('=');
    const std::string name = arg.substr(0, equals);
    const OptionDefinition* option = FindOption(definition, name);
    if (option == nullptr) return command->Usage("unknown option " + name);
    std::string value;
    int valueIndex = i;
    std::size_t offset = 0;
    if (option->valueName == nullptr) {
      if (equals != std::string::npos) return command->Usage(name + " takes no value");
    } else if (equals != std::string::npos) {
      value = arg.substr(equals + 1);
      offset = equals + 1;
    } else if (i + 1 < argc) {
      value = argv[++i];
      valueIndex = i;
    } else {
      return command->Usage(name + " needs a value (" + option->valueName + ")");
    }
    // Checked against earlier options before this one is added, so the second occurrence is the
    // one reported.
    if (!option->repeatable && command->Has(option->name)) {
      return command->Usage(name + " is given twice");
    }
    command->options_.push_back({name, value, valueIndex, offset});
  }
  // Required options are checked only after every argument has been read, so a later "--help"
  // still prints the help instead.
  for (const OptionDefinition& option : definition.options) {
    if (option.required && !command->Has(option.name)) {
      return command->Usage(std::string(definition.name) + " needs " + option.name);
    }
  }
  const int count = static_cast<int>(command->operands_.size());
  // Too few operands prints just the usage line, without a "qwpack NAME:" problem line.
  if (count < definition.minOperands) {
    std::fprintf(stderr, "%s\n", UsageLine(definition).c_str());
    return kBadInput;
  }
  if (definition.maxOperands >= 0 && count > definition.maxOperands) {
    // Names the first operand past the limit.
    return command->Usage("unexpected argument " + command->operands_[definition.maxOperands]);
  }
  // -1 means parsing succeeded and the command is to run.
  return -1;
}
