#pragma once
// Every command of qwpack, each declared once with its usage, help, options and operands.
#include "tools/qwpack/command_line.h"

extern const CommandDefinition kCreateCommand;
extern const CommandDefinition kListCommand;
extern const CommandDefinition kExtractCommand;
extern const CommandDefinition kEncodeCommand;
extern const CommandDefinition kDecodeCommand;
extern const CommandDefinition kCheckCommand;
extern const CommandDefinition kPlanCommand;
extern const CommandDefinition kMakeUpdaterCommand;
